// reductions/counting.cpp: the counting loops of bincount and histogram.
//
// The Python layer hands contiguous 1-d arrays it made; every bin index is
// checked against the result's length here, whatever the input holds (it may
// change under us).  Counts without weights go to four interleaved tables
// when the bins are few, so that runs of one label do not serialize on one
// counter; weights are added in input order, so results do not depend on
// anything but the input.  Integer data is compared with the float64 edges
// exactly, never through a rounded conversion.
#include "array_args.h"
#include "counting.h"
#include "kernel_support.h"

#include <algorithm>
#include <cmath>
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
        const double g = (double(x) - e[0]) * scale;
        b = g >= double(nb) ? nb - 1 : vkl_intp(g > 0 ? g : 0);
        if (b > 0 && C::lt(x, e[b])) --b;
        if (b + 1 < nb && !C::lt(x, e[b + 1])) ++b;
        if ((b == 0 || !C::lt(x, e[b])) && (b + 1 == nb || C::lt(x, e[b + 1]))) return b;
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

template <class F>
bool dispatch_data(int type_num, F &&f) {
    switch (type_num) {
    case VKL_DOUBLE:
        f(double{});
        return true;
    case VKL_FLOAT:
        f(float{});
        return true;
    case VKL_INTP:
        f(std::int64_t{});
        return true;
    case VKL_UINT64:
        f(std::uint64_t{});
        return true;
    default:
        return false;
    }
}

PyObject *past_the_bins() {
    PyErr_SetString(PyExc_ValueError, "a value is outside the bins (the input changed?)");
    return nullptr;
}

}  // namespace

PyObject *int_range(PyObject *, PyObject *args) {
    PyObject *xo;
    if (!PyArg_ParseTuple(args, "O:int_range", &xo)) return nullptr;
    VklArrayObject *x = vector_arg(xo, "x", VKL_INTP, false);
    if (x == nullptr) return nullptr;
    const vkl_intp n = x->dimensions[0];
    if (n == 0) return Py_BuildValue("LL", 0LL, -1LL);
    const auto *v = reinterpret_cast<const std::int64_t *>(x->data);
    std::int64_t lo = v[0], hi = v[0];
    Py_BEGIN_ALLOW_THREADS;
    for (vkl_intp i = 0; i < n; ++i) {
        lo = std::min(lo, v[i]);
        hi = std::max(hi, v[i]);
    }
    Py_END_ALLOW_THREADS;
    return Py_BuildValue("LL", static_cast<long long>(lo), static_cast<long long>(hi));
}

PyObject *bincount(PyObject *, PyObject *args) {
    PyObject *xo, *wo, *outo;
    if (!PyArg_ParseTuple(args, "OOO:bincount", &xo, &wo, &outo)) return nullptr;
    VklArrayObject *x = vector_arg(xo, "x", VKL_INTP, false);
    if (x == nullptr) return nullptr;
    const vkl_intp n = x->dimensions[0];
    const auto *v = reinterpret_cast<const std::int64_t *>(x->data);
    const auto index = [v](vkl_intp i) { return v[i]; };
    bool ok;
    if (wo == Py_None) {
        VklArrayObject *out = vector_arg(outo, "out", VKL_INTP, true);
        if (out == nullptr) return nullptr;
        auto *bins = reinterpret_cast<std::int64_t *>(out->data);
        const vkl_intp nb = out->dimensions[0];
        Py_BEGIN_ALLOW_THREADS;
        ok = count_into(bins, nb, n, [&](vkl_intp i) {
            const std::int64_t b = index(i);
            return b < 0 ? std::int64_t(nb) : b;  // negative: past the table, an error
        });
        Py_END_ALLOW_THREADS;
    } else {
        VklArrayObject *w = vector_arg(wo, "weights", VKL_DOUBLE, false);
        VklArrayObject *out = w ? vector_arg(outo, "out", VKL_DOUBLE, true) : nullptr;
        if (out == nullptr) return nullptr;
        if (w->dimensions[0] != n) {
            PyErr_SetString(PyExc_ValueError, "weights must have the length of x");
            return nullptr;
        }
        const vkl_intp nb = out->dimensions[0];
        Py_BEGIN_ALLOW_THREADS;
        ok = weigh_into(reinterpret_cast<double *>(out->data), nb, n,
                        reinterpret_cast<const double *>(w->data), [&](vkl_intp i) {
                            const std::int64_t b = index(i);
                            return b < 0 ? std::int64_t(nb) : b;
                        });
        Py_END_ALLOW_THREADS;
    }
    if (!ok) return past_the_bins();
    Py_RETURN_NONE;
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
    const bool known = dispatch_data(type, [&](auto zero) {
        using T = decltype(zero);
        const char *data = x->data;
        const auto index = [&](vkl_intp i) {
            return bin_of<T>(load<T>(data + i * vkl_intp(sizeof(T))), edges, nb, guess, scale);
        };
        Py_BEGIN_ALLOW_THREADS;
        if (w == nullptr)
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
