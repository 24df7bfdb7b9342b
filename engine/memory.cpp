// engine/memory.cpp: array data allocation, with huge pages for large blocks
// and a bounded cache of freed large blocks.
//
// Touching fresh memory costs one page fault per 4 KiB page; a 64 MiB result
// took longer to fault in than to transform.  Blocks from the threshold up are
// therefore mapped on their own, 2 MiB-aligned, and advised for transparent
// huge pages when the kernel offers them (its mode is "always" or "madvise"):
// the first touch then faults 2 MiB at a time.  Below that size calloc is as
// fast (it reuses freed heap memory), so those blocks stay on the heap.  A
// refused mapping or advice only costs speed: the block falls back to calloc
// or stays in small pages.  Fresh anonymous mappings read as zeros, so zeroed
// blocks are never written here.
//
// Even huge-page faults make the kernel zero every page, which a fresh result
// pays for and an `out=` argument does not.  Freed mapped blocks therefore go
// to a cache, and requests that need no zeros (data_alloc_unfilled: empty(),
// ufunc outputs, copies) take a cached block instead of mapping a new one.
// - Matching: a request's mapped length (a multiple of 2 MiB) takes the
//   smallest cached block of at least that length and at most an eighth
//   more, so a block is not wasted on a much smaller array.  Zeroed requests
//   take one too and clear it: a memset of resident memory runs at memory
//   speed, where a fresh mapping's first touch faults every page and, on a
//   machine whose free memory is fragmented, waits for the kernel to compact
//   2 MiB pages (measured on a virtual machine: 2 ms per page, against 0.05 ms
//   for the memset).
// - Bound: at most 1 GiB and at most an eighth of physical memory; the
//   environment variable VORKAL_BLOCK_CACHE (bytes, read at import) lowers
//   it, 0 turns the cache off.  The oldest blocks are unmapped first to make
//   room; a block larger than the bound is never kept.
// - Idle blocks: every block freed more than kIdle ago is unmapped on the next
//   allocation or freeing of a large block (a timestamp check; no thread).
// - fork: the child unmaps every cached block (they are copies of the
//   parent's, mapped in the child too) and starts with an empty cache.
// - Threads: one mutex guards the bookkeeping; mapping and unmapping run
//   outside it.
//
// VORKAL_HUGEPAGES=0 in the environment turns mapping, advice and the cache
// off.  The AddressSanitizer build never maps: its own allocator has to see
// every block to catch accesses outside it.
#include "memory.h"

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
// Measured: below 4 MiB a fresh huge-page mapping is no faster to fault in
// than small pages, and the advice makes the kernel back all of 2 MiB for a
// block of 1; so only blocks from here on are advised.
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
    if (!c->advise) {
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
    MemoryConfig c{kernel_thp_mode(), false, nullptr, kLargeBlock, 0, 0, nullptr};
    const char *env = std::getenv("VORKAL_HUGEPAGES");
    if (kSanitized)
        c.reason = "sanitized build";
    else if (env != nullptr && std::strcmp(env, "0") == 0)
        c.reason = "VORKAL_HUGEPAGES=0";
    else if (std::strcmp(c.kernel_mode, "always") != 0 &&
             std::strcmp(c.kernel_mode, "madvise") != 0)
        c.reason = "not offered by the kernel";
    else
        c.advise = true;
    read_cache_setting(&c);
    return c;
}

// A 2 MiB-aligned mapping of `len` bytes (a multiple of kHugePage), advised
// for huge pages if `advise`; nullptr when the kernel refuses the mapping.
void *map_aligned(std::size_t len, bool advise) noexcept {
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
    if (advise) (void)madvise(p, len, MADV_HUGEPAGE);  // refused advice leaves small pages
    return p;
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
    bool initialised = false;

    std::int64_t now() const noexcept {
        if (frozen_ns >= 0) return frozen_ns;
        return std::chrono::duration_cast<std::chrono::nanoseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }

    void take(std::size_t i, Evicted *out) noexcept {
        if (out != nullptr) out->add(blocks[i]);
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
// the cache; nullptr when none fits.
CachedBlock cache_get(std::size_t len, Evicted *out) noexcept {
    std::lock_guard<std::mutex> guard(cache.lock);
    cache.expire(cache.now(), out);
    const std::size_t most = len + len / 8;
    std::size_t best = cache.count;
    for (std::size_t i = 0; i < cache.count; ++i) {
        const std::size_t l = cache.blocks[i].len;
        if (l >= len && l <= most && (best == cache.count || l < cache.blocks[best].len)) best = i;
    }
    if (best == cache.count) return CachedBlock{nullptr, 0, 0};
    CachedBlock b = cache.blocks[best];
    cache.take(best, nullptr);
    return b;
}

// Keeps a freed mapped block; false when it does not fit the bound.
bool cache_put(void *p, std::size_t len, Evicted *out) noexcept {
    std::lock_guard<std::mutex> guard(cache.lock);
    const std::int64_t t = cache.now();
    cache.expire(t, out);
    if (len > cache.limit) return false;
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

void *data_alloc(std::size_t nbytes, std::size_t *mapped, bool zeroed) noexcept {
    *mapped = 0;
    if (nbytes <= kSmallBlock) {
        *mapped = kSmallMark;
        return zeroed ? PyMem_Calloc(nbytes > 0 ? nbytes : 1, 1)
                      : PyMem_Malloc(nbytes > 0 ? nbytes : 1);
    }
    const MemoryConfig &c = memory_config();
    // The bound keeps the rounding below from overflowing; callers cap far lower.
    if (c.advise && nbytes >= c.threshold && nbytes <= (std::size_t{1} << 62)) {
        const std::size_t len = (nbytes + kHugePage - 1) & ~(kHugePage - 1);
        Evicted gone;
        const CachedBlock b = cache_get(len, &gone);
        if (b.p != nullptr) {
            // Zeroing a resident block beats faulting in a fresh one, whose
            // huge pages the kernel may first have to compact.
            if (zeroed) std::memset(b.p, 0, nbytes);
            *mapped = b.len;
            return b.p;
        }
        if (void *p = map_aligned(len, nbytes >= kAdvisedBlock)) {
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

PyObject *engine_memory_config(PyObject *, PyObject *) {
    const MemoryConfig &c = memory_config();
    std::size_t limit;
    {
        std::lock_guard<std::mutex> guard(cache.lock);
        limit = cache.limit;
    }
    const char *off = limit > 0            ? nullptr
                      : c.cache_off_reason ? c.cache_off_reason
                                           : "lowered to 0 at run time";
    return Py_BuildValue("{s:s,s:O,s:z,s:n,s:n,s:z}", "kernel_hugepages", c.kernel_mode,
                         "hugepages", c.advise ? Py_True : Py_False, "hugepages_off_reason",
                         c.reason, "hugepage_threshold", static_cast<Py_ssize_t>(c.threshold),
                         "block_cache", static_cast<Py_ssize_t>(limit), "block_cache_off_reason",
                         off);
}

PyObject *engine_block_cache_info(PyObject *, PyObject *) {
    const MemoryConfig &c = memory_config();
    std::lock_guard<std::mutex> guard(cache.lock);
    return Py_BuildValue("{s:n,s:n,s:n,s:n,s:d}", "limit", static_cast<Py_ssize_t>(cache.limit),
                         "ceiling", static_cast<Py_ssize_t>(c.advise ? c.cache_ceiling : 0), "held",
                         static_cast<Py_ssize_t>(cache.held), "blocks",
                         static_cast<Py_ssize_t>(cache.count), "idle_seconds",
                         static_cast<double>(kIdleNs) / 1e9);
}

PyObject *engine_block_cache_limit(PyObject *, PyObject *arg) {
    const Py_ssize_t want = PyLong_AsSsize_t(arg);
    if (want == -1 && PyErr_Occurred()) return nullptr;
    if (want < 0) {
        PyErr_SetString(PyExc_ValueError, "_block_cache_limit: the bound is a byte count >= 0");
        return nullptr;
    }
    const MemoryConfig &c = memory_config();
    const std::size_t ceiling = c.advise ? c.cache_ceiling : 0;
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
               "transparent huge page mode), hugepages (large arrays are 2 MiB-aligned "
               "and advised for huge pages), hugepages_off_reason (None when on), "
               "hugepage_threshold (bytes), block_cache (the most bytes of freed large "
               "blocks kept for reuse; 0: off) and block_cache_off_reason (None when on).")},
    {"_block_cache_info", engine_block_cache_info, METH_NOARGS,
     PyDoc_STR("_block_cache_info()\n--\n\n"
               "The cache of freed large blocks as a dict: limit and ceiling (bytes), held "
               "(bytes now kept), blocks (their count) and idle_seconds (how long a block "
               "is kept unused).")},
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
