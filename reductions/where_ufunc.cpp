// reductions/where_ufunc.cpp: the ufunc behind vorkal.where, (condition,
// x1, x2) -> x1 where condition else x2, one row per type of the standard.
// The core's ufunc call supplies broadcasting and the choice of the row
// (the first both value operands cast to safely), so mixed types promote as
// the standard's table says.
#include "scans.h"
#include "vkl_ref.h"

#include <cstring>

namespace vkl_reductions {
namespace {

// One loop per element size; the size travels as the loop's data.
void select_loop(char **args, const vkl_intp *dims, const vkl_intp *steps, void *data) {
    const auto size = static_cast<std::size_t>(*static_cast<const vkl_intp *>(data));
    const char *c = args[0], *a = args[1], *b = args[2];
    char *out = args[3];
    for (vkl_intp i = 0; i < dims[0]; ++i) {
        std::memcpy(out, *c ? a : b, size);
        c += steps[0], a += steps[1], b += steps[2], out += steps[3];
    }
}

constexpr vkl_intp size1 = 1, size2 = 2, size4 = 4, size8 = 8, size16 = 16;
#define VKL_WHERE_ROW(t) char(VKL_BOOL), char(t), char(t), char(t)
// Rows in the order of safe-cast loop selection (bool first, complex last).
const char where_types[] = {
    VKL_WHERE_ROW(VKL_BOOL),    VKL_WHERE_ROW(VKL_INT8),   VKL_WHERE_ROW(VKL_UINT8),
    VKL_WHERE_ROW(VKL_INT16),   VKL_WHERE_ROW(VKL_UINT16), VKL_WHERE_ROW(VKL_INT),
    VKL_WHERE_ROW(VKL_UINT32),  VKL_WHERE_ROW(VKL_INTP),   VKL_WHERE_ROW(VKL_UINT64),
    VKL_WHERE_ROW(VKL_FLOAT),   VKL_WHERE_ROW(VKL_DOUBLE), VKL_WHERE_ROW(VKL_CFLOAT),
    VKL_WHERE_ROW(VKL_CDOUBLE),
};
#undef VKL_WHERE_ROW
constexpr int where_rows = int(sizeof(where_types) / 4);
// The table's types are not const; nothing writes through them.
HostLoopFn where_funcs[where_rows] = {
    select_loop, select_loop, select_loop, select_loop, select_loop, select_loop, select_loop,
    select_loop, select_loop, select_loop, select_loop, select_loop, select_loop,
};
void *const where_data[where_rows] = {
    const_cast<vkl_intp *>(&size1),  const_cast<vkl_intp *>(&size1), const_cast<vkl_intp *>(&size1),
    const_cast<vkl_intp *>(&size2),  const_cast<vkl_intp *>(&size2), const_cast<vkl_intp *>(&size4),
    const_cast<vkl_intp *>(&size4),  const_cast<vkl_intp *>(&size8), const_cast<vkl_intp *>(&size8),
    const_cast<vkl_intp *>(&size4),  const_cast<vkl_intp *>(&size8), const_cast<vkl_intp *>(&size8),
    const_cast<vkl_intp *>(&size16),
};

}  // namespace

PyObject *make_where(void **ufunc_api) {
    return vkl_host::ufunc_create(ufunc_api)(
        where_funcs, where_data, where_types, where_rows, 3, 1, -1, "where",
        "where(condition, x1, x2): x1 where condition is true, else x2.", 0);
}

}  // namespace vkl_reductions
