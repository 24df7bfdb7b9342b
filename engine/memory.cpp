// engine/memory.cpp: array data allocation, with huge pages for large blocks.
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
// VORKAL_HUGEPAGES=0 in the environment turns mapping and advice off.
// The AddressSanitizer build never maps: its own allocator has to see every
// block to catch accesses outside it.
#include "memory.h"

#include <sys/mman.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace vkl_engine {

namespace {

constexpr std::size_t kHugePage = std::size_t{2} << 20;
// Measured: below 4 MiB glibc's calloc (heap reuse plus zeroing) is as fast
// as a fresh huge-page mapping; above, faulting 4 KiB pages dominates.
constexpr std::size_t kLargeBlock = std::size_t{4} << 20;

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

MemoryConfig read_config() {
    MemoryConfig c{kernel_thp_mode(), false, nullptr, kLargeBlock};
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
    return c;
}

// A 2 MiB-aligned mapping of `len` bytes (a multiple of kHugePage), advised
// for huge pages; nullptr when the kernel refuses the mapping.
void *map_aligned(std::size_t len) noexcept {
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
    (void)madvise(p, len, MADV_HUGEPAGE);  // refused advice leaves small pages
    return p;
}

// Blocks up to this size come from the interpreter's small-object allocator,
// several times faster than calloc for the few bytes of a short row; they are
// marked by this `mapped` value.  Both ends run with the interpreter lock held.
constexpr std::size_t kSmallBlock = 512;
constexpr std::size_t kSmallMark = ~std::size_t{0};

}  // namespace

const MemoryConfig &memory_config() noexcept {
    static const MemoryConfig config = read_config();
    return config;
}

void *data_alloc_zeroed(std::size_t nbytes, std::size_t *mapped) noexcept {
    *mapped = 0;
    if (nbytes <= kSmallBlock) {
        *mapped = kSmallMark;
        return PyMem_Calloc(nbytes > 0 ? nbytes : 1, 1);
    }
    const MemoryConfig &c = memory_config();
    // The bound keeps the rounding below from overflowing; callers cap far lower.
    if (c.advise && nbytes >= c.threshold && nbytes <= (std::size_t{1} << 62)) {
        const std::size_t len = (nbytes + kHugePage - 1) & ~(kHugePage - 1);
        if (void *p = map_aligned(len)) {
            *mapped = len;
            return p;
        }
    }
    return std::calloc(nbytes > 0 ? nbytes : 1, 1);
}

void data_free(void *p, std::size_t mapped) noexcept {
    if (p == nullptr) return;
    if (mapped == kSmallMark)
        PyMem_Free(p);
    else if (mapped != 0)
        munmap(p, mapped);
    else
        std::free(p);
}

namespace {

PyObject *engine_memory_config(PyObject *, PyObject *) {
    const MemoryConfig &c = memory_config();
    return Py_BuildValue("{s:s,s:O,s:z,s:n}", "kernel_hugepages", c.kernel_mode, "hugepages",
                         c.advise ? Py_True : Py_False, "hugepages_off_reason", c.reason,
                         "hugepage_threshold", static_cast<Py_ssize_t>(c.threshold));
}

PyMethodDef memory_functions[] = {
    {"_memory_config", engine_memory_config, METH_NOARGS,
     PyDoc_STR("_memory_config()\n--\n\n"
               "The data allocation setting as a dict: kernel_hugepages (the kernel's "
               "transparent huge page mode), hugepages (large arrays are 2 MiB-aligned "
               "and advised for huge pages), hugepages_off_reason (None when on) and "
               "hugepage_threshold (bytes).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace

int memory_module_init(PyObject *module) {
    (void)memory_config();  // fix the setting at import, not at the first large array
    return PyModule_AddFunctions(module, memory_functions);
}

}  // namespace vkl_engine
