// special/tables.h: the ufunc table of each build of the special-function
// loops (baseline x86-64-v2, and x86-64-v3 with AVX2 and FMA).
#ifndef VKL_SPECIAL_TABLES_H
#define VKL_SPECIAL_TABLES_H

#include "loops.h"

namespace vkl_special {

struct UfuncGroup {
    const vkl_elementwise::UfuncDef *defs;
    int count;
};

namespace baseline {
UfuncGroup special_group();
}  // namespace baseline
namespace x86_v3 {
UfuncGroup special_group();
}  // namespace x86_v3

}  // namespace vkl_special

#endif  // VKL_SPECIAL_TABLES_H
