// linalg/stacked_loops.h: the loops of vorkal.linalg._stacked (no Python
// inside; see stacked_common.h for their shape and status outputs).
//
// Floating loops exist for LAPACK's types (lapack_types); the products and
// element access loops for every numeric type of the registry
// (numeric_types).
#ifndef VKL_STACKED_LOOPS_H
#define VKL_STACKED_LOOPS_H

#include "vkl_host.h"
#include "vkl_types.h"

#include <complex>
#include <cstdint>
#include <type_traits>

namespace vkl_stacked {

using cfloat = std::complex<float>;
using cdouble = std::complex<double>;

#define VKL_STACKED_LOOP(name) \
    void name(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data)

// The rows of the numeric loops (products, element access): the registry's
// integer, real and complex types that kernels compute on natively, in row
// order (bool is not numeric here).
template <class T>
struct numeric_row
    : std::bool_constant<vkl_types::info_of<T>().kind != 'b' &&
                         vkl_types::info_of<T>().compute == vkl_types::Compute::native> {};
using numeric_types = vkl_types::types_where<numeric_row>;
// The rows of the LAPACK loops: LAPACK's four types.
using lapack_types = vkl_types::List<float, double, cfloat, cdouble>;

enum QrMode { QR_REDUCED = 0, QR_COMPLETE = 1, QR_R = 2 };

// Codes of matrix_norm's orders (its data points at one).
enum MatrixNormOrder {
    NORM_FRO = 0,
    NORM_NUC,
    NORM_TWO,
    NORM_MINUS_TWO,
    NORM_ONE,
    NORM_MINUS_ONE,
    NORM_INF,
    NORM_MINUS_INF,
    NORM_ORDER_COUNT
};

// stacked_products.cpp
template <typename T>
VKL_STACKED_LOOP(matmul_loop);
template <typename T>
VKL_STACKED_LOOP(vecdot_loop);
template <typename T>
VKL_STACKED_LOOP(outer_loop);
template <typename T>
VKL_STACKED_LOOP(cross_loop);
template <typename T>
VKL_STACKED_LOOP(diagonal_loop);
template <typename T>
VKL_STACKED_LOOP(trace_loop);
template <typename T>
VKL_STACKED_LOOP(identity_loop);

// stacked_solve.cpp
template <typename T>
VKL_STACKED_LOOP(solve_loop);
template <typename T>
VKL_STACKED_LOOP(inv_loop);
template <typename T>
VKL_STACKED_LOOP(det_loop);
template <typename T>
VKL_STACKED_LOOP(slogdet_loop);
template <typename T>
VKL_STACKED_LOOP(cholesky_loop);

// stacked_small.cpp: loops for small matrices that call no library
// (order 1 to 8; products: small_kernels.h's product_order_limit); each
// returns false, doing nothing, when the call's matrices are larger (or, but
// for products, of order 0).
#define VKL_SMALL_LOOP(name) \
    bool name(char **args, const vkl_intp *dimensions, const vkl_intp *steps, void *data) noexcept

template <typename T>
VKL_SMALL_LOOP(small_solve_loop);
template <typename T>
VKL_SMALL_LOOP(small_inv_loop);
template <typename T>
VKL_SMALL_LOOP(small_det_loop);
template <typename T>
VKL_SMALL_LOOP(small_slogdet_loop);
template <typename T>
VKL_SMALL_LOOP(small_cholesky_loop);
template <typename T>
VKL_SMALL_LOOP(small_matmul_loop);

// stacked_spectral.cpp
template <typename T, bool vectors>
VKL_STACKED_LOOP(eigh_loop);
template <typename T, bool vectors>
VKL_STACKED_LOOP(eig_loop);
template <typename T>
VKL_STACKED_LOOP(svd_loop);
template <typename T>
VKL_STACKED_LOOP(svdvals_loop);
template <typename T>
VKL_STACKED_LOOP(pinv_loop);
template <typename T>
VKL_STACKED_LOOP(matrix_rank_loop);

// stacked_qr.cpp
template <typename T, int mode>
VKL_STACKED_LOOP(qr_loop);
template <typename T>
VKL_STACKED_LOOP(lstsq_loop);

// stacked_norms.cpp
template <typename T>
VKL_STACKED_LOOP(vector_norm_loop);
template <typename T>
VKL_STACKED_LOOP(matrix_norm_loop);

}  // namespace vkl_stacked

#endif  // VKL_STACKED_LOOPS_H
