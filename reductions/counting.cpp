// reductions/counting.cpp: the counting loops of bincount and histogram.
//
// The Python layer hands contiguous 1-d arrays; every bin index is checked
// against the table's length here, whatever the input holds (it may change
// under us).  bincount reads its input once, growing its table as larger
// values come.  Histogram counts between searched edges go to four
// interleaved tables when the bins are few, so that runs of one bin do not
// serialize on one counter; weights are added in input order, so results
// depend on nothing but the input.  Integer data is compared with the
// float64 edges exactly, never through a rounded conversion.
#include "array_args.h"
#include "counting.h"
#include "kernel_support.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace vkl_reductions {
namespace {

constexpr vkl_intp TABLES = 4;
constexpr vkl_intp TABLED_MAX = vkl_intp(1) << 16;

bool contiguous_1d(const VklArrayObject *a, int type_num) {
    return a->descr->type_num == type_num && a->nd == 1 &&
           (a->dimensions[0] <= 1 || a->strides[0] == a->descr->elsize);
}

VklArrayObject *vector_arg(PyObject *o, const char *what, int type_num, bool writeable) {
    VklArrayObject *a = array_arg(o, what, writeable);
    if (a != nullptr && !contiguous_1d(a, type_num)) {
        PyErr_Format(PyExc_TypeError, "%s must be a contiguous 1-d array of type number %d", what,
                     type_num);
        return nullptr;
    }
    return a;
}

// Adds one to bins[index(i)] for i < n (index < 0: not counted); false when
// an index is past the table.
template <class Index>
bool count_into(std::int64_t *bins, vkl_intp nbins, vkl_intp n, const Index &index) {
    if (nbins > TABLED_MAX || n < 4 * nbins) {
        for (vkl_intp i = 0; i < n; ++i) {
            const std::int64_t b = index(i);
            if (b < 0) continue;
            if (b >= nbins) return false;
            ++bins[b];
        }
        return true;
    }
    std::vector<std::int64_t> t(std::size_t(TABLES * nbins));
    std::int64_t *t0 = t.data(), *t1 = t0 + nbins, *t2 = t1 + nbins, *t3 = t2 + nbins;
    bool ok = true;
    const auto one = [&](std::int64_t *tab, vkl_intp i) {
        const std::int64_t b = index(i);
        if (b < 0) return;
        if (b >= nbins) {
            ok = false;
            return;
        }
        ++tab[b];
    };
    vkl_intp i = 0;
    for (; i + 4 <= n && ok; i += 4) {
        one(t0, i), one(t1, i + 1), one(t2, i + 2), one(t3, i + 3);
    }
    for (; i < n; ++i) one(t0, i);
    for (vkl_intp b = 0; b < nbins; ++b) bins[b] += t0[b] + t1[b] + t2[b] + t3[b];
    return ok;
}

template <class Index>
bool weigh_into(double *bins, vkl_intp nbins, vkl_intp n, const double *w, const Index &index) {
    for (vkl_intp i = 0; i < n; ++i) {
        const std::int64_t b = index(i);
        if (b < 0) continue;
        if (b >= nbins) return false;
        bins[b] += w[i];
    }
    return true;
}

// Exact order between a value of type T and a float64 edge (never NaN).
template <class T>
struct Compare {
    static bool lt(T x, double e) { return double(x) < e; }
    static bool le(T x, double e) { return double(x) <= e; }
    static bool nan(T x) { return x != x; }
};
template <>
struct Compare<std::int64_t> {
    static constexpr double TOP = 9223372036854775808.0;  // 2**63
    static bool lt(std::int64_t x, double e) {
        const double c = std::ceil(e);  // x < e iff x < ceil(e)
        if (c >= TOP) return true;
        if (c < -TOP) return false;
        return x < std::int64_t(c);
    }
    static bool le(std::int64_t x, double e) {
        const double f = std::floor(e);  // x <= e iff x <= floor(e)
        if (f >= TOP) return true;
        if (f < -TOP) return false;
        return x <= std::int64_t(f);
    }
    static bool nan(std::int64_t) { return false; }
};
template <>
struct Compare<std::uint64_t> {
    static constexpr double TOP = 18446744073709551616.0;  // 2**64
    static bool lt(std::uint64_t x, double e) {
        const double c = std::ceil(e);
        if (c >= TOP) return true;
        if (c <= 0) return false;
        return x < std::uint64_t(c);
    }
    static bool le(std::uint64_t x, double e) {
        const double f = std::floor(e);
        if (f >= TOP) return true;
        if (f < 0) return false;
        return x <= std::uint64_t(f);
    }
    static bool nan(std::uint64_t) { return false; }
};

// The bin of x among the ascending edges e[0..nb], or -1 outside them; the
// last bin holds its upper edge.  `uniform`: a first guess from the equal
// widths, corrected against the edges themselves.
template <class T>
std::int64_t bin_of(T x, const double *e, vkl_intp nb, bool uniform, double scale) {
    using C = Compare<T>;
    if (C::nan(x) || C::lt(x, e[0]) || !C::le(x, e[nb])) return -1;
    vkl_intp b;
    if (uniform) {
        // The guess is off by at most one bin but for ranges so small
        // against the values that the edges round; then the search decides.
        const double g = (double(x) - e[0]) * scale;
        b = g >= double(nb) ? nb - 1 : vkl_intp(g > 0 ? g : 0);
        b -= vkl_intp(C::lt(x, e[b]));
        b = b < 0 ? 0 : b;
        b += vkl_intp(b + 1 < nb && !C::lt(x, e[b + 1]));
        if (!C::lt(x, e[b]) && (b + 1 == nb || C::lt(x, e[b + 1]))) return b;
    }
    // The first edge above x, less one.
    vkl_intp lo = 0, hi = nb + 1;
    while (lo < hi) {
        const vkl_intp mid = lo + (hi - lo) / 2;
        if (C::lt(x, e[mid]))
            hi = mid;
        else
            lo = mid + 1;
    }
    return std::min<vkl_intp>(lo - 1, nb - 1);
}

// The counts of floating data between equally spaced edges: the bin from
// the spacing, checked against the edges themselves only when the position
// lies so near a bin's end that the roundings of the edges and of the
// position could disagree (`tol`, in bins; everywhere when the edges are
// large against their spacing).
template <class T>
void uniform_counts(const T *x, vkl_intp n, const double *e, vkl_intp nb, double scale,
                    std::int64_t *counts) {
    const double first = e[0], last = e[nb];
    const double eps = std::numeric_limits<double>::epsilon();
    double tol = 16 * eps * (std::max(std::fabs(first), std::fabs(last)) * scale + double(nb));
    if (!(tol < 0.25)) tol = 1;
    for (vkl_intp i = 0; i < n; ++i) {
        const double v = double(x[i]);
        if (!(v >= first && v <= last)) continue;
        const double g = (v - first) * scale;
        vkl_intp b = g < double(nb - 1) ? vkl_intp(g) : nb - 1;
        const double f = g - double(b);
        if (f < tol || f > 1 - tol) b = bin_of<double>(v, e, nb, false, scale);
        ++counts[b];
    }
}

PyObject *past_the_bins() {
    PyErr_SetString(PyExc_ValueError, "a value is outside the bins (the input changed?)");
    return nullptr;
}

// Values at or above this have no bin (their table would not fit in memory).
constexpr std::uint64_t TALLY_MAX = std::uint64_t(1) << 40;

enum class Tally { ok, negative, too_large };

// table[v] via add(table[v], i) for each value v = x[i], the table grown as
// larger values come (never past TALLY_MAX); one pass, one predictable
// branch per value.
template <class T, class C, class Add>
Tally tally(const T *x, vkl_intp n, vkl_intp minlength, const Add &add, std::vector<C> &table,
            std::int64_t &bad) {
    table.assign(std::size_t(minlength), C(0));
    std::uint64_t size = table.size(), top = 0;
    C *t = table.data();
    for (vkl_intp i = 0; i < n; ++i) {
        const T v = x[i];
        // Summed weights may be zero at the largest value: it is tracked.
        if constexpr (std::is_same_v<C, double>)
            top = std::max<std::uint64_t>(top, std::uint64_t(v) + 1);
        if (std::uint64_t(v) >= size) {
            if constexpr (std::is_signed_v<T>)
                if (v < 0) {
                    bad = std::int64_t(v);
                    return Tally::negative;
                }
            if (std::uint64_t(v) >= TALLY_MAX) {
                bad = std::int64_t(v);
                return Tally::too_large;
            }
            size = std::max<std::uint64_t>(std::uint64_t(v) + 1, 2 * size);
            table.resize(std::size_t(std::min(size, TALLY_MAX)), C(0));
            size = table.size();
            t = table.data();
        }
        add(t[std::size_t(v)], i);
    }
    // The table ends at the largest value (or minlength).
    std::size_t end = table.size();
    if constexpr (std::is_same_v<C, double>)
        end = std::max(std::size_t(minlength), std::size_t(top));
    else
        while (end > std::size_t(minlength) && table[end - 1] == C(0)) --end;
    table.resize(end);
    return Tally::ok;
}

}  // namespace

PyObject *bincount(PyObject *, PyObject *args) {
    PyObject *xo, *wo;
    Py_ssize_t minlength;
    if (!PyArg_ParseTuple(args, "OOn:bincount", &xo, &wo, &minlength)) return nullptr;
    VklArrayObject *x = array_arg(xo, "x", false);
    if (x == nullptr) return nullptr;
    const int type = x->descr->type_num;
    if (!contiguous_1d(x, type) || minlength < 0) {
        PyErr_SetString(PyExc_TypeError, "x must be a contiguous 1-d array, minlength >= 0");
        return nullptr;
    }
    const vkl_intp n = x->dimensions[0];
    const double *w = nullptr;
    if (wo != Py_None) {
        VklArrayObject *wa = vector_arg(wo, "weights", VKL_DOUBLE, false);
        if (wa == nullptr) return nullptr;
        if (wa->dimensions[0] != n) {
            PyErr_SetString(PyExc_ValueError, "weights must have the length of x");
            return nullptr;
        }
        w = reinterpret_cast<const double *>(wa->data);
    }
    std::vector<std::int64_t> counts;
    std::vector<double> sums;
    Tally status = Tally::ok;
    std::int64_t bad = 0;
    // Bool counts as its byte.
    const bool known = dispatch<kernel_types<'b', 'i', 'u'>>(type, [&](auto tag) {
        using T = typename decltype(tag)::type;
        const T *v = reinterpret_cast<const T *>(x->data);
        Py_BEGIN_ALLOW_THREADS;
        if (w == nullptr)
            status = tally(
                v, n, minlength, [](std::int64_t &c, vkl_intp) { ++c; }, counts, bad);
        else
            status = tally(
                v, n, minlength, [w](double &c, vkl_intp i) { c += w[i]; }, sums, bad);
        Py_END_ALLOW_THREADS;
    });
    if (!known) {
        PyErr_Format(PyExc_TypeError, "bincount needs integers, not type number %d", type);
        return nullptr;
    }
    if (status == Tally::negative) {
        PyErr_Format(PyExc_ValueError, "bincount needs non-negative integers, not %lld",
                     static_cast<long long>(bad));
        return nullptr;
    }
    if (status == Tally::too_large) {
        PyErr_Format(PyExc_ValueError, "bincount: the value %llu is too large for a table of bins",
                     static_cast<unsigned long long>(bad));
        return nullptr;
    }
    const char *data = w == nullptr ? reinterpret_cast<const char *>(counts.data())
                                    : reinterpret_cast<const char *>(sums.data());
    const std::size_t bytes = 8 * (w == nullptr ? counts.size() : sums.size());
    return PyByteArray_FromStringAndSize(data, Py_ssize_t(bytes));
}

PyObject *histogram(PyObject *, PyObject *args) {
    PyObject *xo, *wo, *eo, *outo;
    int uniform;
    if (!PyArg_ParseTuple(args, "OOOpO:histogram", &xo, &wo, &eo, &uniform, &outo)) return nullptr;
    VklArrayObject *x = array_arg(xo, "x", false);
    VklArrayObject *e = x ? vector_arg(eo, "edges", VKL_DOUBLE, false) : nullptr;
    if (e == nullptr) return nullptr;
    const int type = x->descr->type_num;
    if (!contiguous_1d(x, type)) {
        PyErr_SetString(PyExc_TypeError, "x must be a contiguous 1-d array");
        return nullptr;
    }
    const vkl_intp n = x->dimensions[0], nb = e->dimensions[0] - 1;
    if (nb < 1) {
        PyErr_SetString(PyExc_ValueError, "edges must hold two or more values");
        return nullptr;
    }
    const auto *edges = reinterpret_cast<const double *>(e->data);
    for (vkl_intp i = 0; i < nb; ++i)
        if (!(edges[i] <= edges[i + 1])) {
            PyErr_SetString(PyExc_ValueError, "edges must be ascending numbers");
            return nullptr;
        }
    const double scale = double(nb) / (edges[nb] - edges[0]);
    const bool guess = uniform && std::isfinite(scale) && scale > 0;
    const VklArrayObject *w = nullptr;
    if (wo != Py_None) {
        w = vector_arg(wo, "weights", VKL_DOUBLE, false);
        if (w == nullptr) return nullptr;
        if (w->dimensions[0] != n) {
            PyErr_SetString(PyExc_ValueError, "weights must have the length of x");
            return nullptr;
        }
    }
    VklArrayObject *out = vector_arg(outo, "out", w ? VKL_DOUBLE : VKL_INTP, true);
    if (out == nullptr) return nullptr;
    if (out->dimensions[0] != nb) {
        PyErr_SetString(PyExc_ValueError, "out must hold one value per bin");
        return nullptr;
    }
    bool ok = true;
    const bool known =
        dispatch<List<double, float, std::int64_t, std::uint64_t>>(type, [&](auto tag) {
            using T = typename decltype(tag)::type;
            const char *data = x->data;
            const auto index = [&](vkl_intp i) {
                return bin_of<T>(load<T>(data + i * vkl_intp(sizeof(T))), edges, nb, guess, scale);
            };
            Py_BEGIN_ALLOW_THREADS;
            if (w == nullptr && guess && std::is_floating_point_v<T>)
                uniform_counts(reinterpret_cast<const T *>(data), n, edges, nb, scale,
                               reinterpret_cast<std::int64_t *>(out->data));
            else if (w == nullptr)
                ok = count_into(reinterpret_cast<std::int64_t *>(out->data), nb, n, index);
            else
                ok = weigh_into(reinterpret_cast<double *>(out->data), nb, n,
                                reinterpret_cast<const double *>(w->data), index);
            Py_END_ALLOW_THREADS;
        });
    if (!known) {
        PyErr_Format(PyExc_TypeError, "cannot bin arrays of type number %d", type);
        return nullptr;
    }
    if (!ok) return past_the_bins();
    Py_RETURN_NONE;
}

}  // namespace vkl_reductions
