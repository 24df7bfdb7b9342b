// engine/memory.h: where array data comes from.
//
// Large blocks are mapped on 2 MiB boundaries and, where a probe finds that
// it pays, advised for transparent huge pages, so that a fresh result costs a
// few hundred page faults instead of thousands; small ones come from the
// interpreter's allocator, the rest from calloc.  Zeroed memory is zero-filled without the core writing it.  Freed
// large blocks are kept for a while (a bounded cache, memory.cpp) and handed
// to requests that do not need zeros, so that a fresh result or temporary
// skips the kernel's page zeroing.
#ifndef VKL_ENGINE_MEMORY_H
#define VKL_ENGINE_MEMORY_H

#include "vkl_host.h"

#include <cstddef>
#include <cstdint>

namespace vkl_engine {

// Zero-filled storage of `nbytes` (at least one byte is allocated), or nullptr
// (no Python error set).  `*mapped` receives what data_free needs to give the block
// back (its mapped length, a mark for a small block, 0 for a calloc block).
// Both are called with the interpreter lock held.
void *data_alloc_zeroed(std::size_t nbytes, std::size_t *mapped) noexcept;
// As data_alloc_zeroed, but the contents are unspecified: a large block may be
// one freed earlier and still hold its old values.
void *data_alloc_unfilled(std::size_t nbytes, std::size_t *mapped) noexcept;
void data_free(void *p, std::size_t mapped) noexcept;

// How huge pages are chosen: measured by the probe, or fixed by
// VORKAL_HUGEPAGES (or by the build or the kernel).
enum class HugePages { measured, on, off };

// The allocation setting, fixed on first use (module initialisation): the
// kernel's transparent-huge-page mode, whether large blocks are mapped (and
// so cached) and how the huge-page advice is chosen.
struct MemoryConfig {
    const char *kernel_mode;       // "always", "madvise", "never" or "unavailable"
    bool map;                      // large blocks are mapped on their own
    bool offered;                  // the kernel's mode is "always" or "madvise"
    HugePages hugepages;           // how the advice is chosen
    const char *reason;            // why off, when hugepages is off
    std::size_t threshold;         // smallest block that is mapped
    std::size_t cache_ceiling;     // the most the block cache may ever hold
    std::size_t cache_limit;       // its bound at import (0: off)
    const char *cache_off_reason;  // why it is off, when cache_limit is 0
};
const MemoryConfig &memory_config() noexcept;

// Whether fresh large mappings are advised for huge pages (else for small
// pages, where the kernel offers the choice), fixed on the first large
// allocation or query; with the probe's figures when it ran.
struct HugePageDecision {
    bool advise;
    const char *reason;     // why not, when advise is false
    std::int64_t small_ns;  // the probe's first touch of 2 MiB in small pages (-1: no probe)
    std::int64_t huge_ns;   // its slowest fresh huge page (-1: none)
    int huge_pages;         // huge pages it touched (it stops at a slow one)
    int huge_pages_probed;  // at most
};
const HugePageDecision &hugepage_decision() noexcept;

// Adds the module functions _memory_config() (a dict of the setting) and the
// block cache's test hooks; arranges for a forked child to drop the cache.
// 0 / -1.
int memory_module_init(PyObject *module);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_MEMORY_H
