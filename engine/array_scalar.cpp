// engine/array_scalar.cpp: an array's one element as a Python bool, int,
// float or complex (bool(), int(), float(), complex(), operator.index()).
//
// bool(), int(), float() and complex() take any array of one element;
// operator.index() only a 0-d array of an integer dtype, so that an array of
// shape (1,) never passes for an index.  Complex values refuse int() and
// float() (the imaginary part would be lost); records refuse all of them.
// format() with a format spec formats a 0-d array's element as its Python
// scalar (f"{sum(x):.2f}"); the empty spec gives str() of any array.
#include "array_internal.h"

#include <string_view>

namespace vkl_engine {

namespace {

// The only element of `self` as a Python value, or an error naming `what`.
PyObject *only_element(PyObject *self, const char *what) {
    VklArrayObject *a = vkl_array(self);
    if (descr_is_record(a->descr)) {
        PyErr_Format(PyExc_TypeError, "%s() of an array of records is not defined", what);
        return nullptr;
    }
    const vkl_intp n = array_size(a);
    if (n != 1) {
        if (std::string_view(what) == "bool")
            PyErr_Format(PyExc_ValueError,
                         "the truth value of an array of %zd elements is ambiguous (only an "
                         "array of one element has one)",
                         n);
        else
            PyErr_Format(PyExc_TypeError,
                         "only an array of one element converts to a Python scalar with "
                         "%s(), not one of %zd elements",
                         what, n);
        return nullptr;
    }
    return unpack_value(a->data, a->descr);
}

bool is_complex(const VklArrayObject *a) { return builtin_kind(a->descr->type_num) == 'c'; }

int refuse_complex(PyObject *self, const char *what) {
    VklArrayObject *a = vkl_array(self);
    if (!is_complex(a)) return 0;
    PyErr_Format(PyExc_TypeError,
                 "%s() of a %s array would drop the imaginary part: convert real(x) instead", what,
                 descr_type_name(a->descr));
    return -1;
}

}  // namespace

int array_bool(PyObject *self) {
    Ref v = Ref::steal(only_element(self, "bool"));
    return v ? PyObject_IsTrue(v.get()) : -1;
}

PyObject *array_int(PyObject *self) {
    if (refuse_complex(self, "int") < 0) return nullptr;
    Ref v = Ref::steal(only_element(self, "int"));
    // A float value is truncated; NaN raises ValueError and infinity
    // OverflowError, as int() of a Python float does.
    return v ? PyNumber_Long(v.get()) : nullptr;
}

PyObject *array_float(PyObject *self) {
    if (refuse_complex(self, "float") < 0) return nullptr;
    Ref v = Ref::steal(only_element(self, "float"));
    return v ? PyNumber_Float(v.get()) : nullptr;
}

PyObject *array_complex(PyObject *self, PyObject *) {
    Ref v = Ref::steal(only_element(self, "complex"));
    if (!v) return nullptr;
    if (PyComplex_CheckExact(v.get())) return v.release();
    const double real = PyFloat_AsDouble(v.get());
    if (real == -1.0 && PyErr_Occurred()) return nullptr;
    return PyComplex_FromDoubles(real, 0.0);
}

PyObject *array_format(PyObject *self, PyObject *spec) {
    if (!PyUnicode_Check(spec)) {
        PyErr_Format(PyExc_TypeError, "__format__: the format spec must be a str, not %.200s",
                     Py_TYPE(spec)->tp_name);
        return nullptr;
    }
    if (PyUnicode_GetLength(spec) == 0) return PyObject_Str(self);
    VklArrayObject *a = vkl_array(self);
    if (a->nd != 0) {
        Ref shape = Ref::steal(PyObject_GetAttrString(self, "shape"));
        if (!shape) return nullptr;
        PyErr_Format(PyExc_TypeError,
                     "format spec %R applies to 0-d arrays only (formatted as their Python "
                     "scalar), not to an array of shape %S; format the elements of tolist() "
                     "instead",
                     spec, shape.get());
        return nullptr;
    }
    Ref v = Ref::steal(unpack_value(a->data, a->descr));
    return v ? PyObject_Format(v.get(), spec) : nullptr;
}

PyObject *array_index(PyObject *self) {
    VklArrayObject *a = vkl_array(self);
    const char kind = builtin_kind(a->descr->type_num);
    if (a->nd != 0 || (kind != 'i' && kind != 'u')) {
        PyErr_Format(PyExc_TypeError,
                     "only a 0-d array of an integer dtype is an index, not a %d-d %s array", a->nd,
                     descr_type_name(a->descr));
        return nullptr;
    }
    Ref v = Ref::steal(unpack_value(a->data, a->descr));
    return v ? PyNumber_Index(v.get()) : nullptr;
}

}  // namespace vkl_engine
