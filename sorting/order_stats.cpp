// sorting/order_stats.cpp: the values a sort would put at given positions of
// each lane, without moving the input (median and quantiles).
//
// Small lanes are copied and selected (introselect.h).  Large ones are read
// once: a sorted sample of the lane gives, for each cluster of wanted
// positions, two pivots that very likely bracket them; one branch-free pass
// counts the values below each window and gathers those inside it, and only
// the gathered values are selected (the same way, when still large).  When a
// window misses its positions or overflows (an unlucky sample, many equal
// values), the lane is selected whole: the sample decides the speed, never
// the result.  NaNs order last (float16 and bfloat16 compare as float).
#include "functions.h"
#include "introselect.h"
#include "order.h"

#include <cstdint>
#include <limits>
#include <memory>
#include <type_traits>
#include <vector>

namespace vkl_sorting {
namespace {

constexpr vkl_intp DIRECT_MAX = vkl_intp(1) << 15;
constexpr vkl_intp SAMPLE = vkl_intp(1) << 14;
constexpr vkl_intp SPREAD = 4 * 64;  // four standard deviations of a sample rank (at most 64)
constexpr int MAX_DEPTH = 3;

template <class T>
bool is_nan(T v) {
    if constexpr (vkl_types::is_real_floating_v<T>)
        return v != v;
    else
        return false;
}

template <class T>
T nan_or_max() {
    if constexpr (vkl_types::is_real_floating_v<T>)
        return std::numeric_limits<T>::quiet_NaN();
    else
        return std::numeric_limits<T>::max();
}

template <class T>
T lowest() {
    if constexpr (vkl_types::is_real_floating_v<T>)
        return -std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::lowest();
}

template <class T>
T highest() {
    if constexpr (vkl_types::is_real_floating_v<T>)
        return std::numeric_limits<T>::infinity();
    else
        return std::numeric_limits<T>::max();
}

// out[j] := the value at sorted position kth[j] of a[0..n), by copying; the
// number of NaNs.
template <class T>
vkl_intp select_copy(const T *a, vkl_intp n, const std::int64_t *kth, vkl_intp nk, T *out) {
    std::vector<T> buf(a, a + n);
    T *b = buf.data();
    vkl_intp m = n;
    if constexpr (vkl_types::is_real_floating_v<T>)
        m = std::partition(b, b + n, [](T x) { return x == x; }) - b;
    const vkl_intp inside = vkl_intp(std::lower_bound(kth, kth + nk, std::int64_t(m)) - kth);
    select_many(b, 0, m, kth, inside, [](T x, T y) { return x < y; });
    for (vkl_intp j = 0; j < nk; ++j) out[j] = b[kth[j]];
    return n - m;
}

// Values are read in blocks that stay in the cache while the windows take
// them: loops that vectorize count the values below and up to each window's
// ends and mark those inside one, and one loop without a branch on the data
// appends the marked values to a buffer.  The windows do not overlap, so a
// window's values are its own share of the buffer's sorted order.
constexpr vkl_intp BLOCK = 2048;
constexpr std::size_t GROUP = 8;  // windows per pass over the data

template <class T>
vkl_intp gather_block(const T *a, vkl_intp n, const T *lo, const T *hi, std::size_t nw,
                      vkl_intp *below, vkl_intp *upto, vkl_intp &nans, T *buf, vkl_intp fill) {
    // Marks as wide as the values, so that the comparisons vectorize.
    using M = std::conditional_t<
        sizeof(T) == 8, std::uint64_t,
        std::conditional_t<sizeof(T) == 4, std::uint32_t,
                           std::conditional_t<sizeof(T) == 2, std::uint16_t, std::uint8_t>>>;
    M mark[BLOCK] = {};
    if constexpr (vkl_types::is_real_floating_v<T>) {
        vkl_intp c = 0;
        for (vkl_intp i = 0; i < n; ++i) c += vkl_intp(a[i] != a[i]);
        nans += c;
    }
    // Two windows a loop where there are two: the marks stay in registers.
    std::size_t w = 0;
    for (; w + 2 <= nw; w += 2) {
        const T l0 = lo[w], h0 = hi[w], l1 = lo[w + 1], h1 = hi[w + 1];
        vkl_intp c0 = 0, u0 = 0, c1 = 0, u1 = 0;
        for (vkl_intp i = 0; i < n; ++i) {
            // NaN compares false: neither counted nor marked.
            const T v = a[i];
            const bool under0 = v < l0, upto0 = v <= h0, under1 = v < l1, upto1 = v <= h1;
            c0 += vkl_intp(under0);
            u0 += vkl_intp(upto0);
            c1 += vkl_intp(under1);
            u1 += vkl_intp(upto1);
            mark[i] |= M((!under0 & upto0) | (!under1 & upto1));
        }
        below[w] += c0, upto[w] += u0, below[w + 1] += c1, upto[w + 1] += u1;
    }
    for (; w < nw; ++w) {
        const T l = lo[w], h = hi[w];
        vkl_intp c = 0, u = 0;
        for (vkl_intp i = 0; i < n; ++i) {
            const bool under = a[i] < l, upto_h = a[i] <= h;
            c += vkl_intp(under);
            u += vkl_intp(upto_h);
            mark[i] |= M(!under & upto_h);
        }
        below[w] += c;
        upto[w] += u;
    }
    for (vkl_intp i = 0; i < n; ++i) {
        buf[fill] = a[i];
        fill += vkl_intp(mark[i]);
    }
    return fill;
}

struct Window {
    vkl_intp first, count;  // its positions: kth[first .. first + count)
};

// The same, reading a[] once (it may change under us: every index written
// stays checked); the number of NaNs.
template <class T>
vkl_intp select_values(const T *a, vkl_intp n, const std::int64_t *kth, vkl_intp nk, T *out,
                       int depth) {
    if (nk == 0 || n <= DIRECT_MAX || depth >= MAX_DEPTH) return select_copy(a, n, kth, nk, out);
    // A stratified sample at fixed positions: the result never depends on it.
    std::vector<T> sample;
    sample.reserve(std::size_t(SAMPLE));
    const vkl_intp step = n / SAMPLE;
    for (vkl_intp j = 0; j < SAMPLE; ++j) {
        const T v = a[j * step + (j * 2654435761u) % std::uint64_t(step)];
        if (!is_nan(v)) sample.push_back(v);
    }
    const vkl_intp ns = vkl_intp(sample.size());
    if (ns < SAMPLE / 2) return select_copy(a, n, kth, nk, out);
    std::sort(sample.begin(), sample.end());
    // The expected count of non-NaN values, and each position's sample rank.
    const double kept = double(n) * double(ns) / double(SAMPLE);
    std::vector<Window> windows;
    std::vector<T> lo, hi;
    vkl_intp prev_hi = -1;
    for (vkl_intp j = 0; j < nk; ++j) {
        const double rank = double(kth[j]) / kept * double(ns);
        // A position past the expected count (among NaNs) ranks past the
        // sample: both ends stay inside it.
        const vkl_intp r_lo = std::min(std::max<vkl_intp>(vkl_intp(rank) - SPREAD, 0), ns - 1);
        const vkl_intp r_hi = std::min<vkl_intp>(vkl_intp(rank) + 1 + SPREAD, ns - 1);
        if (!windows.empty() && r_lo <= prev_hi) {
            ++windows.back().count;
            prev_hi = std::max(prev_hi, r_hi);
            hi.back() = r_hi == ns - 1 ? highest<T>() : sample[std::size_t(r_hi)];
            continue;
        }
        windows.push_back({j, 1});
        lo.push_back(r_lo == 0 ? lowest<T>() : sample[std::size_t(r_lo)]);
        hi.push_back(r_hi == ns - 1 ? highest<T>() : sample[std::size_t(r_hi)]);
        prev_hi = r_hi;
    }
    const std::size_t nw = windows.size();
    vkl_intp nans = 0;
    for (std::size_t w0 = 0; w0 < nw; w0 += GROUP) {
        const std::size_t g = std::min(GROUP, nw - w0);
        // Twice the expected share of the windows, and some.
        vkl_intp cap = 4096;
        for (std::size_t w = w0; w < w0 + g; ++w) {
            const auto top = std::upper_bound(sample.begin(), sample.end(), hi[w]);
            const auto bottom = std::lower_bound(sample.begin(), sample.end(), lo[w]);
            cap += vkl_intp(2.0 * double(top - bottom) / double(ns) * double(n));
        }
        cap = std::min(cap, n);
        // Left uninitialized: only what is gathered is touched.
        const std::unique_ptr<T[]> buf(new T[std::size_t(cap)]);
        vkl_intp below[GROUP] = {}, upto[GROUP] = {}, group_nans = 0, got = 0;
        for (vkl_intp i = 0; i < n; i += BLOCK) {
            const vkl_intp len = std::min(BLOCK, n - i);
            if (cap - got < len) return select_copy(a, n, kth, nk, out);  // overflow
            got = gather_block(a + i, len, &lo[w0], &hi[w0], g, below, upto, group_nans, buf.get(),
                               got);
        }
        if (w0 == 0) nans = group_nans;
        const vkl_intp m = n - nans;
        // Each wanted position within the buffer's sorted order; a position
        // outside its window (or counts that disagree, the input having
        // changed) falls back to selecting the whole lane.
        std::vector<std::int64_t> local;
        std::vector<vkl_intp> slot;
        vkl_intp offset = 0;
        for (std::size_t w = w0; w < w0 + g; ++w) {
            const Window &win = windows[w];
            const vkl_intp fill = upto[w - w0] - below[w - w0];
            for (vkl_intp j = win.first; j < win.first + win.count; ++j) {
                const std::int64_t k = kth[j];
                if (k >= m) {
                    out[j] = nan_or_max<T>();
                    continue;
                }
                if (k < below[w - w0] || k >= below[w - w0] + fill)
                    return select_copy(a, n, kth, nk, out);
                local.push_back(offset + (k - below[w - w0]));
                slot.push_back(j);
            }
            offset += fill;
        }
        if (offset != got) return select_copy(a, n, kth, nk, out);
        std::vector<T> vals(local.size());
        select_values(buf.get(), got, local.data(), vkl_intp(local.size()), vals.data(), depth + 1);
        for (std::size_t i = 0; i < slot.size(); ++i) out[slot[i]] = vals[i];
    }
    return nans;
}

bool shaped(const VklArrayObject *a, vkl_intp rows, vkl_intp cols, int type_num) {
    return a->nd == 2 && a->dimensions[0] == rows && a->dimensions[1] == cols &&
           a->descr->type_num == type_num;
}

}  // namespace

PyObject *order_statistics(PyObject *, PyObject *args) {
    PyObject *xo, *ko, *outo, *nano;
    if (!PyArg_ParseTuple(args, "OOOO:order_statistics", &xo, &ko, &outo, &nano)) return nullptr;
    VklArrayObject *x = array_arg(xo, "x", false), *k = array_arg(ko, "kth", false);
    VklArrayObject *out = array_arg(outo, "out", true);
    if (x == nullptr || k == nullptr || out == nullptr) return nullptr;
    if (x->nd != 2) {
        PyErr_SetString(PyExc_ValueError, "x must be 2-d: lanes of values");
        return nullptr;
    }
    const vkl_intp lanes = x->dimensions[0], n = x->dimensions[1];
    if (k->descr->type_num != VKL_INTP || k->nd != 1 ||
        (k->dimensions[0] > 1 && k->strides[0] != vkl_intp(sizeof(std::int64_t)))) {
        PyErr_SetString(PyExc_TypeError, "kth must be a contiguous 1-d int64 array");
        return nullptr;
    }
    const vkl_intp nk = k->dimensions[0];
    const auto *kth = reinterpret_cast<const std::int64_t *>(k->data);
    for (vkl_intp j = 0; j < nk; ++j)
        if (kth[j] < 0 || kth[j] >= n || (j > 0 && kth[j] <= kth[j - 1])) {
            PyErr_SetString(PyExc_ValueError, "kth must be ascending positions within the lanes");
            return nullptr;
        }
    if (!shaped(out, lanes, nk, x->descr->type_num)) {
        PyErr_SetString(PyExc_ValueError, "out must have x's dtype and shape (lanes, len(kth))");
        return nullptr;
    }
    VklArrayObject *nans = nullptr;
    if (nano != Py_None) {
        nans = array_arg(nano, "nans", true);
        if (nans == nullptr) return nullptr;
        if (nans->nd != 1 || nans->dimensions[0] != lanes || nans->descr->type_num != VKL_INTP) {
            PyErr_SetString(PyExc_ValueError, "nans must be an int64 array of one value per lane");
            return nullptr;
        }
    }
    bool ok = true;
    Py_BEGIN_ALLOW_THREADS;
    ok = vkl_types::dispatch<vkl_types::kernel_types<'i', 'u', 'f'>>(
        x->descr->type_num, [&](auto zero) {
            using T = decltype(zero);
            const bool direct = x->strides[1] == vkl_intp(sizeof(T)) &&
                                reinterpret_cast<std::uintptr_t>(x->data) % alignof(T) == 0 &&
                                x->strides[0] % vkl_intp(alignof(T)) == 0;
            std::vector<T> lane(direct ? 0 : std::size_t(n));
            std::vector<T> vals(static_cast<std::size_t>(nk));
            for (vkl_intp r = 0; r < lanes; ++r) {
                const char *p = x->data + r * x->strides[0];
                const T *values = reinterpret_cast<const T *>(p);
                if (!direct) {
                    for (vkl_intp i = 0; i < n; ++i)
                        lane[std::size_t(i)] = load<T>(p + i * x->strides[1]);
                    values = lane.data();
                }
                const std::int64_t c = select_values(values, n, kth, nk, vals.data(), 0);
                for (vkl_intp j = 0; j < nk; ++j)
                    put(out->data + r * out->strides[0] + j * out->strides[1],
                        vals[std::size_t(j)]);
                if (nans != nullptr) put(nans->data + r * nans->strides[0], c);
            }
        });
    Py_END_ALLOW_THREADS;
    if (!ok) {
        PyErr_Format(PyExc_TypeError, "no order statistics for arrays of type number %d",
                     x->descr->type_num);
        return nullptr;
    }
    Py_RETURN_NONE;
}

}  // namespace vkl_sorting
