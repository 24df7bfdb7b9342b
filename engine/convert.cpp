// engine/convert.cpp: element conversion between dtypes and to/from Python values.
//
// Every numeric pair converts through a template instance, and no conversion
// ever has undefined behaviour.  Integer targets wrap modulo 2**bits when the
// source is another integer type (the usual unchecked cast) and truncate a
// floating value toward zero, saturating at the ends of their range (NaN gives
// 0).  Complex to real keeps the real part.  Anything to bool is "not zero"
// (complex: either part, NaN counts as not zero); bool to a number is 0 or 1.
// Python values are checked instead: one that does not fit is OverflowError.
#include "array_internal.h"
#include "vkl_types.h"

#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

namespace vkl_engine {
namespace {

using cldouble = vkl_types::cldouble;
using vkl_types::is_complex;
// A bool element: its byte as stored.  Data from a buffer may hold any byte,
// which a C++ bool must never be loaded from; every byte but 0 reads as true.
using vbool = vkl_types::Bool;

template <class T>
using is_cplx = is_complex<T>;

template <class F>
bool with_ctype(int type_num, F &&f) {
    return vkl_types::dispatch(type_num, f);
}

// Byte order is changed on raw bytes only: a swapped long double held in a
// floating variable could be altered by the x87 unit on its way through.
template <class T>
void swap_components(unsigned char *b) {
    constexpr std::size_t part = is_cplx<T>::value ? sizeof(T) / 2 : sizeof(T);
    for (std::size_t off = 0; off < sizeof(T); off += part)
        for (std::size_t i = 0; i < part / 2; ++i) std::swap(b[off + i], b[off + part - 1 - i]);
}

template <class T>
T load(const char *p, bool swap) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, p, sizeof(T));
    if (swap) swap_components<T>(b);
    T v;
    std::memcpy(&v, b, sizeof(T));
    return v;
}

// x87 extended precision fills 10 bytes of each 16-byte long double; the
// rest is padding, which a plain copy of a variable would fill with whatever
// the stack held.
constexpr std::size_t ld_value_bytes =
    std::numeric_limits<long double>::digits == 64 ? 10 : sizeof(long double);

template <class T>
void clear_padding(unsigned char *b) {
    if constexpr (std::is_same_v<T, long double> || std::is_same_v<T, cldouble>) {
        for (std::size_t off = 0; off < sizeof(T); off += sizeof(long double))
            std::memset(b + off + ld_value_bytes, 0, sizeof(long double) - ld_value_bytes);
    } else {
        (void)b;
    }
}

template <class T>
void store(char *p, T v, bool swap) {
    unsigned char b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    clear_padding<T>(b);
    if (swap) swap_components<T>(b);
    std::memcpy(p, b, sizeof(T));
}

// The smallest magnitude that rounds to infinity in D (round to nearest):
// D's largest value plus half its last step.  Exact in any wider S.
template <class D, class S>
S overflow_boundary() {
    const D top = std::numeric_limits<D>::max();
    return static_cast<S>(top) + static_cast<S>(top - std::nextafter(top, D(0))) / 2;
}

// Narrowing as IEEE round-to-nearest does it, without the undefined
// behaviour of a cast out of range: values up to the rounding boundary give
// the largest finite value, past it infinity.
template <class D, class S>
D narrow_float(S s) {
    if (!std::isfinite(s)) return static_cast<D>(s);
    const S mag = std::fabs(s);
    if (mag <= static_cast<S>(std::numeric_limits<D>::max())) return static_cast<D>(s);
    const D r = mag < overflow_boundary<D, S>() ? std::numeric_limits<D>::max()
                                                : std::numeric_limits<D>::infinity();
    return std::signbit(s) ? -r : r;
}

// A floating value to an integer type: truncation toward zero, NaN to 0 and
// values past either end of the range (infinities too) to that end, so that
// no value has the undefined behaviour of an out-of-range cast.
template <class D, class S>
D float_to_int(S s) {
    const long double v = s;
    const long double lo = static_cast<long double>(std::numeric_limits<D>::min()) - 1.0L;
    const long double hi = static_cast<long double>(std::numeric_limits<D>::max()) + 1.0L;
    if (std::isnan(v)) return 0;
    if (!(v > lo)) return std::numeric_limits<D>::min();
    if (!(v < hi)) return std::numeric_limits<D>::max();
    return static_cast<D>(v);
}

template <class D, class S>
D conv_real(S s) {
    if constexpr (std::is_integral_v<D> && std::is_floating_point_v<S>)
        return float_to_int<D>(s);
    else if constexpr (std::is_floating_point_v<D> && std::is_floating_point_v<S> &&
                       (sizeof(D) < sizeof(S)))
        return narrow_float<D>(s);
    else
        return static_cast<D>(s);
}

using vkl_types::is_storage_float_v;

template <class D, class S>
D conv(S s) {
    if constexpr (std::is_same_v<D, vbool> && is_storage_float_v<S>) {
        return D(float(s) != 0);
    } else if constexpr (is_storage_float_v<D>) {
        // One rounding from every source: float16 <-> bfloat16 goes through
        // float exactly, the others round directly.
        if constexpr (std::is_same_v<S, vbool>)
            return D(s.value() ? 1.0f : 0.0f);
        else if constexpr (is_cplx<S>::value)
            return conv<D>(s.real());
        else if constexpr (is_storage_float_v<S>)
            return D(float(s));
        else
            return D(s);
    } else if constexpr (is_storage_float_v<S>) {
        // Exact either way; float keeps a signalling NaN for float32, the
        // bitwise widening keeps it for the others.
        if constexpr (std::is_same_v<D, float> || std::is_same_v<D, std::complex<float>>)
            return D(float(s));
        else
            return conv<D>(s.to_double());
    } else if constexpr (std::is_same_v<D, vbool>) {
        if constexpr (std::is_same_v<S, vbool>)
            return D(s.value());
        else if constexpr (is_cplx<S>::value)
            return D(s.real() != 0 || s.imag() != 0);
        else
            return D(s != 0);
    } else if constexpr (std::is_same_v<S, vbool>) {
        return D(s.value() ? 1 : 0);
    } else if constexpr (is_cplx<D>::value) {
        using DR = typename D::value_type;
        if constexpr (is_cplx<S>::value)
            return D(conv_real<DR>(s.real()), conv_real<DR>(s.imag()));
        else
            return D(conv_real<DR>(s), DR(0));
    } else if constexpr (is_cplx<S>::value) {
        return conv_real<D>(s.real());
    } else {
        return conv_real<D>(s);
    }
}

template <class S, class D>
void cast_loop(const char *src, vkl_intp ss, bool sswap, char *dst, vkl_intp ds, bool dswap,
               vkl_intp n) {
    for (vkl_intp i = 0; i < n; ++i, src += ss, dst += ds)
        store(dst, conv<D>(load<S>(src, sswap)), dswap);
}

bool fields_match(const VklDescrObject *a, const VklDescrObject *b) {
    return descr_field_count(a) == descr_field_count(b);
}

int cast_records(const char *src, vkl_intp ss, const VklDescrObject *sd, char *dst, vkl_intp ds,
                 const VklDescrObject *dd, vkl_intp n) {
    if (!descr_is_record(sd) || !descr_is_record(dd) || !fields_match(sd, dd)) {
        PyErr_SetString(PyExc_TypeError,
                        "cannot convert between a record dtype and a different dtype");
        return -1;
    }
    if (descr_equal(sd, dd)) {
        for (vkl_intp i = 0; i < n; ++i)
            std::memmove(dst + i * ds, src + i * ss, static_cast<std::size_t>(sd->elsize));
        return 0;
    }
    for (Py_ssize_t f = 0; f < descr_field_count(sd); ++f) {
        const DescrField from = descr_field(sd, f), to = descr_field(dd, f);
        if (cast_strided(src + from.offset, ss, from.descr, dst + to.offset, ds, to.descr, n) < 0)
            return -1;
    }
    return 0;
}

// ---- Python values ----------------------------------------------------------

template <class D>
int pack_int(PyObject *v, const VklDescrObject *d, D &out) {
    if (PyFloat_Check(v)) {
        double x = PyFloat_AS_DOUBLE(v);
        if (std::isnan(x)) {
            PyErr_Format(PyExc_ValueError, "cannot convert float NaN to %s", descr_type_name(d));
            return -1;
        }
        long double lo = static_cast<long double>(std::numeric_limits<D>::min()) - 1.0L;
        long double hi = static_cast<long double>(std::numeric_limits<D>::max()) + 1.0L;
        if (!(x > lo && x < hi)) {
            PyErr_Format(PyExc_OverflowError, "value %R out of range for %s", v,
                         descr_type_name(d));
            return -1;
        }
        out = static_cast<D>(x);
        return 0;
    }
    if (PyComplex_Check(v)) {
        PyErr_Format(PyExc_TypeError, "cannot store a complex value in a %s array",
                     descr_type_name(d));
        return -1;
    }
    Ref idx = Ref::steal(PyNumber_Index(v));
    if (!idx) return -1;
    int overflow = 0;
    long long s = PyLong_AsLongLongAndOverflow(idx.get(), &overflow);
    if (s == -1 && PyErr_Occurred()) return -1;
    if constexpr (std::is_unsigned_v<D>) {
        if (overflow > 0) {
            unsigned long long u = PyLong_AsUnsignedLongLong(idx.get());
            if (u == static_cast<unsigned long long>(-1) && PyErr_Occurred()) {
                PyErr_Clear();
            } else if (u <= std::numeric_limits<D>::max()) {
                out = static_cast<D>(u);
                return 0;
            }
        } else if (overflow == 0 && s >= 0 &&
                   static_cast<unsigned long long>(s) <= std::numeric_limits<D>::max()) {
            out = static_cast<D>(s);
            return 0;
        }
    } else {
        if (overflow == 0 && s >= std::numeric_limits<D>::min() &&
            s <= std::numeric_limits<D>::max()) {
            out = static_cast<D>(s);
            return 0;
        }
    }
    PyErr_Format(PyExc_OverflowError, "value %R out of range for %s", idx.get(),
                 descr_type_name(d));
    return -1;
}

// A Python real number as long double, exactly for ints that fit 64 bits.
int real_of(PyObject *v, const VklDescrObject *d, long double &out) {
    if (PyComplex_Check(v)) {
        PyErr_Format(PyExc_TypeError, "cannot store a complex value in a %s array",
                     descr_type_name(d));
        return -1;
    }
    if (PyLong_Check(v)) {
        int overflow = 0;
        long long s = PyLong_AsLongLongAndOverflow(v, &overflow);
        if (overflow == 0) {
            if (s == -1 && PyErr_Occurred()) return -1;
            out = static_cast<long double>(s);
            return 0;
        }
        if (overflow > 0) {
            unsigned long long u = PyLong_AsUnsignedLongLong(v);
            if (!(u == static_cast<unsigned long long>(-1) && PyErr_Occurred())) {
                out = static_cast<long double>(u);
                return 0;
            }
            PyErr_Clear();
        }
    }
    double x = PyFloat_AsDouble(v);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    out = x;
    return 0;
}

// A value past D's rounding boundary does not fit; one between the largest
// value and the boundary rounds to the largest value.
template <class D>
int check_float_range(PyObject *v, long double x, const VklDescrObject *d) {
    if constexpr (!std::is_same_v<D, long double>) {
        if (std::isfinite(x) && std::fabs(x) >= overflow_boundary<D, long double>()) {
            PyErr_Format(PyExc_OverflowError, "value %R out of range for %s", v,
                         descr_type_name(d));
            return -1;
        }
    }
    return 0;
}

// A Python number as a bool element: not zero (either part of a complex).
int pack_bool(PyObject *v, vbool &out) {
    if (PyBool_Check(v)) {
        out.v = v == Py_True;
        return 0;
    }
    if (PyComplex_Check(v)) {
        const Py_complex c = PyComplex_AsCComplex(v);
        if (c.real == -1.0 && PyErr_Occurred()) return -1;
        out.v = c.real != 0 || c.imag != 0;
        return 0;
    }
    if (PyIndex_Check(v)) {
        Ref idx = Ref::steal(PyNumber_Index(v));
        if (!idx) return -1;
        const int t = PyObject_IsTrue(idx.get());
        if (t < 0) return -1;
        out.v = static_cast<std::uint8_t>(t);
        return 0;
    }
    const double x = PyFloat_AsDouble(v);
    if (x == -1.0 && PyErr_Occurred()) return -1;
    out.v = x != 0;
    return 0;
}

// A Python real as a storage float: OverflowError past the rounding
// boundary, as for the other floating types.
template <class D>
int pack_storage_float(PyObject *v, const VklDescrObject *d, D &out) {
    long double x;
    if (PyFloat_Check(v)) {
        // The double itself: exact, and a NaN's payload is kept.
        const double f = PyFloat_AS_DOUBLE(v);
        x = f;
        out = D(f);
    } else {
        if (real_of(v, d, x) < 0) return -1;
        out = D(x);
    }
    if (std::isfinite(x) && std::isinf(float(out))) {
        PyErr_Format(PyExc_OverflowError, "value %R out of range for %s", v, descr_type_name(d));
        return -1;
    }
    return 0;
}

template <class D>
int pack_typed(PyObject *v, const VklDescrObject *d, D &out) {
    if constexpr (std::is_same_v<D, vbool>) {
        (void)d;
        return pack_bool(v, out);
    } else if constexpr (is_storage_float_v<D>) {
        return pack_storage_float(v, d, out);
    } else if constexpr (std::is_integral_v<D>) {
        return pack_int<D>(v, d, out);
    } else if constexpr (std::is_floating_point_v<D>) {
        long double x;
        if (real_of(v, d, x) < 0 || check_float_range<D>(v, x, d) < 0) return -1;
        out = narrow_float<D>(x);
        return 0;
    } else {
        using R = typename D::value_type;
        long double re, im = 0;
        if (PyComplex_Check(v)) {
            Py_complex c = PyComplex_AsCComplex(v);
            re = c.real;
            im = c.imag;
        } else if (PyLong_Check(v) || PyFloat_Check(v)) {
            if (real_of(v, d, re) < 0) return -1;
        } else {
            Py_complex c = PyComplex_AsCComplex(v);
            if (c.real == -1.0 && PyErr_Occurred()) return -1;
            re = c.real;
            im = c.imag;
        }
        if (check_float_range<R>(v, re, d) < 0 || check_float_range<R>(v, im, d) < 0) return -1;
        out = D(narrow_float<R>(re), narrow_float<R>(im));
        return 0;
    }
}

template <class T>
PyObject *to_python(T v) {
    if constexpr (std::is_same_v<T, vbool>)
        return PyBool_FromLong(v.value());
    else if constexpr (is_storage_float_v<T>)
        return PyFloat_FromDouble(v.to_double());
    else if constexpr (std::is_same_v<T, std::uint64_t>)
        return PyLong_FromUnsignedLongLong(v);
    else if constexpr (std::is_integral_v<T>)
        return PyLong_FromLongLong(v);
    else if constexpr (std::is_floating_point_v<T>)
        return PyFloat_FromDouble(static_cast<double>(v));
    else
        return PyComplex_FromDoubles(static_cast<double>(v.real()), static_cast<double>(v.imag()));
}

}  // namespace

namespace {

// Zeroes the padding of n long double / clongdouble elements `s` bytes apart
// (nothing for other types).
void clear_padding_strided(char *p, vkl_intp s, const VklDescrObject *d, vkl_intp n) {
    if constexpr (ld_value_bytes == sizeof(long double)) {
        (void)p, (void)s, (void)d, (void)n;
    } else {
        if (d->type_num != VKL_LONGDOUBLE && d->type_num != VKL_CLONGDOUBLE) return;
        const std::size_t elsize = static_cast<std::size_t>(d->elsize);
        // Swapped data keeps its padding at the front of each part.
        const std::size_t at = descr_is_swapped(d) ? 0 : ld_value_bytes;
        for (vkl_intp i = 0; i < n; ++i, p += s)
            for (std::size_t off = 0; off < elsize; off += sizeof(long double))
                std::memset(p + off + at, 0, sizeof(long double) - ld_value_bytes);
    }
}

}  // namespace

int clear_longdouble_padding(VklArrayObject *a) {
    const int t = a->descr->type_num;
    if (ld_value_bytes == sizeof(long double) || (t != VKL_LONGDOUBLE && t != VKL_CLONGDOUBLE))
        return 0;
    return walk2(a->nd, a->dimensions, a->data, a->strides, a->data, a->strides,
                 [&](char *p, vkl_intp s, const char *, vkl_intp, vkl_intp n) {
                     clear_padding_strided(p, s, a->descr, n);
                     return 0;
                 });
}

int cast_strided(const char *src, vkl_intp ss, const VklDescrObject *sd, char *dst, vkl_intp ds,
                 const VklDescrObject *dd, vkl_intp n) {
    if (n <= 0) return 0;
    if (descr_is_record(sd) || descr_is_record(dd))
        return cast_records(src, ss, sd, dst, ds, dd, n);
    bool sswap = descr_is_swapped(sd), dswap = descr_is_swapped(dd);
    if (sd->type_num == dd->type_num && sswap == dswap) {
        const auto size = static_cast<std::size_t>(sd->elsize);
        if (ss == sd->elsize && ds == dd->elsize) {
            std::memmove(dst, src, size * static_cast<std::size_t>(n));
        } else {
            for (vkl_intp i = 0; i < n; ++i) std::memmove(dst + i * ds, src + i * ss, size);
        }
        // Raw bytes may come from memory another program filled (an
        // imported buffer): its long double padding does not carry over.
        clear_padding_strided(dst, ds, dd, n);
        return 0;
    }
    bool known = false;
    with_ctype(sd->type_num, [&](auto s) {
        using S = decltype(s);
        known = with_ctype(dd->type_num, [&](auto dv) {
            using D = decltype(dv);
            cast_loop<S, D>(src, ss, sswap, dst, ds, dswap, n);
        });
    });
    if (!known) {
        PyErr_SetString(PyExc_SystemError, "unknown type number in a conversion");
        return -1;
    }
    return 0;
}

int pack_value(PyObject *value, const VklDescrObject *d, char *dst) {
    if (descr_is_record(d)) {
        Py_ssize_t nf = descr_field_count(d);
        if (!PyTuple_Check(value) || PyTuple_GET_SIZE(value) != nf) {
            PyErr_Format(PyExc_TypeError,
                         "a record value must be a tuple of %zd fields, not %.200s", nf,
                         Py_TYPE(value)->tp_name);
            return -1;
        }
        for (Py_ssize_t f = 0; f < nf; ++f) {
            const auto [name, off, fd] = descr_field(d, f);
            if (pack_value(PyTuple_GET_ITEM(value, f), fd, dst + off) < 0) return -1;
        }
        return 0;
    }
    int rc = -1;
    bool swap = descr_is_swapped(d);
    bool known = with_ctype(d->type_num, [&](auto t) {
        using T = decltype(t);
        T v{};
        rc = pack_typed<T>(value, d, v);
        if (rc == 0) store(dst, v, swap);
    });
    if (!known) {
        PyErr_SetString(PyExc_SystemError, "unknown type number");
        return -1;
    }
    return rc;
}

PyObject *unpack_value(const char *src, const VklDescrObject *d) {
    if (descr_is_record(d)) {
        Py_ssize_t nf = descr_field_count(d);
        Ref t = Ref::steal(PyTuple_New(nf));
        if (!t) return nullptr;
        for (Py_ssize_t f = 0; f < nf; ++f) {
            const auto [name, off, fd] = descr_field(d, f);
            PyObject *v = unpack_value(src + off, fd);
            if (!v) return nullptr;
            PyTuple_SET_ITEM(t.get(), f, v);
        }
        return t.release();
    }
    PyObject *result = nullptr;
    bool swap = descr_is_swapped(d);
    bool known = with_ctype(d->type_num, [&](auto t) {
        using T = decltype(t);
        result = to_python(load<T>(src, swap));
    });
    if (!known) PyErr_SetString(PyExc_SystemError, "unknown type number");
    return result;
}

}  // namespace vkl_engine
