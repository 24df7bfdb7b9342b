// linalg/_stacked.cpp: the module vorkal.linalg._stacked, generalized ufuncs
// over LAPACK and BLAS that map over stacks of matrices, and `run`, which
// calls one and raises LinAlgError for the first failing matrix.
//
// The core runs each call's rows without the interpreter lock and decides
// whether to split a stack over its threads; the loops (stacked_loops.h)
// report each matrix's outcome in an int32 status output, which `run` scans
// against the failure text of the function's row in `defs`.  OpenBLAS's own
// threads suit one big matrix; in a run the core may divide they would
// compete with the core's, and round differently from its serial kernels,
// so every loop that calls OpenBLAS holds it at one thread there
// (host/vkl_run_info.h).  Matrices of order at most 8 in solve, inv, det,
// slogdet and cholesky, and small products, take kernels of our own
// instead (stacked_small.cpp), which call no library: the module links no
// BLAS, and the first call that needs OpenBLAS loads it (blas_load.h).
#include "vkl_host.h"
#include "vkl_import.h"
#include "vkl_ref.h"
#include "vkl_run_info.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "blas_fork_guard.h"
#include "lapack_api.h"
#include "stacked_common.h"
#include "vkl_loop_bridge.h"
#include "stacked_loops.h"
#include "small_kernels.h"

namespace {

using namespace vkl_stacked;
using small::SMALL_ORDER;
using vkl_host::Ref;

// The first value is the lowest core feature version this module accepts, and the label appears
// only in the mismatch message. With the last value true, a table pointer that already passed its
// checks is kept instead of being fetched again.
constexpr VklBinding stacked_binding = {0x11, "1.25", true};

// Claimed at the start of _stacked_exec. The tables, the ufunc data and the BLAS counter below are
// process-wide, so a second module object would share them. A claim is never given back: after a
// failed execution, another attempt raises ImportError.
vkl_host::OncePerProcess module_guard;

// The core's answer to "may this run be divided?", fetched at exec.
const VklRunInfo *run_info = nullptr;

// OpenBLAS at one thread while any loop of a divisible run computes: the
// first holder saves the thread count and sets one, the last restores it.
// Counted, since chunks of one run, and runs of several Python threads,
// overlap.
std::mutex blas_mutex;
// Number of enters not yet matched by an exit. Read and written only under blas_mutex, like the
// saved count, which has meaning only while this is above zero.
int blas_depth = 0;
int blas_saved_threads = 0;

class BlasOneThread {
public:
    explicit BlasOneThread(bool hold) : held_(hold) {
        if (!held_) return;
        const vkl_linalg::BlasCall call;
        std::lock_guard<std::mutex> lock(blas_mutex);
        if (blas_depth++ == 0) {
            blas_saved_threads = VKL_LAPACK(openblas_get_num_threads)();
            VKL_LAPACK(openblas_set_num_threads)(1);
        }
    }
    ~BlasOneThread() {
        if (!held_) return;
        const vkl_linalg::BlasCall call;
        std::lock_guard<std::mutex> lock(blas_mutex);
        if (--blas_depth == 0) VKL_LAPACK(openblas_set_num_threads)(blas_saved_threads);
    }
    BlasOneThread(const BlasOneThread &) = delete;
    BlasOneThread &operator=(const BlasOneThread &) = delete;

private:
    bool held_;
};

// OpenBLAS for a call that needs it (loaded on first use, blas_load.h): 0,
// or -1 with ImportError set.  Called holding the interpreter lock (hooks).
int ensure_blas() {
    const vkl_linalg::BlasLibrary &lib = vkl_linalg::blas_library();
    if (lib.loaded) return 0;
    PyErr_Format(PyExc_ImportError, "vorkal.linalg cannot load OpenBLAS: %s", lib.error);
    return -1;
}

// Whether the threads OpenBLAS would have started at load were started, at
// the first call big enough for them.
std::atomic<bool> blas_threads_started{false};

// Their count while they wait, else 0; OpenBLAS loaded.
int deferred_blas_threads() noexcept {
    if (blas_threads_started.load(std::memory_order_acquire)) return 0;
    return vkl_linalg::blas().held_threads;
}

// Called holding the interpreter lock (a hook), so never while fork runs its
// handlers.
void start_deferred_blas_threads() {
    if (deferred_blas_threads() == 0) return;
    const vkl_linalg::BlasCall call;
    std::lock_guard<std::mutex> lock(blas_mutex);
    if (blas_threads_started.exchange(true)) return;
    const int want = vkl_linalg::blas().held_threads;
    // A divisible run holds OpenBLAS at one thread; its last loop sets this.
    if (blas_depth > 0)
        blas_saved_threads = want;
    else
        VKL_LAPACK(openblas_set_num_threads)(want);
}

template <HostLoopFn loop>
void held_loop(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) {
    const BlasOneThread hold(run_info->divisible_run() != 0);
    // Fork waits while the loop is in OpenBLAS (blas_fork_guard.h); released
    // before the bridge reports an exception under the interpreter lock.
    const vkl_linalg::BlasCall call;
    loop(args, dimensions, steps, data);
}

// Every loop as the core calls it: held, then bridged (nothing it throws,
// the hold's lock included, passes the bridge).
template <HostLoopFn loop>
constexpr HostLoopFn bridged = wrap_legacy_cpp_ufunc<held_loop<loop>>;

using SmallLoopFn = bool (*)(char **, const vkl_intp *, const vkl_intp *, void *) noexcept;

// A call whose matrices the small kernels take (stacked_small.cpp) calls no
// library, so it holds nothing; any other runs the library loop, held.
template <SmallLoopFn small, HostLoopFn loop>
void small_or_held(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) {
    if (!small(args, dimensions, steps, data)) held_loop<loop>(args, dimensions, steps, data);
}
template <SmallLoopFn small, HostLoopFn loop>
constexpr HostLoopFn bridged_small = wrap_legacy_cpp_ufunc<small_or_held<small, loop>>;

// matmul's rows: the small kernels for LAPACK's types; the other types'
// loop calls no library at any size.
template <class T, class L>
struct in_list;
template <class T, class... U>
struct in_list<T, vkl_types::List<U...>> : std::bool_constant<(std::is_same_v<T, U> || ...)> {};

template <typename T>
constexpr HostLoopFn matmul_row() {
    if constexpr (in_list<T, lapack_types>::value)
        return bridged_small<small_matmul_loop<T>, matmul_loop<T>>;
    else
        return bridged<matmul_loop<T>>;
}

// The table macros instantiate a loop with its element type alone. These wrappers fix the
// remaining template argument of eigh_loop, eig_loop and qr_loop so that they fit that form.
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

// The rows of both kinds of loop, with their type numbers from the registry:
// the numeric loops run on their row's type only, the LAPACK loops also
// name its real and complex companions.
template <class L>
struct NumericRows;
template <class... T>
struct NumericRows<vkl_types::List<T...>> {
    static constexpr int count = int(sizeof...(T));
    static constexpr int type[] = {vkl_types::type_num<T>...};
    static inline HostLoopFn matmul[] = {matmul_row<T>()...};
    static inline HostLoopFn vecdot[] = {bridged<vecdot_loop<T>>...};
    static inline HostLoopFn outer[] = {bridged<outer_loop<T>>...};
    static inline HostLoopFn cross[] = {bridged<cross_loop<T>>...};
    static inline HostLoopFn diagonal[] = {bridged<diagonal_loop<T>>...};
    static inline HostLoopFn trace[] = {bridged<trace_loop<T>>...};
    static inline HostLoopFn identity[] = {bridged<identity_loop<T>>...};
};
using numeric = NumericRows<numeric_types>;

template <class L>
struct LapackRows;
template <class... T>
struct LapackRows<vkl_types::List<T...>> {
    static constexpr int count = int(sizeof...(T));
    static constexpr int type[] = {vkl_types::type_num<T>...};
    static constexpr int real[] = {vkl_types::type_num<real_t<T>>...};
    static constexpr int complex[] = {vkl_types::type_num<std::complex<real_t<T>>>...};
    static inline HostLoopFn solve[] = {bridged_small<small_solve_loop<T>, solve_loop<T>>...};
    static inline HostLoopFn inv[] = {bridged_small<small_inv_loop<T>, inv_loop<T>>...};
    static inline HostLoopFn det[] = {bridged_small<small_det_loop<T>, det_loop<T>>...};
    static inline HostLoopFn slogdet[] = {bridged_small<small_slogdet_loop<T>, slogdet_loop<T>>...};
    static inline HostLoopFn cholesky[] = {
        bridged_small<small_cholesky_loop<T>, cholesky_loop<T>>...};
    static inline HostLoopFn eigh[] = {bridged<eigh_vectors<T>>...};
    static inline HostLoopFn eigvalsh[] = {bridged<eigh_values<T>>...};
    static inline HostLoopFn eig[] = {bridged<eig_vectors<T>>...};
    static inline HostLoopFn eigvals[] = {bridged<eig_values<T>>...};
    static inline HostLoopFn svd[] = {bridged<svd_loop<T>>...};
    static inline HostLoopFn svdvals[] = {bridged<svdvals_loop<T>>...};
    static inline HostLoopFn pinv[] = {bridged<pinv_loop<T>>...};
    static inline HostLoopFn matrix_rank[] = {bridged<matrix_rank_loop<T>>...};
    static inline HostLoopFn qr_reduced[] = {bridged<qr_reduced<T>>...};
    static inline HostLoopFn qr_complete[] = {bridged<qr_complete<T>>...};
    static inline HostLoopFn qr_r[] = {bridged<qr_r<T>>...};
    static inline HostLoopFn lstsq[] = {bridged<lstsq_loop<T>>...};
    static inline HostLoopFn vector_norm[] = {bridged<vector_norm_loop<T>>...};
    static inline HostLoopFn matrix_norm[] = {bridged<matrix_norm_loop<T>>...};
};
using lapack = LapackRows<lapack_types>;

// Stacks of matrices smaller than this on both sides stay on one thread
// when they call the library: each matrix is one short BLAS/LAPACK call, and
// concurrent short calls into OpenBLAS do not scale (on 2 cores, 100,000
// solves took 2.8 times as long on two threads as on one at 4x4 and 1.3
// times at 8x8; from 16x16 on two threads gained).
constexpr vkl_intp SPLIT_MIN_ORDER = 16;

// Below this many elements in each operand's matrices OpenBLAS runs one thread
// whatever its count (its smallest threaded sizes: a gemv of 9216 elements, a
// getrf of 10000, a gemm of 262144 multiply-adds, whose largest operand then
// has 4096 elements or more).
constexpr vkl_intp BLAS_THREADS_MIN_ELEMENTS = 4096;

// Whether some operand's matrices reach BLAS_THREADS_MIN_ELEMENTS.
bool blas_sized(const VklUFuncObject *ufunc, const vkl_intp *sizes) {
    if (ufunc->operand_core_counts == nullptr || ufunc->operand_core_names == nullptr) return false;
    int at = 0;
    for (int op = 0; op < ufunc->nargs; ++op) {
        vkl_intp elements = 1;
        for (int d = 0; d < ufunc->operand_core_counts[op]; ++d, ++at) {
            const vkl_intp size = sizes[ufunc->operand_core_names[at]];
            if (size < 0) continue;  // an output's, not resolved yet
            // Saturating: both factors are below the bound, so no overflow.
            elements = size >= BLAS_THREADS_MIN_ELEMENTS
                           ? BLAS_THREADS_MIN_ELEMENTS
                           : std::min(elements * size, BLAS_THREADS_MIN_ELEMENTS);
        }
        if (elements >= BLAS_THREADS_MIN_ELEMENTS) return true;
    }
    return false;
}

// The hook of every function that calls BLAS/LAPACK: with k >= 0, core
// dimension k is min of dimensions 0 and 1 (the k of svd, qr and lstsq);
// then small matrices keep the call on one thread.
// Big ones start OpenBLAS's deferred threads first.
template <int k>
int library_hook(VklUFuncObject *ufunc, vkl_intp *sizes) {
    if constexpr (k >= 0) {
        const vkl_intp want = std::min(sizes[0], sizes[1]);
        if (sizes[k] == -1) {
            sizes[k] = want;
        } else if (sizes[k] != want) {
            PyErr_Format(PyExc_ValueError,
                         "an output has %zd entries where min(%zd, %zd) = %zd are needed", sizes[k],
                         sizes[0], sizes[1], want);
            return -1;
        }
    }
    if (ensure_blas() < 0) return -1;
    if (blas_sized(ufunc, sizes)) start_deferred_blas_threads();
    // The first operand's matrix dimensions are core dimensions 0 and 1.
    const int names = std::min(ufunc->core_name_count, 2);
    for (int n = 0; n < names; ++n)
        if (sizes[n] >= SPLIT_MIN_ORDER) return 0;
    return VKL_CORE_DIMS_ONE_THREAD;
}

// The hook of the functions with small kernels (stacked_small.cpp): a call
// whose matrices they take in every type calls no library, so the core may
// divide its stack over threads like any loop; results do not depend on the
// division, as every matrix goes through the same code.  Core dimensions
// 0 .. count-1 are the ones the kernels bound (the order; matmul's m, n and
// p), by `most`.
template <int count, int most>
int small_hook(VklUFuncObject *ufunc, vkl_intp *sizes) {
    bool small = true;
    for (int n = 0; n < count; ++n) small = small && sizes[n] >= 1 && sizes[n] <= most;
    return small ? 0 : library_hook<-1>(ufunc, sizes);
}

// Operand codes of a pattern: T the row's type, R its real type, C its
// complex type, I int32 (status, always last), L int64.
struct Def {
    const char *name;
    const char *signature;
    int nin;
    const char *pattern;
    const HostLoopFn *loops;  // lapack::count rows, or numeric::count when numeric
    bool numeric;
    void *data;
    CoreDimsHookFn hook;
    // For LinAlgError: the public function, and what a positive status of
    // one matrix means ("%d" is replaced by the status); null: no status.
    const char *func;
    const char *failure;
};

constexpr CoreDimsHookFn LIBRARY = library_hook<-1>;
constexpr CoreDimsHookFn SMALL_SQUARE = small_hook<1, SMALL_ORDER>;
constexpr CoreDimsHookFn SMALL_MATMUL = small_hook<3, small::SMALL_PRODUCT_SPLIT>;
constexpr const char *SINGULAR = "is singular";
constexpr const char *CONVERGE = "did not converge";

// Non-null data selects the upper Cholesky factor and full svd.
int selected = 1;
// The definitions below index this array with the NORM_ constants themselves, so each constant
// must stand at the position equal to its own value. Loops receive the address of an element,
// which must stay valid as long as the ufuncs do.
int norm_orders[NORM_ORDER_COUNT] = {NORM_FRO, NORM_NUC,       NORM_TWO, NORM_MINUS_TWO,
                                     NORM_ONE, NORM_MINUS_ONE, NORM_INF, NORM_MINUS_INF};

const Def defs[] = {
    {"matmul", "(m?,n),(n,p?)->(m?,p?)", 2, "TTT", numeric::matmul, true, nullptr, SMALL_MATMUL,
     nullptr, nullptr},
    {"vecdot", "(n),(n)->()", 2, "TTT", numeric::vecdot, true, nullptr, nullptr, nullptr, nullptr},
    {"outer", "(m),(n)->(m,n)", 2, "TTT", numeric::outer, true, nullptr, nullptr, nullptr, nullptr},
    {"cross", "(3),(3)->(3)", 2, "TTT", numeric::cross, true, nullptr, nullptr, nullptr, nullptr},
    {"diagonal", "(m,n),()->(k)", 2, "TLT", numeric::diagonal, true, nullptr, nullptr, nullptr,
     nullptr},
    {"trace", "(m,n),()->()", 2, "TLT", numeric::trace, true, nullptr, nullptr, nullptr, nullptr},
    {"identity", "(m,n)->(m,n)", 1, "TT", numeric::identity, true, nullptr, nullptr, nullptr,
     nullptr},
    {"solve", "(m,m),(m,k)->(m,k),()", 2, "TTTI", lapack::solve, false, nullptr, SMALL_SQUARE,
     "solve", SINGULAR},
    {"inv", "(m,m)->(m,m),()", 1, "TTI", lapack::inv, false, nullptr, SMALL_SQUARE, "inv",
     SINGULAR},
    {"det", "(m,m)->()", 1, "TT", lapack::det, false, nullptr, SMALL_SQUARE, nullptr, nullptr},
    {"slogdet", "(m,m)->(),()", 1, "TTR", lapack::slogdet, false, nullptr, SMALL_SQUARE, nullptr,
     nullptr},
    {"cholesky_lower", "(m,m)->(m,m),()", 1, "TTI", lapack::cholesky, false, nullptr, SMALL_SQUARE,
     "cholesky", "is not positive definite"},
    {"cholesky_upper", "(m,m)->(m,m),()", 1, "TTI", lapack::cholesky, false, &selected,
     SMALL_SQUARE, "cholesky", "is not positive definite"},
    {"eigh", "(m,m)->(m),(m,m),()", 1, "TRTI", lapack::eigh, false, nullptr, LIBRARY, "eigh",
     CONVERGE},
    {"eigvalsh", "(m,m)->(m),()", 1, "TRI", lapack::eigvalsh, false, nullptr, LIBRARY, "eigvalsh",
     CONVERGE},
    {"eig", "(m,m)->(m),(m,m),()", 1, "TCCI", lapack::eig, false, nullptr, LIBRARY, "eig",
     CONVERGE},
    {"eigvals", "(m,m)->(m),()", 1, "TCI", lapack::eigvals, false, nullptr, LIBRARY, "eigvals",
     CONVERGE},
    {"svd_reduced", "(m,n)->(m,k),(k),(k,n),()", 1, "TTRTI", lapack::svd, false, nullptr,
     library_hook<2>, "svd", CONVERGE},
    {"svd_full", "(m,n)->(m,m),(k),(n,n),()", 1, "TTRTI", lapack::svd, false, &selected,
     library_hook<2>, "svd", CONVERGE},
    {"svdvals", "(m,n)->(k),()", 1, "TRI", lapack::svdvals, false, nullptr, library_hook<2>,
     "svdvals", CONVERGE},
    {"pinv", "(m,n),()->(n,m),()", 2, "TRTI", lapack::pinv, false, nullptr, LIBRARY, "pinv",
     CONVERGE},
    {"matrix_rank", "(m,n),()->(),()", 2, "TRLI", lapack::matrix_rank, false, nullptr, LIBRARY,
     "matrix_rank", CONVERGE},
    {"qr_reduced", "(m,n)->(m,k),(k,n),()", 1, "TTTI", lapack::qr_reduced, false, nullptr,
     library_hook<2>, "qr", "could not be factored"},
    {"qr_complete", "(m,n)->(m,m),(m,n),()", 1, "TTTI", lapack::qr_complete, false, nullptr,
     LIBRARY, "qr", "could not be factored"},
    {"qr_r", "(m,n)->(k,n),()", 1, "TTI", lapack::qr_r, false, nullptr, library_hook<2>, "qr",
     "could not be factored"},
    {"lstsq", "(m,n),(m,p),()->(n,p),(p),(),(k),()", 3, "TTRTRLRI", lapack::lstsq, false, nullptr,
     library_hook<3>, "lstsq",
     "did not converge in its singular value decomposition (%d off-diagonal elements of an "
     "intermediate bidiagonal form did not reach zero; LAPACK gelsd info=%d)"},
    {"vector_norm", "(n),()->()", 2, "TRR", lapack::vector_norm, false, nullptr, nullptr, nullptr,
     nullptr},
    {"matrix_norm_fro", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false,
     &norm_orders[NORM_FRO], LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_nuc", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false,
     &norm_orders[NORM_NUC], LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_2", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false, &norm_orders[NORM_TWO],
     LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_m2", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false,
     &norm_orders[NORM_MINUS_TWO], LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_1", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false, &norm_orders[NORM_ONE],
     LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_m1", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false,
     &norm_orders[NORM_MINUS_ONE], LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_inf", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false,
     &norm_orders[NORM_INF], LIBRARY, "matrix_norm", CONVERGE},
    {"matrix_norm_minf", "(m,n)->(),()", 1, "TRI", lapack::matrix_norm, false,
     &norm_orders[NORM_MINUS_INF], LIBRARY, "matrix_norm", CONVERGE},
};
constexpr int DEF_COUNT = int(sizeof defs / sizeof defs[0]);
constexpr int MAX_OPERANDS = 8;
constexpr int MAX_ROWS = numeric::count > lapack::count ? numeric::count : lapack::count;

// The tables the core keeps pointers to, for the life of the process.
struct Tables {
    HostLoopFn funcs[MAX_ROWS];
    void *data[MAX_ROWS];
    // Packed by the ufunc's actual operand count, not by MAX_OPERANDS, so shorter patterns leave
    // the tail unused.
    char types[MAX_ROWS * MAX_OPERANDS];
};
// One set per definition, at the same index. Static storage keeps the addresses given to the core
// valid after _stacked_exec returns.
Tables tables[DEF_COUNT];

// T has no case of its own: it takes the default branch, as would any letter not listed.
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
    const int rows = def.numeric ? numeric::count : lapack::count;
    for (int r = 0; r < rows; ++r) {
        int type, real, cplx;
        if (def.numeric) {
            type = real = cplx = numeric::type[r];
        } else {
            type = lapack::type[r];
            real = lapack::real[r];
            cplx = lapack::complex[r];
        }
        t.funcs[r] = def.loops[r];
        t.data[r] = def.data;
        for (int k = 0; k < nargs; ++k)
            t.types[r * nargs + k] = char(operand_type(def.pattern[k], type, real, cplx));
    }
    return rows;
}

// The module's state: its ufuncs, in the order of defs, and LinAlgError.
struct StackedState {
    PyObject *ufuncs[DEF_COUNT];
    PyObject *linalg_error;
};

StackedState *state_of(PyObject *module) {
    return static_cast<StackedState *>(PyModule_GetState(module));
}

// The C-order index of the first non-zero int32 element of `a` (-1: none)
// and its value.
vkl_intp first_failure(const VklArrayObject *a, std::int32_t *value) {
    vkl_intp count = 1;
    for (int d = 0; d < a->nd; ++d) count *= a->dimensions[d];
    std::vector<vkl_intp> at(std::size_t(a->nd), 0);
    const char *p = a->data;
    for (vkl_intp flat = 0; flat < count; ++flat) {
        const std::int32_t v = vkl_host::load<std::int32_t>(p);
        if (v != 0) {
            *value = v;
            return flat;
        }
        // Advance the last axis, carrying into the ones before it.
        for (int d = a->nd - 1; d >= 0; --d) {
            p += a->strides[d];
            if (++at[std::size_t(d)] < a->dimensions[d]) break;
            p -= a->strides[d] * a->dimensions[d];
            at[std::size_t(d)] = 0;
        }
    }
    return -1;
}

// Raises LinAlgError for the first failing matrix of `status`; 0 when none
// failed.
int raise_failure(const StackedState &st, const Def &def, const VklArrayObject *status) {
    std::int32_t value = 0;
    vkl_intp flat = first_failure(status, &value);
    if (flat < 0) return 0;
    std::string failure;
    if (value != STATUS_NONFINITE) {
        failure = def.failure;
        const std::string number = std::to_string(value);
        for (std::size_t at; (at = failure.find("%d")) != std::string::npos;)
            failure.replace(at, 2, number);
    }
    Ref message;
    if (status->nd == 0) {
        message = Ref::steal(
            value == STATUS_NONFINITE
                ? PyUnicode_FromFormat("%s: the input must not contain infinity or NaN", def.func)
                : PyUnicode_FromFormat("%s: the matrix %s", def.func, failure.c_str()));
    } else {
        Ref where = Ref::steal(PyTuple_New(status->nd));
        if (!where) return -1;
        for (int d = status->nd - 1; d >= 0; --d) {
            PyObject *i = PyLong_FromSsize_t(flat % status->dimensions[d]);
            if (i == nullptr) return -1;
            PyTuple_SET_ITEM(where.get(), d, i);
            flat /= status->dimensions[d];
        }
        PyObject *shown = status->nd == 1 ? PyTuple_GET_ITEM(where.get(), 0) : where.get();
        message = Ref::steal(
            value == STATUS_NONFINITE
                ? PyUnicode_FromFormat("%s: matrix %R of the stack holds infinity or NaN; the "
                                       "input must not contain infinity or NaN",
                                       def.func, shown)
                : PyUnicode_FromFormat("%s: matrix %R of the stack %s", def.func, shown,
                                       failure.c_str()));
    }
    if (message) PyErr_SetObject(st.linalg_error, message.get());
    return -1;
}

// The row of defs whose ufunc is `ufunc`; -1 with TypeError naming `what`.
int def_index(const StackedState &st, PyObject *ufunc, const char *what) {
    for (int i = 0; i < DEF_COUNT; ++i)
        if (st.ufuncs[i] == ufunc) return i;
    PyErr_Format(PyExc_TypeError, "%s() needs a ufunc of this module", what);
    return -1;
}

// run(ufunc, *args, **kwargs): the call, its status output checked and
// dropped.
PyObject *stacked_run(PyObject *module, PyObject *const *args, Py_ssize_t nargs,
                      PyObject *kwnames) {
    const StackedState &st = *state_of(module);
    const int index = nargs < 1 ? def_index(st, nullptr, "run") : def_index(st, args[0], "run");
    if (index < 0) return nullptr;
    const Def &def = defs[index];
    Ref result =
        Ref::steal(PyObject_Vectorcall(args[0], args + 1, std::size_t(nargs - 1), kwnames));
    if (!result || def.failure == nullptr) return result.release();
    const Py_ssize_t n = PyTuple_GET_SIZE(result.get());
    PyObject *status = PyTuple_GET_ITEM(result.get(), n - 1);
    if (raise_failure(st, def, reinterpret_cast<const VklArrayObject *>(status)) < 0)
        return nullptr;
    if (n == 2) return Py_NewRef(PyTuple_GET_ITEM(result.get(), 0));
    return PyTuple_GetSlice(result.get(), 0, n - 1);
}

// check(ufunc, status): what run does with the status output of ufunc.
PyObject *stacked_check(PyObject *module, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 2) {
        PyErr_SetString(PyExc_TypeError, "check() takes a ufunc and its status output");
        return nullptr;
    }
    const StackedState &st = *state_of(module);
    const int index = def_index(st, args[0], "check");
    if (index < 0) return nullptr;
    const Def &def = defs[index];
    const VklArrayObject *status = reinterpret_cast<const VklArrayObject *>(args[1]);
    if (def.failure == nullptr || !PyObject_TypeCheck(args[1], vkl_host::array_type(PyArray_API)) ||
        status->descr->type_num != VKL_INT) {
        PyErr_Format(PyExc_TypeError, "check(): %s has no int32 status output like this", def.name);
        return nullptr;
    }
    if (raise_failure(st, def, status) < 0) return nullptr;
    Py_RETURN_NONE;
}

PyObject *blas_threads(PyObject *, PyObject *) {
    if (ensure_blas() < 0) return nullptr;
    const int deferred = deferred_blas_threads();
    return PyLong_FromLong(deferred != 0 ? deferred : VKL_LAPACK(openblas_get_num_threads)());
}

PyMethodDef stacked_methods[] = {
    {"run", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(stacked_run)),
     METH_FASTCALL | METH_KEYWORDS,
     PyDoc_STR("run(ufunc, *args, **kwargs)\n--\n\nCall one of this module's ufuncs; "
               "raise LinAlgError for the\nfirst matrix whose status is not 0, and return "
               "the other outputs.")},
    {"check", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)()>(stacked_check)),
     METH_FASTCALL,
     PyDoc_STR("check(ufunc, status)\n--\n\nRaise LinAlgError as run does for a status "
               "output of ufunc.")},
    {"blas_threads", blas_threads, METH_NOARGS,
     PyDoc_STR("OpenBLAS's thread count for calls big enough for threads (a deferred\ncount "
               "before the first such call).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

// Fetches the core's run information table; 0, or -1 with an error set.
int import_run_info() {
    Ref host = Ref::steal(PyImport_ImportModule("vorkal._core._engine"));
    if (!host) return -1;
    Ref capsule = Ref::steal(PyObject_GetAttrString(host.get(), "_RUN_INFO"));
    if (!capsule) return -1;
    run_info =
        static_cast<const VklRunInfo *>(PyCapsule_GetPointer(capsule.get(), VKL_RUN_INFO_CAPSULE));
    return run_info != nullptr ? 0 : -1;
}

int _stacked_exec(PyObject *module) {
    if (module_guard.claim() < 0) return -1;
    if (import_host_array_table(stacked_binding) < 0 ||
        import_host_ufunc_table(stacked_binding) < 0 || import_run_info() < 0)
        return -1;
    StackedState &st = *state_of(module);
    Ref errors = Ref::steal(PyImport_ImportModule("vorkal.linalg._lapack"));
    if (!errors) return -1;
    st.linalg_error = PyObject_GetAttrString(errors.get(), "LinAlgError");
    if (st.linalg_error == nullptr) return -1;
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
        st.ufuncs[i] = Py_NewRef(ufunc.get());
    }
    return 0;
}

int _stacked_traverse(PyObject *module, visitproc visit, void *arg) {
    StackedState *st = state_of(module);
    if (st == nullptr) return 0;
    for (PyObject *u : st->ufuncs) Py_VISIT(u);
    Py_VISIT(st->linalg_error);
    return 0;
}

int _stacked_clear(PyObject *module) {
    StackedState *st = state_of(module);
    if (st == nullptr) return 0;
    for (PyObject *&u : st->ufuncs) Py_CLEAR(u);
    Py_CLEAR(st->linalg_error);
    return 0;
}

void _stacked_free(void *module) { _stacked_clear(static_cast<PyObject *>(module)); }

// Declares that the module runs without the global lock on free-threaded builds, which is why the
// BLAS counter has its own mutex. Subinterpreters are refused, in line with the process-wide
// state.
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
    sizeof(StackedState),
    stacked_methods,
    _stacked_slots,
    _stacked_traverse,
    _stacked_clear,
    _stacked_free,
};

}  // namespace

// Multi-phase initialization: this only hands over the definition, and the interpreter creates the
// module and then calls _stacked_exec through the exec slot.
PyMODINIT_FUNC PyInit__stacked(void) { return PyModuleDef_Init(&moduledef); }
