// reductions/where_ufunc.cpp: the ufunc behind vorkal.where, (condition,
// x1, x2) -> x1 where condition else x2, one row per type of the standard.
// The core's ufunc call supplies broadcasting and the choice of the row
// (the first both value operands cast to safely), so mixed types promote as
// the standard's table says.
#include "scans.h"
#include "vkl_ref.h"
#include "vkl_types.h"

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

// One row per type kernels serve, in registry order: the order of safe-cast
// loop selection (bool first, complex last).
using where_types_list = vkl_types::kernel_types<'b', 'i', 'u', 'f', 'c'>;

template <class L>
struct WhereRows;
template <class... T>
struct WhereRows<vkl_types::List<T...>> {
    static constexpr int count = int(sizeof...(T));
    static constexpr vkl_intp sizes[] = {vkl_intp(sizeof(T))...};
};
using where_rows_of = WhereRows<where_types_list>;
constexpr int where_rows = where_rows_of::count;

struct WhereTable {
    char types[4 * where_rows];
    HostLoopFn funcs[where_rows];
    void *data[where_rows];
};

// Row r: (bool, T, T) -> T.
template <class... T>
WhereTable where_table(vkl_types::List<T...>) {
    WhereTable t{};
    const char nums[] = {char(vkl_types::type_num<T>)...};
    for (int r = 0; r < where_rows; ++r) {
        t.types[4 * r] = char(VKL_BOOL);
        t.types[4 * r + 1] = t.types[4 * r + 2] = t.types[4 * r + 3] = nums[r];
        t.funcs[r] = select_loop;
        t.data[r] = const_cast<vkl_intp *>(&where_rows_of::sizes[r]);
    }
    return t;
}

}  // namespace

PyObject *make_where(void **ufunc_api) {
    // The core copies the functions; types and data must outlive the ufunc.
    static const WhereTable table = where_table(where_types_list{});
    return vkl_host::ufunc_create(ufunc_api)(
        const_cast<HostLoopFn *>(table.funcs), table.data, table.types, where_rows, 3, 1, -1,
        "where", "where(condition, x1, x2): x1 where condition is true, else x2.", 0);
}

}  // namespace vkl_reductions
