// elementwise/element_types.h: the registry's element types and type numbers
// as the elementwise loops name them.
#ifndef VKL_ELEMENTWISE_ELEMENT_TYPES_H
#define VKL_ELEMENTWISE_ELEMENT_TYPES_H

#include "vkl_types.h"

namespace vkl_elementwise {

using vkl_types::Bool;
using vkl_types::cdouble;
using vkl_types::cfloat;
using vkl_types::is_complex;
using vkl_types::List;
using vkl_types::type_num;

// The element types of the rows, in the order every ufunc registers them:
// the first row a call's inputs cast to safely is then the standard's
// promotion.
using ints = vkl_types::kernel_types<'i', 'u'>;
using floats = vkl_types::kernel_types<'f'>;
using complexes = vkl_types::kernel_types<'c'>;
using reals = vkl_types::kernel_types<'i', 'u', 'f'>;
using numeric = vkl_types::kernel_types<'i', 'u', 'f', 'c'>;
using bool_and_ints = vkl_types::kernel_types<'b', 'i', 'u'>;
using comparable = vkl_types::kernel_types<'b', 'i', 'u', 'f'>;
using all_kinds = vkl_types::kernel_types<'b', 'i', 'u', 'f', 'c'>;
using bools = List<Bool>;

// Storage floats (float16, bfloat16) run an operation's float32 version on
// widened elements (loops.h), unless the operation says it computes on them
// itself (nextafter steps in their own grid).
template <template <class> class Op>
struct computes_storage : std::false_type {};

}  // namespace vkl_elementwise

#endif  // VKL_ELEMENTWISE_ELEMENT_TYPES_H
