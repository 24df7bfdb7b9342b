// linalg/stacked_products.cpp: products and matrix element access: matmul
// (BLAS for floating types, a plain loop for integers), vecdot, outer,
// cross, diagonal, trace and the identity fill.
#include "stacked_loops.h"

#include <algorithm>
#include <cstdint>
#include <type_traits>

#include "stacked_common.h"

namespace vkl_stacked {

namespace {

// Integer arithmetic wraps (through the unsigned type: no overflow UB).
template <typename T>
inline T mul(T a, T b) noexcept {
    if constexpr (std::is_integral<T>::value)
        return T(typename std::make_unsigned<T>::type(a) * typename std::make_unsigned<T>::type(b));
    else
        return a * b;
}
template <typename T>
inline T add(T a, T b) noexcept {
    if constexpr (std::is_integral<T>::value)
        return T(typename std::make_unsigned<T>::type(a) + typename std::make_unsigned<T>::type(b));
    else
        return a + b;
}
template <typename T>
inline T sub(T a, T b) noexcept {
    if constexpr (std::is_integral<T>::value)
        return T(typename std::make_unsigned<T>::type(a) - typename std::make_unsigned<T>::type(b));
    else
        return a - b;
}

// Tested with if constexpr in matmul_loop, so the gemm calls are never instantiated for integer or
// bool elements.
template <typename T>
constexpr bool uses_blas = std::is_floating_point<T>::value || is_complex_v<T>;

// How BLAS can read a rows x cols operand in place: row-major (NoTrans) or
// transposed row-major (Trans), with its leading dimension.
struct Layout {
    // When false, trans and ld carry no meaning and the operand has to go through a packed copy
    // or, for the output, a scratch buffer.
    bool ok;
    CBLAS_TRANSPOSE trans;
    // Counted in elements, not bytes, between the starts of consecutive stored rows.
    int ld;
};

// Works from strides alone and touches no element. A 3 x 4 double matrix with rs = 32, cs = 8
// gives NoTrans with ld 4; the same shape with rs = 8, cs = 24 gives Trans with ld 3. Zero
// (broadcast) or negative strides along an axis longer than one are refused, since a leading
// dimension must be at least the length of a stored row.
template <typename T>
Layout blas_layout(const char *p, vkl_intp rs, vkl_intp cs, int rows, int cols) {
    constexpr vkl_intp e = vkl_intp(sizeof(T));
    constexpr vkl_intp most = std::numeric_limits<int>::max();
    // Complex elements need only the alignment of their real component.
    if (reinterpret_cast<std::uintptr_t>(p) % alignof(real_t<T>) != 0)
        return {false, CblasNoTrans, 0};
    // The stride of an axis of length one is never stepped along, so its value is ignored and, for
    // a single row, ld is made up from cols.
    if ((cols <= 1 || cs == e) && (rows <= 1 || (rs % e == 0 && rs / e >= cols && rs / e <= most)))
        return {true, CblasNoTrans, rows <= 1 ? std::max(1, cols) : int(rs / e)};
    // This also catches a single row with gaps: 1 x p doubles at cs = 16 fail the test above but
    // pass here as a p x 1 matrix with ld 2.
    if ((rows <= 1 || rs == e) && (cols <= 1 || (cs % e == 0 && cs / e >= rows && cs / e <= most)))
        return {true, CblasTrans, cols <= 1 ? std::max(1, rows) : int(cs / e)};
    return {false, CblasNoTrans, 0};
}

// Uses plain Trans, not ConjTrans, so complex elements are never conjugated by the swap.
inline CBLAS_TRANSPOSE flip(CBLAS_TRANSPOSE t) {
    return t == CblasNoTrans ? CblasTrans : CblasNoTrans;
}

// A contiguous row-major copy of an operand BLAS cannot read in place.
template <typename T>
const T *packed(Buffer<T> &buf, const char *p, vkl_intp rs, vkl_intp cs, int rows, int cols) {
    // The buffer belongs to the caller and is reused from one matrix to the next; the returned
    // pointer holds only until its next resize.
    buf.resize(static_cast<std::size_t>(rows) * std::size_t(cols));
    // Row-major rows x cols is column-major cols x rows.
    gather(buf.data(), std::max(1, cols), p, cs, rs, cols, rows);
    return buf.data();
}

}  // namespace

// (m?,n),(n,p?)->(m?,p?): the matrix product.
template <typename T>
void matmul_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), n = int(d[2]), p = int(d[3]);
    const vkl_intp *cs = s + 3;  // a (2), b (2), c (2)
    if constexpr (uses_blas<T>) {
        Buffer<T> abuf, bbuf, cbuf;
        for_each_row<3>(args, d, s, [&](char **ptr) {
            // An empty product has nothing to write. Past this and the next test m, n and p are
            // all at least 1, which the layouts and leading dimensions below rely on.
            if (m == 0 || p == 0) return;
            // A sum over no terms is zero, and the output must still be written.
            if (n == 0) {
                fill(ptr[2], cs[4], cs[5], m, p, T(0));
                return;
            }
            Layout la = blas_layout<T>(ptr[0], cs[0], cs[1], m, n);
            const T *a = reinterpret_cast<const T *>(ptr[0]);
            if (!la.ok) {
                a = packed(abuf, ptr[0], cs[0], cs[1], m, n);
                la = {true, CblasNoTrans, n};
            }
            Layout lb = blas_layout<T>(ptr[1], cs[2], cs[3], n, p);
            const T *b = reinterpret_cast<const T *>(ptr[1]);
            if (!lb.ok) {
                b = packed(bbuf, ptr[1], cs[2], cs[3], n, p);
                lb = {true, CblasNoTrans, p};
            }
            // Strides are the same for every matrix of the call but the pointers move, so the
            // alignment part of the layout is decided again for each one.
            const Layout lc = blas_layout<T>(ptr[2], cs[4], cs[5], m, p);
            T *c = reinterpret_cast<T *>(ptr[2]);
            if (lc.ok && lc.trans == CblasNoTrans) {
                vkl_lapack::gemm(la.trans, lb.trans, m, p, n, a, la.ld, b, lb.ld, c, lc.ld);
            } else if (lc.ok) {
                // c^T = b^T a^T, row-major.
                vkl_lapack::gemm(flip(lb.trans), flip(la.trans), p, m, n, b, lb.ld, a, la.ld, c,
                                 lc.ld);
            } else {
                // The product is built as a dense m x p row-major block with ld p, then spread
                // out. scatter expects column-major input, so it gets the block as p x m with the
                // two output strides swapped.
                cbuf.resize(static_cast<std::size_t>(m) * std::size_t(p));
                vkl_lapack::gemm(la.trans, lb.trans, m, p, n, a, la.ld, b, lb.ld, cbuf.data(), p);
                scatter(ptr[2], cs[5], cs[4], cbuf.data(), p, p, m);
            }
        });
    } else {
        for_each_row<3>(args, d, s, [&](char **ptr) {
            for (int i = 0; i < m; ++i)
                for (int j = 0; j < p; ++j) {
                    T acc = T(0);
                    for (int l = 0; l < n; ++l)
                        acc = add(acc, mul(load<T>(ptr[0] + i * cs[0] + l * cs[1]),
                                           load<T>(ptr[1] + l * cs[2] + j * cs[3])));
                    store<T>(ptr[2] + i * cs[4] + j * cs[5], acc);
                }
        });
    }
}

// (n),(n)->(): sum of conj(x1) * x2.
template <typename T>
void vecdot_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int n = int(d[1]);
    for_each_row<3>(args, d, s, [&](char **p) {
        T acc = T(0);
        // conj_of returns non-complex elements unchanged; n = 0 stores zero.
        for (int i = 0; i < n; ++i)
            acc = add(acc, mul(conj_of(load<T>(p[0] + i * s[3])), load<T>(p[1] + i * s[4])));
        store<T>(p[2], acc);
    });
}

// (m),(n)->(m,n): out[i, j] = x1[i] * x2[j].
template <typename T>
void outer_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), n = int(d[2]);
    for_each_row<3>(args, d, s, [&](char **p) {
        for (int i = 0; i < m; ++i) {
            const T x = load<T>(p[0] + i * s[3]);
            for (int j = 0; j < n; ++j)
                store<T>(p[2] + i * s[5] + j * s[6], mul(x, load<T>(p[1] + j * s[4])));
        }
    });
}

// (3),(3)->(3): the cross product.
template <typename T>
void cross_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    for_each_row<3>(args, d, s, [&](char **p) {
        // All six inputs are read before the first store, so an output that shares memory with an
        // input of the same row cannot disturb the later components.
        T a[3], b[3];
        for (int i = 0; i < 3; ++i) {
            a[i] = load<T>(p[0] + i * s[3]);
            b[i] = load<T>(p[1] + i * s[4]);
        }
        store<T>(p[2], sub(mul(a[1], b[2]), mul(a[2], b[1])));
        store<T>(p[2] + s[5], sub(mul(a[2], b[0]), mul(a[0], b[2])));
        store<T>(p[2] + 2 * s[5], sub(mul(a[0], b[1]), mul(a[1], b[0])));
    });
}

// The length of the diagonal at offset of an m x n matrix, and its first
// element's row and column; an offset far outside (INT64_MIN too, which has
// no negation) gives length 0.
struct DiagonalStart {
    vkl_intp row0, col0, len;
    DiagonalStart(std::int64_t offset, vkl_intp m, vkl_intp n)
        : row0(offset >= 0   ? 0
               : offset > -m ? -offset
                             : m),
          col0(offset >= 0 ? (offset < n ? offset : n) : 0),
          len(std::min(m - row0, n - col0)) {}
};

// (m,n),()->(k): the k elements of the diagonal at offset (an int64; > 0
// above the main diagonal); the caller sizes k, and places past the diagonal
// (a k too large for an offset) are zero.
template <typename T>
void diagonal_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const vkl_intp m = d[1], n = d[2], k = d[3];
    for_each_row<3>(args, d, s, [&](char **p) {
        const DiagonalStart at(load<std::int64_t>(p[1]), m, n);
        const char *first = p[0] + at.row0 * s[3] + at.col0 * s[4];
        for (vkl_intp i = 0; i < k; ++i)
            store<T>(p[2] + i * s[5], i < at.len ? load<T>(first + i * (s[3] + s[4])) : T(0));
    });
}

// (m,n),()->(): the sum along the diagonal at offset (an int64).
template <typename T>
void trace_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const vkl_intp m = d[1], n = d[2];
    for_each_row<3>(args, d, s, [&](char **p) {
        const DiagonalStart at(load<std::int64_t>(p[1]), m, n);
        T acc = T(0);
        const char *first = p[0] + at.row0 * s[3] + at.col0 * s[4];
        for (vkl_intp i = 0; i < at.len; ++i) acc = add(acc, load<T>(first + i * (s[3] + s[4])));
        store<T>(p[2], acc);
    });
}

// (m,n)->(m,n): the identity, whatever the input holds.
template <typename T>
void identity_loop(char **args, const vkl_intp *d, const vkl_intp *s, void *) {
    const int m = int(d[1]), n = int(d[2]);
    for_each_row<2>(args, d, s, [&](char **p) {
        for (int i = 0; i < m; ++i)
            for (int j = 0; j < n; ++j) store<T>(p[1] + i * s[4] + j * s[5], T(i == j ? 1 : 0));
    });
}

// Every numeric instance, for the tables of _stacked.cpp: the table this
// explicit instantiation returns holds their addresses, so each one is
// emitted here.
template <typename... T>
const HostLoopFn *instantiate(vkl_types::List<T...>) {
    static const HostLoopFn all[] = {&matmul_loop<T>...,  &vecdot_loop<T>...,   &outer_loop<T>...,
                                     &cross_loop<T>...,   &diagonal_loop<T>..., &trace_loop<T>...,
                                     &identity_loop<T>...};
    return all;
}
template const HostLoopFn *instantiate(numeric_types);

}  // namespace vkl_stacked
