// fft/_r2r.cpp: the module vorkal.fft._r2r, real-to-real trigonometric transforms.
//
// Sixteen generalized ufuncs over pocketfft's cosine and sine transforms:
// dct1 ... dct4 and dst1 ... dst4, each also as an `_ortho` variant that
// applies the extra factors making the transform orthogonal.  Each has the
// core signature (m),()->(n): an input row, a scale factor, an output row of
// n points; the input row is cut or zero-padded to n.  Loops for double, float
// and long double, in that order.  The transforms are unnormalised (type II:
// y[k] = 2 sum x[j] cos(pi k (2j+1) / 2n)); the factor scales the result.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"
#include "vkl_loop_bridge.h"
#include "pocketfft_config.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>
#include <type_traits>

namespace {

namespace pfd = pocketfft::detail;

constexpr VklBinding r2r_binding = {0x11, "1.25", true};
vkl_host::OncePerProcess module_guard;

// The pocketfft plan class of a transform type; types 2 and 3 share one.
template <class T, bool cosine, int type>
using Plan =
    std::conditional_t<type == 1, std::conditional_t<cosine, pfd::T_dct1<T>, pfd::T_dst1<T>>,
                       std::conditional_t<type == 4, pfd::T_dcst4<T>, pfd::T_dcst23<T>>>;

// dimensions: [rows, m, n]; steps: [input, factor, output] outer strides,
// then the input's and the output's element strides.
template <class T, bool cosine, int type, bool ortho>
void r2r_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *) {
    // pocketfft's orthogonalising flag scales the first term of the sine
    // transforms of types II and III, where the definition has its special
    // term last: those two are orthogonalised here instead.
    constexpr bool sine_23_ortho = ortho && !cosine && (type == 2 || type == 3);
    constexpr T sqrt2 = T(1.414213562373095048801688724209698L);
    const vkl_intp rows = dimensions[0];
    const vkl_intp m = dimensions[1];
    const vkl_intp n = dimensions[2];
    // The plan comes first: a length it cannot take fails the call even when
    // there are no rows.  Lengths too short are refused here: pocketfft takes
    // some (a type I sine transform of 0 points writes outside the row).
    if (n < (cosine && type == 1 ? 2 : 1))
        throw std::invalid_argument(
            cosine && type == 1 ? "a type 1 cosine transform needs at least 2 points"
                                : "invalid number of data points (0); n must be at least 1");
    const Plan<T, cosine, type> plan(static_cast<std::size_t>(n));
    pfd::arr<T> row(static_cast<std::size_t>(n));
    const vkl_intp keep = std::min(m, n);
    const char *in = args[0];
    const char *fct = args[1];
    char *out = args[2];
    for (vkl_intp r = 0; r < rows; ++r) {
        for (vkl_intp j = 0; j < keep; ++j)
            row[j] = *reinterpret_cast<const T *>(in + j * steps[3]);
        for (vkl_intp j = keep; j < n; ++j) row[j] = T(0);
        if constexpr (sine_23_ortho && type == 3) row[n - 1] *= sqrt2;
        plan.exec(row.data(), *reinterpret_cast<const T *>(fct), ortho && !sine_23_ortho, type,
                  cosine);
        if constexpr (sine_23_ortho && type == 2) row[n - 1] /= sqrt2;
        for (vkl_intp j = 0; j < n; ++j) *reinterpret_cast<T *>(out + j * steps[4]) = row[j];
        in += steps[0];
        fct += steps[1];
        out += steps[2];
    }
}

template <bool cosine, int type, bool ortho>
struct Loops {
    static HostLoopFn functions[3];
};
template <bool cosine, int type, bool ortho>
HostLoopFn Loops<cosine, type, ortho>::functions[3] = {
    wrap_legacy_cpp_ufunc<r2r_loop<double, cosine, type, ortho>>,
    wrap_legacy_cpp_ufunc<r2r_loop<float, cosine, type, ortho>>,
    wrap_legacy_cpp_ufunc<r2r_loop<long double, cosine, type, ortho>>,
};

// One row per loop: input row, factor, output row.
const char r2r_types[] = {
    VKL_DOUBLE, VKL_DOUBLE,     VKL_DOUBLE,     VKL_FLOAT,      VKL_FLOAT,
    VKL_FLOAT,  VKL_LONGDOUBLE, VKL_LONGDOUBLE, VKL_LONGDOUBLE,
};
void *const r2r_data[] = {nullptr, nullptr, nullptr};

struct Registration {
    const char *name;
    const char *doc;
    HostLoopFn *functions;
};

#define VKL_R2R_ROWS(kind, cosine, type)                                                    \
    {#kind #type, "unnormalised " #kind " of type " #type "\n",                             \
     Loops<cosine, type, false>::functions},                                                \
    {                                                                                       \
#kind #type "_ortho", "unnormalised " #kind " of type " #type ", orthogonalised\n", \
            Loops < cosine, type, true> ::functions                                         \
    }
const Registration registrations[] = {
    VKL_R2R_ROWS(dct, true, 1),  VKL_R2R_ROWS(dct, true, 2),  VKL_R2R_ROWS(dct, true, 3),
    VKL_R2R_ROWS(dct, true, 4),  VKL_R2R_ROWS(dst, false, 1), VKL_R2R_ROWS(dst, false, 2),
    VKL_R2R_ROWS(dst, false, 3), VKL_R2R_ROWS(dst, false, 4),
};
#undef VKL_R2R_ROWS

int r2r_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(r2r_binding) < 0 || import_host_ufunc_table(r2r_binding) < 0)
        return -1;
    PyObject *dict = PyModule_GetDict(module);  // borrowed
    const auto create = vkl_host::ufunc_create_with_signature(PyUFunc_API);
    for (const Registration &r : registrations) {
        const auto ufunc = vkl_host::Ref::steal(
            create(r.functions, r2r_data, r2r_types, 3, 2, 1, -1, r.name, r.doc, 0, "(m),()->(n)"));
        if (!ufunc || PyDict_SetItemString(dict, r.name, ufunc.get()) < 0) return -1;
    }
    return 0;
}

PyModuleDef_Slot r2r_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&r2r_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_r2r",     // m_name
    nullptr,    // m_doc
    0,          // m_size
    nullptr,    // m_methods
    r2r_slots,  // m_slots
    nullptr,    // m_traverse
    nullptr,    // m_clear
    nullptr,    // m_free
};

}  // namespace

PyMODINIT_FUNC PyInit__r2r(void) { return PyModuleDef_Init(&moduledef); }
