// engine/memory.cpp: array data allocation, with huge pages for large blocks
// where they pay, and a bounded cache of freed large blocks.
//
// Touching fresh memory costs one page fault per 4 KiB page; a 64 MiB result
// took longer to fault in than to transform.  Blocks from the threshold up are
// therefore mapped on their own, 2 MiB-aligned, so that they can be cached
// (below) and, where it pays, advised for transparent huge pages: the first
// touch then faults 2 MiB at a time, and strided passes over the block miss
// the TLB less (a 64x512x512 fftn with input and result resident: up to
// 15-20% faster in huge pages).  Below the threshold calloc is as fast (it
// reuses freed heap memory), so those blocks stay on the heap.  A refused
// mapping or advice only costs speed: the block falls back to calloc or
// stays in small pages.  Fresh anonymous mappings read as zeros, so zeroed
// blocks are never written here.
//
// Huge pages: whether the advice pays is measured, not assumed.  Where free
// memory is fragmented, or where a virtual machine's host backs guest memory
// only on first touch, faulting in a fresh huge page waits for the kernel to
// compact or for the host (measured on a virtual machine: up to 4.6 ms per
// 2 MiB advised, 0.7 ms in small pages; a first memset of 256 MiB took
// 530 ms against 110 ms).  Memory unmapped a moment ago is fast either way.
// - Probe: on the first large allocation, fresh memory is faulted in in
//   small pages and then, one at a time, up to 32 fresh huge pages, each of
//   which has to beat small pages (probe_huge_pages); fresh mappings get the
//   faster kind, ties go to small pages, the kernel's baseline.  5-12 ms
//   once, at most 64 MiB touched and given back at once.
// - The probe cannot see how many fast huge pages are left beyond its own.
//   Where a virtio balloon reports freed memory to the host (the virtual
//   machine above), only recently freed memory is fast, so the probe is not
//   run and small pages are chosen.
// - Either way a fresh block that memory unmapped a moment ago can cover is
//   advised for huge pages (hugepage_advice).
// - VORKAL_HUGEPAGES (read at import) overrides all this: 0 turns mapping,
//   advice and the block cache off, 1 gives huge pages (when the kernel
//   offers them); anything else: measured.
//   With the kernel's mode "never" or unavailable no advice is given.
//
// Even huge-page faults make the kernel zero every page, which a fresh result
// pays for and an `out=` argument does not.  Freed mapped blocks therefore go
// to a cache, and requests take a cached block instead of mapping a new one.
// - Matching: a request's mapped length (a multiple of 2 MiB) takes the
//   smallest cached block of at least that length and at most an eighth
//   more, so a block is not wasted on a much smaller array.  Zeroed requests
//   take one too and clear it: a memset of resident memory runs at memory
//   speed (0.05 ms per 2 MiB), far below any first touch.
// - Bound: at most 1 GiB and at most an eighth of physical memory; the
//   environment variable VORKAL_BLOCK_CACHE (bytes, read at import) lowers
//   it, 0 turns the cache off.  The oldest blocks are unmapped first to make
//   room; a block larger than the bound is never kept.  Repeated calls that
//   cycle through several blocks (a result, its temporaries, the previous
//   result still held) find them all as long as the cycle fits the bound.
// - Idle blocks: every block freed more than kIdle ago is unmapped on the next
//   allocation or freeing of a large block (a timestamp check; no thread),
//   unless that allocation takes it.
// - fork: the child unmaps every cached block (they are copies of the
//   parent's, mapped in the child too) and starts with an empty cache.
// - Threads: one mutex guards the bookkeeping; mapping and unmapping run
//   outside it.
//
// The AddressSanitizer build never maps (and so never caches): its own
// allocator has to see every block to catch accesses outside it.
#include "memory.h"

#include <dirent.h>
#include <pthread.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <mutex>

namespace vkl_engine {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Blocks from 1 MiB are mapped, so that freed ones are cached: the
// temporaries of a line of array code on 512 x 512 doubles (2 MiB each)
// otherwise came from calloc, which gave their pages back and faulted them
// in again on every line (2000 faults, 80% of a heat-equation step).
constexpr std::size_t kLargeBlock = std::size_t{1} << 20;
// Blocks below this are never advised for huge pages: a block of 1 MiB
// would hold a whole 2 MiB page, and huge pages pay for big blocks only (the
// probe, hugepage_advice, measures 4 MiB mappings).
constexpr std::size_t kAdvisedBlock = std::size_t{4} << 20;
constexpr std::size_t kCacheMax = std::size_t{1} << 30;
// Every cached block is at least kLargeBlock long, so the bound never needs
// more slots than this; the bookkeeping is a fixed array, which the fork
// child handler can clear without allocating.
constexpr std::size_t kCacheSlots = kCacheMax / kLargeBlock;
constexpr std::int64_t kIdleNs = 1'000'000'000;

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kSanitized = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kSanitized = true;
#else
constexpr bool kSanitized = false;
#endif
#else
constexpr bool kSanitized = false;
#endif

// The bracketed word of /sys/kernel/mm/transparent_hugepage/enabled.
const char *kernel_thp_mode() {
    std::FILE *f = std::fopen("/sys/kernel/mm/transparent_hugepage/enabled", "r");
    if (f == nullptr) return "unavailable";
    char line[128] = {0};
    const bool read = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    if (!read) return "unavailable";
    for (const char *mode : {"always", "madvise", "never"}) {
        char word[16];
        std::snprintf(word, sizeof word, "[%s]", mode);
        if (std::strstr(line, word) != nullptr) return mode;
    }
    return "unavailable";
}

std::size_t cache_ceiling() {
    const long pages = sysconf(_SC_PHYS_PAGES), page = sysconf(_SC_PAGESIZE);
    if (pages <= 0 || page <= 0) return 0;
    const auto eighth = static_cast<std::size_t>(pages) / 8 * static_cast<std::size_t>(page);
    return std::min(kCacheMax, eighth);
}

// VORKAL_BLOCK_CACHE: a byte count in decimal; anything else turns the cache
// off (show_config says why) rather than failing the import.
void read_cache_setting(MemoryConfig *c) {
    c->cache_ceiling = cache_ceiling();
    c->cache_limit = 0;
    if (!c->map) {
        c->cache_off_reason = "large blocks are not mapped";
        return;
    }
    if (c->cache_ceiling == 0) {
        c->cache_off_reason = "physical memory unknown";
        return;
    }
    c->cache_limit = c->cache_ceiling;
    const char *env = std::getenv("VORKAL_BLOCK_CACHE");
    if (env == nullptr || *env == '\0') return;  // set but empty: as if unset
    char *end = nullptr;
    errno = 0;
    const unsigned long long v = std::strtoull(env, &end, 10);
    if (*env < '0' || *env > '9' || *end != '\0' || errno == ERANGE) {
        c->cache_limit = 0;
        c->cache_off_reason = "VORKAL_BLOCK_CACHE is not a byte count";
    } else if (v == 0) {
        c->cache_limit = 0;
        c->cache_off_reason = "VORKAL_BLOCK_CACHE=0";
    } else if (v < c->cache_limit) {
        c->cache_limit = static_cast<std::size_t>(v);
    }
}

MemoryConfig read_config() {
    MemoryConfig c{kernel_thp_mode(),
                   !kSanitized,
                   false,
                   HugePages::measured,
                   nullptr,
                   kLargeBlock,
                   0,
                   0,
                   nullptr};
    const char *env = std::getenv("VORKAL_HUGEPAGES");
    c.offered =
        std::strcmp(c.kernel_mode, "always") == 0 || std::strcmp(c.kernel_mode, "madvise") == 0;
    if (kSanitized) {
        c.hugepages = HugePages::off;
        c.reason = "sanitized build";
    } else if (env != nullptr && std::strcmp(env, "0") == 0) {
        // The documented off switch: no mapping, no advice, no block cache.
        c.map = false;
        c.hugepages = HugePages::off;
        c.reason = "VORKAL_HUGEPAGES=0";
    } else if (!c.offered) {
        c.hugepages = HugePages::off;
        c.reason = "not offered by the kernel";
    } else if (env != nullptr && std::strcmp(env, "1") == 0) {
        c.hugepages = HugePages::on;
    }
    read_cache_setting(&c);
    return c;
}

// The advice a fresh mapping gets.
enum class Advice { none, small, huge };

// A 2 MiB-aligned mapping of `len` bytes (a multiple of kHugePage), given
// `advice`; nullptr when the kernel refuses the mapping.
void *map_aligned(std::size_t len, Advice advice) noexcept {
    const std::size_t span = len + kHugePage;
    void *raw = mmap(nullptr, span, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (raw == MAP_FAILED) return nullptr;
    const auto lo = reinterpret_cast<std::uintptr_t>(raw);
    const std::uintptr_t start = (lo + kHugePage - 1) & ~std::uintptr_t{kHugePage - 1};
    // Give back the slack on both sides; only [start, start + len) stays mapped.
    if (start > lo) munmap(raw, start - lo);
    const std::uintptr_t end = start + len, hi = lo + span;
    if (hi > end) munmap(reinterpret_cast<void *>(end), hi - end);
    void *p = reinterpret_cast<void *>(start);
    // Refused advice leaves the kernel's default.
    if (advice == Advice::huge)
        (void)madvise(p, len, MADV_HUGEPAGE);
    else if (advice == Advice::small)
        (void)madvise(p, len, MADV_NOHUGEPAGE);
    return p;
}

// ---- the huge-page probe ------------------------------------------------------

// Small pages are timed over kProbeSmall bytes, twice; huge pages one by one
// over up to kProbeHuge bytes.  The kernel hands out recently freed huge pages
// fast and the rest slowly, so a probe of one or two pages would often see
// only the fast ones: each of the probe's huge pages has to beat small pages.
constexpr std::size_t kProbeSmall = std::size_t{4} << 20;
constexpr std::size_t kProbeHuge = std::size_t{64} << 20;
constexpr int kProbeHugePages = static_cast<int>(kProbeHuge / kHugePage);

std::size_t page_step() noexcept {
    const long page = sysconf(_SC_PAGESIZE);
    return page > 0 ? static_cast<std::size_t>(page) : 4096;
}

std::int64_t since_ns(std::chrono::steady_clock::time_point start) noexcept {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() -
                                                                start)
        .count();
}

// Nanoseconds per 2 MiB to fault in fresh small pages (one write per page,
// as a kernel's first pass over a result would); -1 when the mapping is
// refused.
std::int64_t small_pages_ns() noexcept {
    void *p = map_aligned(kProbeSmall, Advice::small);
    if (p == nullptr) return -1;
    volatile unsigned char *bytes = static_cast<volatile unsigned char *>(p);
    const std::size_t step = page_step();
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < kProbeSmall; i += step) bytes[i] = 1;
    const std::int64_t ns = since_ns(start);
    munmap(p, kProbeSmall);
    return ns / static_cast<std::int64_t>(kProbeSmall / kHugePage);
}

// Faults in fresh huge pages one at a time while each is faster than `limit`
// ns; records the slowest seen and how many were touched.
void probe_huge_pages(std::int64_t limit, HugePageDecision *d) noexcept {
    void *p = map_aligned(kProbeHuge, Advice::huge);
    if (p == nullptr) return;
    volatile unsigned char *bytes = static_cast<volatile unsigned char *>(p);
    const std::size_t step = page_step();
    d->huge_ns = 0;
    for (int k = 0; k < kProbeHugePages; ++k) {
        const std::size_t base = static_cast<std::size_t>(k) * kHugePage;
        const auto start = std::chrono::steady_clock::now();
        for (std::size_t i = 0; i < kHugePage; i += step) bytes[base + i] = 1;
        const std::int64_t ns = since_ns(start);
        d->huge_ns = std::max(d->huge_ns, ns);
        d->huge_pages = k + 1;
        if (ns >= limit) break;
    }
    munmap(p, kProbeHuge);
}

// Whether a virtio balloon with free page reporting is bound: the kernel then
// hands freed memory back to the host, and every huge page not freed a moment
// ago has to be backed by the host again on first touch, which a probe that
// meets a few recently freed ones does not see.
bool freed_memory_goes_to_host() noexcept {
    const char *dir = "/sys/bus/virtio/drivers/virtio_balloon";
    DIR *d = opendir(dir);
    if (d == nullptr) return false;
    bool reporting = false;
    while (const dirent *e = readdir(d)) {
        if (std::strncmp(e->d_name, "virtio", 6) != 0) continue;
        char path[320];
        std::snprintf(path, sizeof path, "%s/%s/features", dir, e->d_name);
        if (std::FILE *f = std::fopen(path, "r")) {
            char bits[8] = {0};
            // One character per feature bit; bit 5 is free page reporting.
            if (std::fgets(bits, sizeof bits, f) != nullptr && bits[5] == '1') reporting = true;
            std::fclose(f);
        }
    }
    closedir(d);
    return reporting;
}

// Fills in the probe's figures and its verdict.
void run_probe(HugePageDecision *d) noexcept {
    // The better of two runs: a stall of a loaded machine only ever makes
    // small pages look slower.  A stall during the huge pages makes them look
    // slow, and so errs towards small pages, the kernel's baseline.
    const std::int64_t a = small_pages_ns(), b = small_pages_ns();
    d->small_ns = a < 0 ? b : b < 0 ? a : std::min(a, b);
    if (d->small_ns > 0) probe_huge_pages(d->small_ns, d);
    if (d->small_ns < 0 || d->huge_ns < 0) {
        d->reason = "the probe could not map memory";
    } else if (d->huge_pages == kProbeHugePages && d->huge_ns < d->small_ns) {
        d->advise = true;
        d->reason = nullptr;
    } else {
        d->reason = "measured: fresh huge pages fault in no faster than small pages";
    }
}

HugePageDecision decide_hugepages(const MemoryConfig &c) noexcept {
    HugePageDecision d{false, c.reason, -1, -1, 0, kProbeHugePages};
    if (!c.map || !c.offered || c.hugepages == HugePages::off) return d;
    if (c.hugepages == HugePages::on) {
        d.advise = true;
        return d;
    }
    if (freed_memory_goes_to_host()) {
        d.reason = "freed memory goes back to the host (virtio balloon page reporting)";
        return d;
    }
    run_probe(&d);
    return d;
}

// Blocks up to this size come from the interpreter's small-object allocator,
// several times faster than calloc for the few bytes of a short row; they are
// marked by this `mapped` value.  Both ends run with the interpreter lock held.
constexpr std::size_t kSmallBlock = 512;
constexpr std::size_t kSmallMark = ~std::size_t{0};

// ---- the block cache ----------------------------------------------------------

struct CachedBlock {
    void *p;
    std::size_t len;
    std::int64_t freed_ns;
};

// Blocks that leave the cache; unmapped after the lock is released.
struct Evicted {
    CachedBlock blocks[kCacheSlots + 1];
    std::size_t count = 0;
    void add(const CachedBlock &b) noexcept { blocks[count++] = b; }
    ~Evicted() {
        for (std::size_t i = 0; i < count; ++i) munmap(blocks[i].p, blocks[i].len);
    }
};

// The process's one cache (global state: freed memory is per process).
// Constant-initialised, so it is usable before and after any static
// constructor runs.
struct BlockCache {
    std::mutex lock;
    CachedBlock blocks[kCacheSlots];
    std::size_t count = 0;
    std::size_t held = 0;         // bytes in `blocks`
    std::size_t limit = 0;        // the bound now (memory_module_init sets it)
    std::int64_t frozen_ns = -1;  // the clock's reading while a test holds it
    std::size_t hits = 0;         // requests served from the cache, for show_config
    std::size_t misses = 0;       // and those that mapped a fresh block
    std::size_t recycled = 0;     // bytes unmapped lately (recycled_ns), see hugepage_advice
    std::int64_t recycled_ns = 0;
    bool initialised = false;

    std::int64_t now() const noexcept {
        if (frozen_ns >= 0) return frozen_ns;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    // Forgets unmapped bytes older than kIdleNs (or from a test's clock that
    // went back).
    void age_unmapped(std::int64_t t) noexcept {
        if (t - recycled_ns > kIdleNs || t < recycled_ns) recycled = 0;
    }

    // Counts `len` bytes about to be unmapped at time t.
    void unmapping(std::size_t len, std::int64_t t) noexcept {
        age_unmapped(t);
        recycled += len;
        recycled_ns = t;
    }

    // Whether `len` bytes unmapped lately remain to back a fresh mapping
    // (and if so, they are used up).
    bool reuse_unmapped(std::size_t len, std::int64_t t) noexcept {
        age_unmapped(t);
        if (recycled < len) return false;
        recycled -= len;
        return true;
    }

    void take(std::size_t i, Evicted *out) noexcept {
        if (out != nullptr) {
            out->add(blocks[i]);
            unmapping(blocks[i].len, now());
        }
        held -= blocks[i].len;
        blocks[i] = blocks[--count];
    }

    // Moves the blocks idle for longer than kIdleNs to `out`.
    void expire(std::int64_t t, Evicted *out) noexcept {
        for (std::size_t i = 0; i < count;)
            if (t - blocks[i].freed_ns > kIdleNs)
                take(i, out);
            else
                ++i;
    }

    // Evicts the oldest blocks until `room` more bytes fit in one more slot.
    void make_room(std::size_t room, Evicted *out) noexcept {
        while (count > 0 && (held + room > limit || count == kCacheSlots)) {
            std::size_t oldest = 0;
            for (std::size_t i = 1; i < count; ++i)
                if (blocks[i].freed_ns < blocks[oldest].freed_ns) oldest = i;
            take(oldest, out);
        }
    }
};

BlockCache cache;

// The cached block that serves a request of `len` mapped bytes, removed from
// the cache; nullptr when none fits, and then `*recycled` says whether as
// many bytes were unmapped lately.
CachedBlock cache_get(std::size_t len, Evicted *out, bool *recycled) noexcept {
    std::lock_guard<std::mutex> guard(cache.lock);
    const std::int64_t t = cache.now();
    // An idle block that fits is taken before the others expire: it is
    // resident, where unmapping it and mapping another would fault again.
    const std::size_t most = len + len / 8;
    std::size_t best = cache.count;
    for (std::size_t i = 0; i < cache.count; ++i) {
        const std::size_t l = cache.blocks[i].len;
        if (l >= len && l <= most && (best == cache.count || l < cache.blocks[best].len)) best = i;
    }
    CachedBlock b{nullptr, 0, 0};
    if (best == cache.count) {
        cache.misses += 1;
    } else {
        cache.hits += 1;
        b = cache.blocks[best];
        cache.take(best, nullptr);
    }
    cache.expire(t, out);
    if (b.p == nullptr) *recycled = cache.reuse_unmapped(len, t);
    return b;
}

// Keeps a freed mapped block; false when it does not fit the bound.
bool cache_put(void *p, std::size_t len, Evicted *out) noexcept {
    std::lock_guard<std::mutex> guard(cache.lock);
    const std::int64_t t = cache.now();
    cache.expire(t, out);
    if (len > cache.limit) {
        cache.unmapping(len, t);
        return false;
    }
    cache.make_room(len, out);
    cache.blocks[cache.count++] = CachedBlock{p, len, t};
    cache.held += len;
    return true;
}

// fork: the cache is locked across it so that the child sees consistent
// bookkeeping; the child then unmaps its copies of the blocks.  munmap is a
// plain system call, safe in a child of a threaded process.
void before_fork() { cache.lock.lock(); }
void after_fork_parent() { cache.lock.unlock(); }
void after_fork_child() {
    for (std::size_t i = 0; i < cache.count; ++i) munmap(cache.blocks[i].p, cache.blocks[i].len);
    cache.count = 0;
    cache.held = 0;
    cache.lock.unlock();
}

// Memory this process unmapped a moment ago is still backed and faults in
// fast as huge pages too (measured: 256 MiB advised in 12 ms right after an
// unmapping, 530 ms otherwise), so a fresh block that it can cover is advised
// for huge pages even where small pages were chosen: a block cycle that
// outgrows the cache, or a cache turned off, then faults in 2 MiB at a time.
// The moment is kIdleNs: the kernel may give freed memory back to a
// virtual machine's host after about two seconds.
Advice hugepage_advice(const MemoryConfig &c, bool recycled) noexcept {
    if (!c.offered) return Advice::none;
    if (hugepage_decision().advise) return Advice::huge;
    return recycled && c.hugepages == HugePages::measured ? Advice::huge : Advice::small;
}

void *data_alloc(std::size_t nbytes, std::size_t *mapped, bool zeroed) noexcept {
    *mapped = 0;
    if (nbytes <= kSmallBlock) {
        *mapped = kSmallMark;
        return zeroed ? PyMem_Calloc(nbytes > 0 ? nbytes : 1, 1)
                      : PyMem_Malloc(nbytes > 0 ? nbytes : 1);
    }
    const MemoryConfig &c = memory_config();
    // The bound keeps the rounding below from overflowing; callers cap far lower.
    if (c.map && nbytes >= c.threshold && nbytes <= (std::size_t{1} << 62)) {
        const std::size_t len = (nbytes + kHugePage - 1) & ~(kHugePage - 1);
        Evicted gone;
        bool recycled = false;
        const CachedBlock b = cache_get(len, &gone, &recycled);
        if (b.p != nullptr) {
            // Zeroing a resident block beats faulting in a fresh one, whose
            // huge pages the kernel may first have to compact.
            if (zeroed) std::memset(b.p, 0, nbytes);
            *mapped = b.len;
            return b.p;
        }
        Advice advice = hugepage_advice(c, recycled);
        // Small blocks stay in small pages whatever the probe found.
        if (advice == Advice::huge && nbytes < kAdvisedBlock) advice = Advice::small;
        if (void *p = map_aligned(len, advice)) {
            *mapped = len;
            return p;
        }
    }
    return zeroed ? std::calloc(nbytes > 0 ? nbytes : 1, 1) : std::malloc(nbytes > 0 ? nbytes : 1);
}

}  // namespace

const MemoryConfig &memory_config() noexcept {
    static const MemoryConfig config = read_config();
    return config;
}

const HugePageDecision &hugepage_decision() noexcept {
    static const HugePageDecision decision = decide_hugepages(memory_config());
    return decision;
}

void *data_alloc_zeroed(std::size_t nbytes, std::size_t *mapped) noexcept {
    return data_alloc(nbytes, mapped, true);
}

void *data_alloc_unfilled(std::size_t nbytes, std::size_t *mapped) noexcept {
    return data_alloc(nbytes, mapped, false);
}

void data_free(void *p, std::size_t mapped) noexcept {
    if (p == nullptr) return;
    if (mapped == kSmallMark) {
        PyMem_Free(p);
    } else if (mapped != 0) {
        Evicted gone;
        if (!cache_put(p, mapped, &gone)) munmap(p, mapped);
    } else {
        std::free(p);
    }
}

namespace {

// The probe's figures as a dict, or None when it did not run (a new reference).
PyObject *probe_figures(const HugePageDecision &d) {
    if (d.small_ns < 0) Py_RETURN_NONE;
    return Py_BuildValue("{s:L,s:L,s:i,s:i}", "small_pages_ns", static_cast<long long>(d.small_ns),
                         "slowest_huge_page_ns", static_cast<long long>(d.huge_ns),
                         "huge_pages_touched", d.huge_pages, "huge_pages_probed",
                         d.huge_pages_probed);
}

const char *hugepage_setting(HugePages h) {
    switch (h) {
    case HugePages::measured:
        return "measured";
    case HugePages::on:
        return "on";
    case HugePages::off:
        break;
    }
    return "off";
}

PyObject *engine_memory_config(PyObject *, PyObject *) {
    const MemoryConfig &c = memory_config();
    const HugePageDecision &d = hugepage_decision();  // runs the probe if no large block did
    PyObject *probe = probe_figures(d);
    if (probe == nullptr) return nullptr;
    std::size_t limit;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        limit = cache.limit;
    }
    const char *off = limit > 0            ? nullptr
                      : c.cache_off_reason ? c.cache_off_reason
                                           : "lowered to 0 at run time";
    return Py_BuildValue("{s:s,s:O,s:s,s:O,s:z,s:N,s:n,s:n,s:z}", "kernel_hugepages", c.kernel_mode,
                         "large_blocks_mapped", c.map ? Py_True : Py_False, "hugepage_setting",
                         hugepage_setting(c.hugepages), "hugepages", d.advise ? Py_True : Py_False,
                         "hugepages_off_reason", d.reason, "hugepage_probe", probe,
                         "hugepage_threshold", static_cast<Py_ssize_t>(c.threshold), "block_cache",
                         static_cast<Py_ssize_t>(limit), "block_cache_off_reason", off);
}

// Runs the probe again (the decision stays as it is) and returns its figures
// and verdict, so that tests see it work where the decision did not need it.
PyObject *engine_hugepage_probe(PyObject *, PyObject *) {
    const MemoryConfig &c = memory_config();
    if (!c.map || !c.offered) Py_RETURN_NONE;
    HugePageDecision d{false, nullptr, -1, -1, 0, kProbeHugePages};
    run_probe(&d);
    PyObject *figures = probe_figures(d);
    if (figures == nullptr || figures == Py_None) return figures;
    PyObject *verdict = d.advise ? Py_True : Py_False;
    if (PyDict_SetItemString(figures, "huge_pages_faster", verdict) < 0) {
        Py_DECREF(figures);
        return nullptr;
    }
    return figures;
}

PyObject *engine_block_cache_info(PyObject *, PyObject *) {
    const MemoryConfig &c = memory_config();
    std::lock_guard<std::mutex> guard(cache.lock);
    return Py_BuildValue(
        "{s:n,s:n,s:n,s:n,s:d,s:n,s:n,s:n}", "limit", static_cast<Py_ssize_t>(cache.limit),
        "ceiling", static_cast<Py_ssize_t>(c.map ? c.cache_ceiling : 0), "held",
        static_cast<Py_ssize_t>(cache.held), "blocks", static_cast<Py_ssize_t>(cache.count),
        "idle_seconds", static_cast<double>(kIdleNs) / 1e9, "hits",
        static_cast<Py_ssize_t>(cache.hits), "misses", static_cast<Py_ssize_t>(cache.misses),
        "recycled", static_cast<Py_ssize_t>(cache.recycled));
}

PyObject *engine_block_cache_limit(PyObject *, PyObject *arg) {
    const Py_ssize_t want = PyLong_AsSsize_t(arg);
    if (want == -1 && PyErr_Occurred()) return nullptr;
    if (want < 0) {
        PyErr_SetString(PyExc_ValueError, "_block_cache_limit: the bound is a byte count >= 0");
        return nullptr;
    }
    const MemoryConfig &c = memory_config();
    const std::size_t ceiling = c.map ? c.cache_ceiling : 0;
    Evicted gone;
    std::size_t before;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        before = cache.limit;
        cache.limit = std::min(static_cast<std::size_t>(want), ceiling);
        cache.make_room(0, &gone);
        if (cache.limit == 0)
            while (cache.count > 0) cache.take(0, &gone);
    }
    return PyLong_FromSize_t(before);
}

// Tests need the clock to stand still: a loaded machine may stall for longer
// than the idle time between two statements.
PyObject *engine_block_cache_set_clock(PyObject *, PyObject *arg) {
    std::int64_t ns = -1;
    if (arg != Py_None) {
        const double seconds = PyFloat_AsDouble(arg);
        if (seconds == -1.0 && PyErr_Occurred()) return nullptr;
        if (!(seconds >= 0.0 && seconds <= 1e9)) {
            PyErr_SetString(PyExc_ValueError,
                            "_block_cache_set_clock: seconds must be None or in [0, 1e9]");
            return nullptr;
        }
        ns = static_cast<std::int64_t>(seconds * 1e9);
    }
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.frozen_ns = ns;
    Py_RETURN_NONE;
}

PyMethodDef memory_functions[] = {
    {"_memory_config", engine_memory_config, METH_NOARGS,
     PyDoc_STR("_memory_config()\n--\n\n"
               "The data allocation setting as a dict: kernel_hugepages (the kernel's "
               "transparent huge page mode), large_blocks_mapped (arrays from "
               "hugepage_threshold bytes up are mapped 2 MiB-aligned and cached), "
               "hugepage_setting ('measured', or 'on' / 'off' as VORKAL_HUGEPAGES, the "
               "build or the kernel fix it), hugepages (fresh large blocks are advised for "
               "huge pages), hugepages_off_reason (None when on), hugepage_probe (None, or "
               "what the probe measured: small_pages_ns, the first touch of 2 MiB in small "
               "pages, slowest_huge_page_ns, the slowest of the huge_pages_touched fresh "
               "huge pages, out of huge_pages_probed at most), hugepage_threshold (bytes), "
               "block_cache (the "
               "most bytes of freed large blocks kept for reuse; 0: off) and "
               "block_cache_off_reason (None when on).  Runs the huge-page probe if no "
               "large block has yet.")},
    {"_block_cache_info", engine_block_cache_info, METH_NOARGS,
     PyDoc_STR("_block_cache_info()\n--\n\n"
               "The cache of freed large blocks as a dict: limit and ceiling (bytes), held "
               "(bytes now kept), blocks (their count), idle_seconds (how long a block "
               "is kept unused), hits and misses (large requests served from the cache "
               "and those that mapped a fresh block, since import) and recycled (bytes "
               "unmapped lately that the next fresh blocks may count on for fast huge "
               "pages).")},
    {"_hugepage_probe", engine_hugepage_probe, METH_NOARGS,
     PyDoc_STR("_hugepage_probe()\n--\n\n"
               "Test hook: runs the huge-page probe again (the setting stays as it is) and "
               "returns its figures as _memory_config() reports them, with "
               "huge_pages_faster, its verdict; None where large blocks are not mapped or "
               "the kernel offers no huge pages.")},
    {"_block_cache_limit", engine_block_cache_limit, METH_O,
     PyDoc_STR("_block_cache_limit(nbytes)\n--\n\n"
               "Sets the cache's bound (capped at its ceiling; 0 empties it and turns it "
               "off) and returns the previous one.")},
    {"_block_cache_set_clock", engine_block_cache_set_clock, METH_O,
     PyDoc_STR("_block_cache_set_clock(seconds)\n--\n\n"
               "Test hook: the cache's clock reads `seconds` from now on (None: the "
               "real clock again).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace

int memory_module_init(PyObject *module) {
    const MemoryConfig &c = memory_config();  // fixed at import, not at the first large array
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        if (!cache.initialised) {
            cache.limit = c.cache_limit;
            cache.initialised = true;
            if (pthread_atfork(before_fork, after_fork_parent, after_fork_child) != 0) {
                cache.limit = 0;  // without the child handler a child would keep the blocks
            }
        }
    }
    return PyModule_AddFunctions(module, memory_functions);
}

}  // namespace vkl_engine
