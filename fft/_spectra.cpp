// fft/_spectra.cpp: the module vorkal.fft._spectra and its five FFT ufuncs.
//
// Binds to the array core once per process, chooses the baseline or the
// x86-64-v3 build of the loops, then registers fft, ifft, rfft_n_even,
// rfft_n_odd and irfft, each with a double, a float and a long double loop
// (in that order), and with a hook that gives the output length of a call
// without out=.  The loops live in spectra_loops.h and reach the core only
// through the exception bridge of vkl_loop_bridge.h.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include "vkl_loop_bridge.h"
#include "spectra_loops.h"
#include "vkl_loop_set.h"

namespace {

namespace baseline = vkl_spectra::baseline;
namespace x86_v3 = vkl_spectra::x86_v3;

// The core must offer the C-API features this module was built against.
constexpr VklBinding spectra_binding = {0x11, "1.25", true};

// Claimed by the first execution, successful or not: the core tables and the
// ufuncs' static loop tables serve one module per process.
vkl_host::OncePerProcess module_guard;

// The direction flags fft_loop reads; fft and ifft differ only in which one
// their loops receive as data (read only; the table's type wants void *).
const bool forward_flag = true;
const bool backward_flag = false;
void *const fft_data[] = {
    const_cast<bool *>(&forward_flag),
    const_cast<bool *>(&forward_flag),
    const_cast<bool *>(&forward_flag),
};
void *const ifft_data[] = {
    const_cast<bool *>(&backward_flag),
    const_cast<bool *>(&backward_flag),
    const_cast<bool *>(&backward_flag),
};

using vkl_host::LoopSet;

// The widest loop set this module chooses.  The x86-64-v4 build of the loops
// (fft/meson.build) measured slower than the x86-64-v3 one on an AVX-512
// processor (AMD EPYC, a shared 15-core virtual machine; v4 / v3 time, the
// range over 2-4 interleaved runs of bench_dispatch.py, bench_fft.py,
// bench_threads.py, bench_small.py): complex float 4096 x 1024 1.47-1.71
// (pocketfft's 16-row float vectors), complex double 64 x 65536 1.22-1.36
// (1.7 through the ufunc) and real 1.22, complex double 4096 x 1024 0.95-1.07,
// real double 0.93-1.07, 1024 x 1009 (Bluestein) 0.80-0.82, an 8-point call
// 0.98-1.08, two threads no better.  The gains on prime lengths do not pay
// for the losses on long rows and in float, so the module stays at
// x86-64-v3; the x86-64-v4 loops are still built, tested and timed by
// bench_dispatch.py, for when the loops change.
constexpr LoopSet widest_set = vkl_host::x86_v3_set;

// One table per loop set, indexed by LoopSet; the three precisions of a
// table are in registration order.
constexpr int set_count = widest_set + 1;

#define VKL_SPECTRA_LOOP_ROWS(loop)                              \
    {                                                            \
        {wrap_legacy_cpp_ufunc<baseline::loop<double>>,          \
         wrap_legacy_cpp_ufunc<baseline::loop<float>>,           \
         wrap_legacy_cpp_ufunc<baseline::loop<long double>>},    \
        {                                                        \
            wrap_legacy_cpp_ufunc<x86_v3::loop<double>>,         \
                wrap_legacy_cpp_ufunc<x86_v3::loop<float>>,      \
                wrap_legacy_cpp_ufunc<x86_v3::loop<long double>> \
        }                                                        \
    }
HostLoopFn fft_functions[set_count][3] = VKL_SPECTRA_LOOP_ROWS(fft_loop);
HostLoopFn rfft_n_even_functions[set_count][3] = VKL_SPECTRA_LOOP_ROWS(rfft_n_even_loop);
HostLoopFn rfft_n_odd_functions[set_count][3] = VKL_SPECTRA_LOOP_ROWS(rfft_n_odd_loop);
HostLoopFn irfft_functions[set_count][3] = VKL_SPECTRA_LOOP_ROWS(irfft_loop);
#undef VKL_SPECTRA_LOOP_ROWS

// One row per loop: data row, factor, result row.
const char fft_types[] = {
    VKL_CDOUBLE, VKL_DOUBLE,      VKL_CDOUBLE,    VKL_CFLOAT,      VKL_FLOAT,
    VKL_CFLOAT,  VKL_CLONGDOUBLE, VKL_LONGDOUBLE, VKL_CLONGDOUBLE,
};
const char rfft_types[] = {
    VKL_DOUBLE, VKL_DOUBLE,     VKL_CDOUBLE,    VKL_FLOAT,       VKL_FLOAT,
    VKL_CFLOAT, VKL_LONGDOUBLE, VKL_LONGDOUBLE, VKL_CLONGDOUBLE,
};
const char irfft_types[] = {
    VKL_CDOUBLE, VKL_DOUBLE,      VKL_DOUBLE,     VKL_CFLOAT,     VKL_FLOAT,
    VKL_FLOAT,   VKL_CLONGDOUBLE, VKL_LONGDOUBLE, VKL_LONGDOUBLE,
};

// Output lengths for a call without out=: the lengths the public transforms
// give when no n is passed, so that their commonest call is a plain ufunc
// call.  Core dimension 0 is the input row, 1 the output row.  A length they
// refuse stays -1, for the core to report.
int same_length(VklUFuncObject *, vkl_intp *sizes) {
    if (sizes[1] == -1 && sizes[0] >= 1) sizes[1] = sizes[0];
    return 0;
}

template <int parity>
int half_spectrum_length(VklUFuncObject *, vkl_intp *sizes) {
    if (sizes[1] == -1 && sizes[0] >= 1 && sizes[0] % 2 == parity) sizes[1] = sizes[0] / 2 + 1;
    return 0;
}

int even_signal_length(VklUFuncObject *, vkl_intp *sizes) {
    if (sizes[1] == -1 && sizes[0] >= 2) sizes[1] = 2 * (sizes[0] - 1);
    return 0;
}

struct Registration {
    const char *name;
    const char *signature;
    const char *doc;
    HostLoopFn (*functions)[3];
    void *const *data;
    const char *types;
    CoreDimsHookFn output_length;
};

const Registration registrations[] = {
    {"fft", "(n),()->(m)", "complex forward FFT\n", fft_functions, fft_data, fft_types,
     same_length},
    {"ifft", "(m),()->(n)", "complex backward FFT\n", fft_functions, ifft_data, fft_types,
     same_length},
    {"rfft_n_even", "(n),()->(m)", "real forward FFT for even n\n", rfft_n_even_functions, nullptr,
     rfft_types, half_spectrum_length<0>},
    {"rfft_n_odd", "(n),()->(m)", "real forward FFT for odd n\n", rfft_n_odd_functions, nullptr,
     rfft_types, half_spectrum_length<1>},
    {"irfft", "(m),()->(n)", "real backward FFT\n", irfft_functions, nullptr, irfft_types,
     even_signal_length},
};

int _spectra_exec(PyObject *module) {
    if (module_guard.claim() < 0) {
        return -1;
    }
    if (import_host_array_table(spectra_binding) < 0 ||
        import_host_ufunc_table(spectra_binding) < 0) {
        return -1;
    }

    // Chosen once, before any ufunc exists: every loop of the process comes
    // from one set.
    LoopSet set;
    if (vkl_host::choose_loop_set("vorkal.fft._spectra", widest_set, &set) < 0) return -1;
    if (vkl_cpu_record_build("vorkal.fft._spectra", vkl_host::loop_set_names[set]) < 0) {
        return -1;
    }

    PyObject *dict = PyModule_GetDict(module);  // borrowed
    const auto create = vkl_host::ufunc_create_with_signature(PyUFunc_API);
    for (const Registration &r : registrations) {
        const auto ufunc = vkl_host::Ref::steal(
            create(r.functions[set], r.data, r.types, 3, 2, 1, -1, r.name, r.doc, 0, r.signature));
        if (!ufunc) {
            return -1;
        }
        // Only a ufunc of the core has the hook's field (a stand-in core in
        // the tests gives other objects).
        PyTypeObject *const ufunc_type = vkl_host::ufunc_type(PyUFunc_API);
        if (ufunc_type != nullptr && PyObject_TypeCheck(ufunc.get(), ufunc_type)) {
            reinterpret_cast<VklUFuncObject *>(ufunc.get())->core_dims_hook = r.output_length;
        }
        if (PyDict_SetItemString(dict, r.name, ufunc.get()) < 0) {
            return -1;
        }
    }
    return 0;
}

PyModuleDef_Slot _spectra_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&_spectra_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr} /* sentinel */
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_spectra",      // m_name
    nullptr,         // m_doc
    0,               // m_size
    nullptr,         // m_methods
    _spectra_slots,  // m_slots
    nullptr,         // m_traverse
    nullptr,         // m_clear
    nullptr,         // m_free
};

}  // namespace

PyMODINIT_FUNC PyInit__spectra(void) { return PyModuleDef_Init(&moduledef); }
