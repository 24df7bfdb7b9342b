// engine/memory.h: where array data comes from.
//
// Large blocks are mapped on 2 MiB boundaries and advised for transparent huge
// pages, so that a fresh result costs a few hundred page faults instead of
// thousands, and the last one freed is reused; everything else comes from
// calloc.  Zero-filled blocks are never written by the core.
#ifndef VKL_ENGINE_MEMORY_H
#define VKL_ENGINE_MEMORY_H

#include "vkl_host.h"

#include <cstddef>

namespace vkl_engine {

// Storage of `nbytes` (at least one byte is allocated), or nullptr (no Python
// error set).  Zero-filled when `zeroed`; otherwise it may hold the bytes of a
// freed array.  `*mapped` receives what data_free needs to give the block
// back (its mapped length, a mark for a small block, 0 for a calloc block).
// Both are called with the interpreter lock held.
void *data_alloc(std::size_t nbytes, bool zeroed, std::size_t *mapped) noexcept;
void data_free(void *p, std::size_t mapped) noexcept;

// The allocation setting, fixed on first use (module initialisation): the
// kernel's transparent-huge-page mode and whether the advice is given.
struct MemoryConfig {
    const char *kernel_mode;  // "always", "madvise", "never" or "unavailable"
    bool advise;              // large blocks are mapped and advised
    const char *reason;       // why not, when advise is false
    std::size_t threshold;    // smallest block that is mapped
};
const MemoryConfig &memory_config() noexcept;

// Adds the module function _memory_config() (a dict of the setting).  0 / -1.
int memory_module_init(PyObject *module);

}  // namespace vkl_engine

#endif  // VKL_ENGINE_MEMORY_H
