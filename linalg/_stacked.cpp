// linalg/_stacked.cpp: the module vorkal.linalg._stacked, generalized ufuncs
// over LAPACK and BLAS that map over stacks of matrices.
//
// The core runs each call's rows without the interpreter lock and splits big
// stacks over its threads; the loops (stacked_loops.h) report each matrix's
// outcome in an int32 status output, which vorkal.linalg turns into
// LinAlgError naming the first failing matrix.  OpenBLAS's own threads suit
// one big matrix; inside a split call they would compete with the core's, so
// vorkal.linalg brackets such calls with blas_single_thread_enter / _exit.
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"

#include <cblas.h>

#include <algorithm>
#include <mutex>
#include <string>

#include "vkl_loop_bridge.h"
#include "stacked_loops.h"

namespace {

using namespace vkl_stacked;

constexpr VklBinding stacked_binding = {0x11, "1.25", true};

vkl_host::OncePerProcess module_guard;

template <HostLoopFn loop>
constexpr HostLoopFn bridged = wrap_legacy_cpp_ufunc<loop>;

template <typename T>
VKL_STACKED_LOOP(eigh_vectors) {
    eigh_loop<T, true>(args, dimensions, steps, data);
}
template <typename T>
VKL_STACKED_LOOP(eigh_values) {
    eigh_loop<T, false>(args, dimensions, steps, data);
}
template <typename T>
VKL_STACKED_LOOP(eig_vectors) {
    eig_loop<T, true>(args, dimensions, steps, data);
}
template <typename T>
VKL_STACKED_LOOP(eig_values) {
    eig_loop<T, false>(args, dimensions, steps, data);
}
template <typename T>
VKL_STACKED_LOOP(qr_reduced) {
    qr_loop<T, QR_REDUCED>(args, dimensions, steps, data);
}
template <typename T>
VKL_STACKED_LOOP(qr_complete) {
    qr_loop<T, QR_COMPLETE>(args, dimensions, steps, data);
}
template <typename T>
VKL_STACKED_LOOP(qr_r) {
    qr_loop<T, QR_R>(args, dimensions, steps, data);
}

// The floating rows: float32, float64, complex64, complex128.
constexpr int FLOAT_ROWS = 4;
#define VKL_FLOAT_LOOPS(loop) \
    { bridged<loop<float>>, bridged<loop<double>>, bridged<loop<cfloat>>, bridged<loop<cdouble>> }
const int float_type[FLOAT_ROWS] = {VKL_FLOAT, VKL_DOUBLE, VKL_CFLOAT, VKL_CDOUBLE};
const int float_real[FLOAT_ROWS] = {VKL_FLOAT, VKL_DOUBLE, VKL_FLOAT, VKL_DOUBLE};
const int float_complex[FLOAT_ROWS] = {VKL_CFLOAT, VKL_CDOUBLE, VKL_CFLOAT, VKL_CDOUBLE};

// The numeric rows, in the core's row order (bool is not numeric here).
struct NumericRow {
    int type_num;
    int loop_index;  // position in VKL_FOR_EACH_NUMERIC
};
const NumericRow numeric_rows[] = {
    {VKL_INT8, 1},  {VKL_UINT8, 2},   {VKL_INT16, 3},   {VKL_UINT16, 4},
    {VKL_INT, 5},   {VKL_UINT32, 6},  {VKL_INTP, 7},    {VKL_UINT64, 8},
    {VKL_FLOAT, 9}, {VKL_DOUBLE, 10}, {VKL_CFLOAT, 11}, {VKL_CDOUBLE, 12},
};
constexpr int NUMERIC_ROWS = int(sizeof numeric_rows / sizeof numeric_rows[0]);
constexpr int NUMERIC_TYPES = 13;
#define VKL_NUMERIC_ENTRY(T) bridged<LOOP<T>>,

// Core dimension 2 (or 3) is min of dimensions 0 and 1: the k of svd, qr
// and lstsq.
template <int k>
int min_dims_hook(VklUFuncObject *, vkl_intp *sizes) {
    const vkl_intp want = std::min(sizes[0], sizes[1]);
    if (sizes[k] == -1) {
        sizes[k] = want;
    } else if (sizes[k] != want) {
        PyErr_Format(PyExc_ValueError,
                     "an output has %zd entries where min(%zd, %zd) = %zd are needed", sizes[k],
                     sizes[0], sizes[1], want);
        return -1;
    }
    return 0;
}

// Operand codes of a pattern: T the row's type, R its real type, C its
// complex type, I int32 (status), L int64.
struct Def {
    const char *name;
    const char *signature;
    int nin;
    const char *pattern;
    const HostLoopFn *loops;  // FLOAT_ROWS, or NUMERIC_TYPES when numeric
    bool numeric;
    void *data;
    CoreDimsHookFn hook;
};

#define LOOP matmul_loop
HostLoopFn matmul_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP
#define LOOP vecdot_loop
HostLoopFn vecdot_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP
#define LOOP outer_loop
HostLoopFn outer_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP
#define LOOP cross_loop
HostLoopFn cross_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP
#define LOOP diagonal_loop
HostLoopFn diagonal_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP
#define LOOP trace_loop
HostLoopFn trace_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP
#define LOOP identity_loop
HostLoopFn identity_fns[] = {VKL_FOR_EACH_NUMERIC(VKL_NUMERIC_ENTRY)};
#undef LOOP

HostLoopFn solve_fns[] = VKL_FLOAT_LOOPS(solve_loop);
HostLoopFn inv_fns[] = VKL_FLOAT_LOOPS(inv_loop);
HostLoopFn det_fns[] = VKL_FLOAT_LOOPS(det_loop);
HostLoopFn slogdet_fns[] = VKL_FLOAT_LOOPS(slogdet_loop);
HostLoopFn cholesky_fns[] = VKL_FLOAT_LOOPS(cholesky_loop);
HostLoopFn eigh_fns[] = VKL_FLOAT_LOOPS(eigh_vectors);
HostLoopFn eigvalsh_fns[] = VKL_FLOAT_LOOPS(eigh_values);
HostLoopFn eig_fns[] = VKL_FLOAT_LOOPS(eig_vectors);
HostLoopFn eigvals_fns[] = VKL_FLOAT_LOOPS(eig_values);
HostLoopFn svd_fns[] = VKL_FLOAT_LOOPS(svd_loop);
HostLoopFn svdvals_fns[] = VKL_FLOAT_LOOPS(svdvals_loop);
HostLoopFn pinv_fns[] = VKL_FLOAT_LOOPS(pinv_loop);
HostLoopFn matrix_rank_fns[] = VKL_FLOAT_LOOPS(matrix_rank_loop);
HostLoopFn qr_reduced_fns[] = VKL_FLOAT_LOOPS(qr_reduced);
HostLoopFn qr_complete_fns[] = VKL_FLOAT_LOOPS(qr_complete);
HostLoopFn qr_r_fns[] = VKL_FLOAT_LOOPS(qr_r);
HostLoopFn lstsq_fns[] = VKL_FLOAT_LOOPS(lstsq_loop);
HostLoopFn vector_norm_fns[] = VKL_FLOAT_LOOPS(vector_norm_loop);
HostLoopFn matrix_norm_fns[] = VKL_FLOAT_LOOPS(matrix_norm_loop);

// Non-null data selects the upper Cholesky factor and full svd.
int selected = 1;
int norm_orders[NORM_ORDER_COUNT] = {NORM_FRO, NORM_NUC,       NORM_TWO, NORM_MINUS_TWO,
                                     NORM_ONE, NORM_MINUS_ONE, NORM_INF, NORM_MINUS_INF};

const Def defs[] = {
    {"matmul", "(m?,n),(n,p?)->(m?,p?)", 2, "TTT", matmul_fns, true, nullptr, nullptr},
    {"vecdot", "(n),(n)->()", 2, "TTT", vecdot_fns, true, nullptr, nullptr},
    {"outer", "(m),(n)->(m,n)", 2, "TTT", outer_fns, true, nullptr, nullptr},
    {"cross", "(3),(3)->(3)", 2, "TTT", cross_fns, true, nullptr, nullptr},
    {"diagonal", "(m,n),()->(k)", 2, "TLT", diagonal_fns, true, nullptr, nullptr},
    {"trace", "(m,n),()->()", 2, "TLT", trace_fns, true, nullptr, nullptr},
    {"identity", "(m,n)->(m,n)", 1, "TT", identity_fns, true, nullptr, nullptr},
    {"solve", "(m,m),(m,k)->(m,k),()", 2, "TTTI", solve_fns, false, nullptr, nullptr},
    {"inv", "(m,m)->(m,m),()", 1, "TTI", inv_fns, false, nullptr, nullptr},
    {"det", "(m,m)->()", 1, "TT", det_fns, false, nullptr, nullptr},
    {"slogdet", "(m,m)->(),()", 1, "TTR", slogdet_fns, false, nullptr, nullptr},
    {"cholesky_lower", "(m,m)->(m,m),()", 1, "TTI", cholesky_fns, false, nullptr, nullptr},
    {"cholesky_upper", "(m,m)->(m,m),()", 1, "TTI", cholesky_fns, false, &selected, nullptr},
    {"eigh", "(m,m)->(m),(m,m),()", 1, "TRTI", eigh_fns, false, nullptr, nullptr},
    {"eigvalsh", "(m,m)->(m),()", 1, "TRI", eigvalsh_fns, false, nullptr, nullptr},
    {"eig", "(m,m)->(m),(m,m),()", 1, "TCCI", eig_fns, false, nullptr, nullptr},
    {"eigvals", "(m,m)->(m),()", 1, "TCI", eigvals_fns, false, nullptr, nullptr},
    {"svd_reduced", "(m,n)->(m,k),(k),(k,n),()", 1, "TTRTI", svd_fns, false, nullptr,
     min_dims_hook<2>},
    {"svd_full", "(m,n)->(m,m),(k),(n,n),()", 1, "TTRTI", svd_fns, false, &selected,
     min_dims_hook<2>},
    {"svdvals", "(m,n)->(k),()", 1, "TRI", svdvals_fns, false, nullptr, min_dims_hook<2>},
    {"pinv", "(m,n),()->(n,m),()", 2, "TRTI", pinv_fns, false, nullptr, nullptr},
    {"matrix_rank", "(m,n),()->(),()", 2, "TRLI", matrix_rank_fns, false, nullptr, nullptr},
    {"qr_reduced", "(m,n)->(m,k),(k,n),()", 1, "TTTI", qr_reduced_fns, false, nullptr,
     min_dims_hook<2>},
    {"qr_complete", "(m,n)->(m,m),(m,n),()", 1, "TTTI", qr_complete_fns, false, nullptr, nullptr},
    {"qr_r", "(m,n)->(k,n),()", 1, "TTI", qr_r_fns, false, nullptr, min_dims_hook<2>},
    {"lstsq", "(m,n),(m,p),()->(n,p),(p),(),(k),()", 3, "TTRTRLRI", lstsq_fns, false, nullptr,
     min_dims_hook<3>},
    {"vector_norm", "(n),()->()", 2, "TRR", vector_norm_fns, false, nullptr, nullptr},
    {"matrix_norm_fro", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false, &norm_orders[NORM_FRO],
     nullptr},
    {"matrix_norm_nuc", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false, &norm_orders[NORM_NUC],
     nullptr},
    {"matrix_norm_2", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false, &norm_orders[NORM_TWO],
     nullptr},
    {"matrix_norm_m2", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false,
     &norm_orders[NORM_MINUS_TWO], nullptr},
    {"matrix_norm_1", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false, &norm_orders[NORM_ONE],
     nullptr},
    {"matrix_norm_m1", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false,
     &norm_orders[NORM_MINUS_ONE], nullptr},
    {"matrix_norm_inf", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false, &norm_orders[NORM_INF],
     nullptr},
    {"matrix_norm_minf", "(m,n)->(),()", 1, "TRI", matrix_norm_fns, false,
     &norm_orders[NORM_MINUS_INF], nullptr},
};
constexpr int DEF_COUNT = int(sizeof defs / sizeof defs[0]);
constexpr int MAX_OPERANDS = 8;
constexpr int MAX_ROWS = NUMERIC_ROWS > FLOAT_ROWS ? NUMERIC_ROWS : FLOAT_ROWS;

// The tables the core keeps pointers to, for the life of the process.
struct Tables {
    HostLoopFn funcs[MAX_ROWS];
    void *data[MAX_ROWS];
    char types[MAX_ROWS * MAX_OPERANDS];
};
Tables tables[DEF_COUNT];

int operand_type(char code, int row_type, int real, int complex_type) {
    switch (code) {
    case 'R':
        return real;
    case 'C':
        return complex_type;
    case 'I':
        return VKL_INT;
    case 'L':
        return VKL_INTP;
    default:
        return row_type;
    }
}

// Fills def's tables; returns the number of rows.
int fill_tables(const Def &def, Tables &t) {
    const int nargs = int(std::char_traits<char>::length(def.pattern));
    const int rows = def.numeric ? NUMERIC_ROWS : FLOAT_ROWS;
    for (int r = 0; r < rows; ++r) {
        int type, real, cplx;
        if (def.numeric) {
            type = numeric_rows[r].type_num;
            t.funcs[r] = def.loops[numeric_rows[r].loop_index];
            real = cplx = type;
        } else {
            type = float_type[r];
            real = float_real[r];
            cplx = float_complex[r];
            t.funcs[r] = def.loops[r];
        }
        t.data[r] = def.data;
        for (int k = 0; k < nargs; ++k)
            t.types[r * nargs + k] = char(operand_type(def.pattern[k], type, real, cplx));
    }
    return rows;
}

// Bracketing of split calls: the first enter saves OpenBLAS's thread count
// and sets one thread, the last exit restores it.  Counted, so that
// overlapping calls from several Python threads restore only at the end.
std::mutex blas_mutex;
int blas_depth = 0;
int blas_saved_threads = 0;

PyObject *blas_single_thread_enter(PyObject *, PyObject *) {
    std::lock_guard<std::mutex> lock(blas_mutex);
    if (blas_depth++ == 0) {
        blas_saved_threads = openblas_get_num_threads();
        openblas_set_num_threads(1);
    }
    Py_RETURN_NONE;
}

PyObject *blas_single_thread_exit(PyObject *, PyObject *) {
    std::lock_guard<std::mutex> lock(blas_mutex);
    if (blas_depth > 0 && --blas_depth == 0) openblas_set_num_threads(blas_saved_threads);
    Py_RETURN_NONE;
}

PyObject *blas_threads(PyObject *, PyObject *) {
    return PyLong_FromLong(openblas_get_num_threads());
}

PyMethodDef stacked_methods[] = {
    {"blas_single_thread_enter", blas_single_thread_enter, METH_NOARGS,
     PyDoc_STR("Hold OpenBLAS at one thread until the matching exit (counted).")},
    {"blas_single_thread_exit", blas_single_thread_exit, METH_NOARGS,
     PyDoc_STR("Undo one blas_single_thread_enter; the last restores the thread count.")},
    {"blas_threads", blas_threads, METH_NOARGS, PyDoc_STR("OpenBLAS's current thread count.")},
    {nullptr, nullptr, 0, nullptr},
};

int _stacked_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(stacked_binding) < 0 ||
        import_host_ufunc_table(stacked_binding) < 0)
        return -1;
    const auto create = vkl_host::ufunc_create_with_signature(PyUFunc_API);
    for (int i = 0; i < DEF_COUNT; ++i) {
        const Def &def = defs[i];
        const int nargs = int(std::char_traits<char>::length(def.pattern));
        if (nargs > MAX_OPERANDS) {
            PyErr_SetString(PyExc_SystemError, "_stacked: too many operands");
            return -1;
        }
        const int rows = fill_tables(def, tables[i]);
        const auto ufunc = vkl_host::Ref::steal(
            create(tables[i].funcs, tables[i].data, tables[i].types, rows, def.nin, nargs - def.nin,
                   -1, def.name, nullptr, 0, def.signature));
        if (!ufunc) return -1;
        reinterpret_cast<VklUFuncObject *>(ufunc.get())->core_dims_hook = def.hook;
        if (PyModule_AddObjectRef(module, def.name, ufunc.get()) < 0) return -1;
    }
    return 0;
}

PyModuleDef_Slot _stacked_slots[] = {
    {Py_mod_exec, reinterpret_cast<void *>(&_stacked_exec)},
    {Py_mod_multiple_interpreters, Py_MOD_MULTIPLE_INTERPRETERS_NOT_SUPPORTED},
    {Py_mod_gil, Py_MOD_GIL_NOT_USED},
    {0, nullptr},
};

PyModuleDef moduledef = {
    PyModuleDef_HEAD_INIT,
    "_stacked",
    PyDoc_STR("Generalized ufuncs over LAPACK and BLAS for stacks of matrices."),
    0,
    stacked_methods,
    _stacked_slots,
    nullptr,
    nullptr,
    nullptr,
};

}  // namespace

PyMODINIT_FUNC PyInit__stacked(void) { return PyModuleDef_Init(&moduledef); }
