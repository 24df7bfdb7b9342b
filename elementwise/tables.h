// elementwise/tables.h: the ufunc tables of each build of the loops.
//
// Every table file is compiled for the x86-64-v2 baseline and for x86-64-v3
// (AVX2, FMA), the transcendental one also for x86-64-v4 (AVX-512), into the
// namespaces below.  The builds define the same ufuncs with the same type
// rows; only the machine code differs.
#ifndef VKL_ELEMENTWISE_TABLES_H
#define VKL_ELEMENTWISE_TABLES_H

#include "loops.h"

namespace vkl_elementwise {

// A table file's ufuncs.
struct UfuncGroup {
    const UfuncDef *defs;
    int count;
};

#define VKL_EW_DECLARE_GROUPS      \
    UfuncGroup arithmetic_group(); \
    UfuncGroup logical_group();    \
    UfuncGroup rounding_group();   \
    UfuncGroup transcendental_group();

namespace baseline {
VKL_EW_DECLARE_GROUPS
}  // namespace baseline
namespace x86_v3 {
VKL_EW_DECLARE_GROUPS
}  // namespace x86_v3
namespace x86_v4 {
UfuncGroup transcendental_group();
}  // namespace x86_v4

#undef VKL_EW_DECLARE_GROUPS

}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_TABLES_H
