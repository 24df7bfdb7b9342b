// engine/memory.h: where array data comes from.
//
// Large blocks are mapped on 2 MiB boundaries and advised for transparent huge
// pages, so that a fresh result costs a few hundred page faults instead of
// thousands; small ones come from the interpreter's allocator, the rest from
// calloc.  Zeroed memory is zero-filled without the core writing it.  Freed
// large blocks are kept for a while (a bounded cache, memory.cpp) and handed
// to requests that do not need zeros, so that a fresh result or temporary
// skips the kernel's page zeroing.
#ifndef VKL_ENGINE_MEMORY_H
#define VKL_ENGINE_MEMORY_H

#include "vkl_host.h"

#include <cstddef>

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

// The allocation setting, fixed on first use (module initialisation): the
// kernel's transparent-huge-page mode and whether the advice is given.
struct MemoryConfig {
    const char *kernel_mode;       // "always", "madvise", "never" or "unavailable"
    bool advise;                   // large blocks are mapped and advised
    const char *reason;            // why not, when advise is false
    std::size_t threshold;         // smallest block that is mapped
    std::size_t cache_ceiling;     // the most the block cache may ever hold
    std::size_t cache_limit;       // its bound at import (0: off)
    const char *cache_off_reason;  // why it is off, when cache_limit is 0
};
const MemoryConfig &memory_config() noexcept;

// Adds the module functions _memory_config() (a dict of the setting) and the
// block cache's test hooks; arranges for a forked child to drop the cache.
// 0 / -1.
int memory_module_init(PyObject *module);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_MEMORY_H
