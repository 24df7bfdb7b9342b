// engine/reduce.h: the reduction walk (reduce.cpp) and its module function.
#ifndef VKL_ENGINE_REDUCE_H
#define VKL_ENGINE_REDUCE_H

#include "core.h"
#include "vkl_reduce.h"

namespace vkl_engine {

// Adds _reduce and AxisError to the module.  0 / -1.
int reduce_module_init(PyObject *module);
// The AxisError class, made by reduce_module_init and kept for the process.
extern PyObject *AxisError;

}  // namespace vkl_engine

#endif  // VKL_ENGINE_REDUCE_H
