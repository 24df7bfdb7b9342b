// random/_philox.cpp: the module vorkal.random._philox, the native half of
// vorkal.random.
//
// Binds to the array core once per process, chooses the baseline, x86-64-v3
// or AVX-512 build of the kernels (VKL_DISABLE_CPU_FEATURES can turn the
// wider ones off), then registers its loops as generalised ufuncs, so that
// the core splits big draws over its thread pool.  Python code in
// vorkal/random/ owns the generator state and argument checks.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include "vkl_loop_bridge.h"
#include "vkl_loop_set.h"
#include "vkl_types.h"

#include "kernels.h"
#include "loops.h"
#include "vkl_cpu_features.h"

#include <array>
#include <cstdint>

namespace {

using vkl_random::Kernels;

// Both table imports in philox_exec take this one binding, so the array and ufunc tables are
// requested on the same terms.
constexpr VklBinding philox_binding = {0x11, "1.25", true};
vkl_host::OncePerProcess module_guard;

// The loops throw std::invalid_argument for a bad stream width or round count, while the core
// calls them through plain function pointers, so the tables below list the wrapped form of a loop
// and not the loop itself.
template <HostLoopFn loop>
constexpr HostLoopFn bridged = wrap_legacy_cpp_ufunc<loop>;

// The values index target_kernels, target_names and the rows of loop_data, so a new target needs
// an entry at the same position in each.
enum Target { baseline_target = 0, x86_v3_target = 1, x86_v4_target = 2, target_count = 3 };
const Kernels *const target_kernels[target_count] = {
    &vkl_random::baseline::kernels, &vkl_random::x86_v3::kernels, &vkl_random::x86_v4::kernels};
const char *const target_names[target_count] = {"baseline", "X86_V3", "X86_V4"};

// The host's choice between the baseline and x86-64-v3, then AVX-512 on top
// of x86-64-v3 when the processor has it and the environment leaves it on.
int choose_target(Target *target) {
    vkl_host::LoopSet set;
    // Asks for nothing wider than x86-64-v3. A baseline answer is final: the AVX-512 test below is
    // reached after a wider set was granted, so turning x86-64-v3 off also rules out AVX-512.
    if (vkl_host::choose_loop_set("vorkal.random._philox", vkl_host::x86_v3_set, &set) < 0)
        return -1;
    *target = set == vkl_host::baseline_set  ? baseline_target
              : vkl_cpu_have(VKL_CPU_X86_V4) ? x86_v4_target
                                             : x86_v3_target;
    return 0;
}

// Every loop of every ufunc receives the chosen Kernels table; the data
// tables are constant, one row per target.
constexpr int MAX_LOOPS = 9;
// Nine pointers, to match MAX_LOOPS. With fewer, the rest of the row would be null and a loop
// registered at that position would dereference it. The const_cast is there because loop data is
// passed as void *; the loops cast it back to const Kernels *.
#define VKL_RANDOM_DATA_ROW(t)                                                                  \
    {                                                                                           \
        const_cast<Kernels *>(target_kernels[t]), const_cast<Kernels *>(target_kernels[t]),     \
            const_cast<Kernels *>(target_kernels[t]), const_cast<Kernels *>(target_kernels[t]), \
            const_cast<Kernels *>(target_kernels[t]), const_cast<Kernels *>(target_kernels[t]), \
            const_cast<Kernels *>(target_kernels[t]), const_cast<Kernels *>(target_kernels[t]), \
            const_cast<Kernels *>(target_kernels[t])                                            \
    }
void *const loop_data[target_count][MAX_LOOPS] = {VKL_RANDOM_DATA_ROW(0), VKL_RANDOM_DATA_ROW(1),
                                                  VKL_RANDOM_DATA_ROW(2)};
#undef VKL_RANDOM_DATA_ROW

using namespace vkl_random;

HostLoopFn philox_functions[] = {bridged<philox_loop<std::uint32_t>>,
                                 bridged<philox_loop<std::uint64_t>>};
// One row per loop, in the order of philox_functions: counter, key, rounds, output. philox_loop
// loads rounds as a 64-bit integer for both word sizes.
const char philox_types[] = {VKL_UINT32, VKL_UINT32, VKL_INTP, VKL_UINT32,
                             VKL_UINT64, VKL_UINT64, VKL_INTP, VKL_UINT64};

HostLoopFn unit_functions[] = {bridged<unit_loop<double>>, bridged<unit_loop<float>>,
                               bridged<unit_loop<std::uint32_t>>};
// Four types per loop, so the float loop's row starts at index 4. The third input repeats the
// output type; without it the three rows would have identical inputs and could not be told apart.
const char unit_types[] = {VKL_UINT64, VKL_UINT64, VKL_DOUBLE, VKL_DOUBLE, VKL_UINT64, VKL_UINT64,
                           VKL_FLOAT,  VKL_FLOAT,  VKL_UINT64, VKL_UINT64, VKL_UINT32, VKL_UINT32};

HostLoopFn normal_functions[] = {bridged<normal_loop<double>>, bridged<normal_loop<float>>};
HostLoopFn exponential_functions[] = {bridged<exponential_loop<double>>,
                                      bridged<exponential_loop<float>>};
// Shared by fill_normal and fill_exponential, so both function arrays must list double before
// float.
const char real_types[] = {VKL_UINT64, VKL_UINT64, VKL_DOUBLE, VKL_DOUBLE,
                           VKL_UINT64, VKL_UINT64, VKL_FLOAT,  VKL_FLOAT};

HostLoopFn gamma_functions[] = {bridged<gamma_loop<double>>, bridged<gamma_loop<float>>};
// The shape stays double in the float row too, because gamma_loop reads it as double for either
// output; the fourth input is what selects the loop.
const char gamma_types[] = {VKL_UINT64, VKL_UINT64, VKL_DOUBLE, VKL_DOUBLE, VKL_DOUBLE,
                            VKL_UINT64, VKL_UINT64, VKL_DOUBLE, VKL_FLOAT,  VKL_FLOAT};

HostLoopFn poisson_functions[] = {bridged<poisson_loop>};
// A single loop needs no selecting input, so the output directly follows the mean.
const char poisson_types[] = {VKL_UINT64, VKL_UINT64, VKL_DOUBLE, VKL_INTP};

HostLoopFn binomial_functions[] = {bridged<binomial_loop>};
const char binomial_types[] = {VKL_UINT64, VKL_UINT64, VKL_INTP, VKL_DOUBLE, VKL_INTP};

// One loop per integer dtype of the type registry (bool included), in its
// row order: (key, slot, low, span) -> out, low of the output's type.
using IntegerTypes = vkl_types::kernel_types<'b', 'i', 'u'>;

template <class... T>
constexpr std::array<HostLoopFn, sizeof...(T)> integer_loops(vkl_types::List<T...>) {
    return {bridged<integers_loop<T>>...};
}
// Builds the type table that goes with integer_loops. Both expand the same list in the same order,
// so row i describes loop i; the second type's row, for example, fills entries 5 to 9.
template <class... T>
constexpr std::array<char, 5 * sizeof...(T)> integer_rows(vkl_types::List<T...>) {
    std::array<char, 5 * sizeof...(T)> rows{};
    std::size_t i = 0;
    for (const int num : {vkl_types::type_num<T>...}) {
        rows[i++] = VKL_UINT64;
        rows[i++] = VKL_UINT64;
        rows[i++] = static_cast<char>(num);
        rows[i++] = VKL_UINT64;
        rows[i++] = static_cast<char>(num);
    }
    return rows;
}
// Not const, because Registration::functions points to mutable entries.
std::array<HostLoopFn, integer_loops(IntegerTypes{}).size()> integers_functions =
    integer_loops(IntegerTypes{});
constexpr auto integers_types = integer_rows(IntegerTypes{});
// The number of integer loops follows the type registry. Past MAX_LOOPS, a loop would take its
// Kernels pointer from beyond the end of its loop_data row.
static_assert(integers_functions.size() <= MAX_LOOPS, "one data entry per loop");

HostLoopFn fisher_yates_functions[] = {bridged<fisher_yates_loop>};
const char fisher_yates_types[] = {VKL_INTP, VKL_INTP};

// What one ufunc needs at creation. `functions` holds ntypes entries and `types` holds ntypes *
// (nin + 1), as each ufunc has one output: fill_gamma has 2 loops and 4 inputs, hence 10 types.
struct Registration {
    const char *name;
    const char *signature;
    const char *doc;
    HostLoopFn *functions;
    const char *types;
    int ntypes, nin;
};

// The loops depend on the order of the core dimensions in these signatures. In the fill_ rows 3
// comes first and n second, so they read the row length from dims[2]; fisher_yates has n alone and
// reads dims[1].
const Registration registrations[] = {
    {"philox", "(4),(2),()->(4)", "Philox blocks: counter, key, rounds\n", philox_functions,
     philox_types, 2, 3},
    {"fill_random", "(3),(),()->(n)", "uniform [0, 1) or raw 32-bit words of one slot per row\n",
     unit_functions, unit_types, 3, 3},
    {"fill_normal", "(3),(),()->(n)", "standard normal (ziggurat)\n", normal_functions, real_types,
     2, 3},
    {"fill_exponential", "(3),(),()->(n)", "standard exponential (ziggurat)\n",
     exponential_functions, real_types, 2, 3},
    {"fill_gamma", "(3),(),(n),()->(n)", "standard gamma of a shape\n", gamma_functions,
     gamma_types, 2, 4},
    {"fill_poisson", "(3),(),(n)->(n)", "Poisson of a mean\n", poisson_functions, poisson_types, 1,
     3},
    {"fill_binomial", "(3),(),(n),(n)->(n)", "binomial of n trials with probability p\n",
     binomial_functions, binomial_types, 1, 4},
    {"fill_integers", "(3),(),(n),(n)->(n)", "low + an unbiased offset in [0, span]\n",
     integers_functions.data(), integers_types.data(), static_cast<int>(integers_functions.size()),
     4},
    {"fisher_yates", "(n)->(n)", "the permutation that draws j (j[i] in [0, n - i)) give\n",
     fisher_yates_functions, fisher_yates_types, 1, 1},
};

// Runs once the module object exists. The guard is claimed before any other work, and the tables
// are imported before PyUFunc_API is used to create the ufuncs. Any failure returns -1 and so
// fails the import.
int philox_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(philox_binding) < 0 || import_host_ufunc_table(philox_binding) < 0)
        return -1;
    Target target;
    if (choose_target(&target) < 0) return -1;
    if (vkl_cpu_record_build("vorkal.random._philox", target_names[target]) < 0) return -1;
    // Lets Python code see which build was chosen, as the module's `build` attribute.
    if (PyModule_AddStringConstant(module, "build", target_names[target]) < 0) return -1;

    PyObject *dict = PyModule_GetDict(module);  // borrowed
    const auto create = vkl_host::ufunc_create_with_signature(PyUFunc_API);
    for (const Registration &r : registrations) {
        const auto ufunc =
            vkl_host::Ref::steal(create(r.functions, loop_data[target], r.types, r.ntypes, r.nin, 1,
                                        -1, r.name, r.doc, 0, r.signature));
        // The dict takes its own reference and Ref drops the one from create, on the failure path
        // as well. A null ufunc stops here before it reaches the dict.
        if (!ufunc || PyDict_SetItemString(dict, r.name, ufunc.get()) < 0) return -1;
    }
    return 0;
}

// Subinterpreters are refused, in line with the once-per-process guard. Without the GIL slot, a
// free-threaded interpreter would turn the GIL back on when importing this module.
PyModuleDef_Slot philox_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&philox_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

// A size of 0 means no per-module state; the guard and the tables are statics of the process.
// Multi-phase initialisation does not accept a negative size.
PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_philox",     // m_name
    nullptr,       // m_doc
    0,             // m_size
    nullptr,       // m_methods
    philox_slots,  // m_slots
    nullptr,       // m_traverse
    nullptr,       // m_clear
    nullptr,       // m_free
};

}  // namespace

// Hands back the definition without doing any set-up; the import machinery creates the module from
// it and then runs philox_exec.
PyMODINIT_FUNC PyInit__philox(void) { return PyModuleDef_Init(&moduledef); }
