// engine/array_operators.cpp: the ndarray's Python operators (+, ==, ~, +=,
// @, ...), each a call of an element-wise ufunc of vorkal._core._elementwise
// (or, for @, of the matmul ufunc of vorkal.linalg._stacked).
//
// Operands: arrays and Python bool, int, float and complex go to the ufunc.
// Anything else gives NotImplemented, so that Python asks the other operand;
// so does a subclass of int, float or complex that defines the operator
// itself (its own reflected method must get its turn).
//
// In-place operators compute into the left operand (out=self).  They never
// change its dtype or shape: when the result would need either, the ufunc's
// refusal is replaced by an error that says which.
#include "array_internal.h"

#include <cstddef>
#include <cstring>
#include <string>

namespace vkl_engine {

namespace {

enum Op : int {
    OP_ADD,
    OP_SUBTRACT,
    OP_MULTIPLY,
    OP_DIVIDE,
    OP_FLOOR_DIVIDE,
    OP_REMAINDER,
    OP_POW,
    OP_BITWISE_AND,
    OP_BITWISE_OR,
    OP_BITWISE_XOR,
    OP_LEFT_SHIFT,
    OP_RIGHT_SHIFT,
    OP_BITWISE_INVERT,
    OP_EQUAL,
    OP_NOT_EQUAL,
    OP_LESS,
    OP_LESS_EQUAL,
    OP_GREATER,
    OP_GREATER_EQUAL,
    OP_NEGATIVE,
    OP_POSITIVE,
    OP_ABS,
    OP_COUNT
};

// The ufunc names, in Op order: the array API standard's function names.
constexpr const char *op_names[OP_COUNT] = {"add",
                                            "subtract",
                                            "multiply",
                                            "divide",
                                            "floor_divide",
                                            "remainder",
                                            "pow",
                                            "bitwise_and",
                                            "bitwise_or",
                                            "bitwise_xor",
                                            "bitwise_left_shift",
                                            "bitwise_right_shift",
                                            "bitwise_invert",
                                            "equal",
                                            "not_equal",
                                            "less",
                                            "less_equal",
                                            "greater",
                                            "greater_equal",
                                            "negative",
                                            "positive",
                                            "abs"};

// What the operators call, found on the first use of an operator and held
// for the life of the process: the ufuncs of the element-wise module (which
// stays imported once loaded) and the tuple ("out",) of the in-place calls.
// Filled under the interpreter lock; a thread that loses the race of two
// first uses (the import may release the lock) drops its own lookups.
struct OperatorTable {
    PyObject *ufuncs[OP_COUNT];
    PyObject *out_kwnames;
    bool ready;
};
OperatorTable op_table;

// The stacked matmul ufunc, found on the first use of @ (its module loads
// OpenBLAS, so not before) and held for the process.
PyObject *matmul_function = nullptr;

int load_operator_table() {
    Ref module = Ref::steal(PyImport_ImportModule("vorkal._core._elementwise"));
    if (!module) return -1;
    Ref found[OP_COUNT];
    for (int i = 0; i < OP_COUNT; ++i) {
        found[i] = Ref::steal(PyObject_GetAttrString(module.get(), op_names[i]));
        if (!found[i]) return -1;
    }
    Ref kwnames = Ref::steal(Py_BuildValue("(s)", "out"));
    if (!kwnames) return -1;
    if (op_table.ready) return 0;
    for (int i = 0; i < OP_COUNT; ++i) op_table.ufuncs[i] = found[i].release();
    op_table.out_kwnames = kwnames.release();
    op_table.ready = true;
    return 0;
}

inline PyObject *operator_ufunc(Op op) {
    if (!op_table.ready && load_operator_table() < 0) return nullptr;
    return op_table.ufuncs[op];
}

// The number slot at `offset` of a type (nullptr when it has none).
binaryfunc number_slot(PyTypeObject *t, std::size_t offset) {
    if (!t->tp_as_number) return nullptr;
    return *reinterpret_cast<binaryfunc *>(reinterpret_cast<char *>(t->tp_as_number) + offset);
}

// A Python scalar the operator takes: bool, int, float, complex, or a
// subclass of one whose operator (number slot at `offset`, or rich
// comparison when offset is npos) is the base type's own.
constexpr std::size_t COMPARE = static_cast<std::size_t>(-1);

bool inherits_operator(PyObject *o, PyTypeObject *base, std::size_t offset) {
    PyTypeObject *t = Py_TYPE(o);
    if (offset == COMPARE) return t->tp_richcompare == base->tp_richcompare;
    return number_slot(t, offset) == number_slot(base, offset);
}

bool is_scalar_operand(PyObject *o, std::size_t offset) {
    PyTypeObject *t = Py_TYPE(o);
    if (t == &PyFloat_Type || t == &PyLong_Type || t == &PyBool_Type || t == &PyComplex_Type)
        return true;
    if (PyLong_Check(o)) return inherits_operator(o, &PyLong_Type, offset);
    if (PyFloat_Check(o)) return inherits_operator(o, &PyFloat_Type, offset);
    if (PyComplex_Check(o)) return inherits_operator(o, &PyComplex_Type, offset);
    return false;
}

inline bool is_operand(PyObject *o, std::size_t offset) {
    return is_array(o) || is_scalar_operand(o, offset);
}

PyObject *call_ufunc(Op op, PyObject *x, PyObject *y) {
    PyObject *f = operator_ufunc(op);
    if (!f) return nullptr;
    PyObject *args[3] = {nullptr, x, y};
    return PyObject_Vectorcall(f, args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

PyObject *unary(Op op, PyObject *x) {
    PyObject *f = operator_ufunc(op);
    if (!f) return nullptr;
    PyObject *args[2] = {nullptr, x};
    return PyObject_Vectorcall(f, args + 1, 1 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// x <op> y, or its reflection (Python calls the slot with the operands in
// their written order, whichever of them is the array).
PyObject *binary(Op op, std::size_t offset, PyObject *x, PyObject *y) {
    if (!is_operand(x, offset) || !is_operand(y, offset)) Py_RETURN_NOTIMPLEMENTED;
    return call_ufunc(op, x, y);
}

// An error naming the difference when `r`, the result of `self <symbol> y`,
// has another dtype or shape than self; 0 when both match.
int check_inplace_result(PyObject *self, const char *symbol, const VklArrayObject *r) {
    const VklArrayObject *a = vkl_array(self);
    if (!descr_equal(a->descr, r->descr)) {
        const std::string plain(symbol, std::strlen(symbol) - 1);
        PyErr_Format(PyExc_TypeError,
                     "in-place %s cannot change the left operand's dtype: it is %s, but the "
                     "operation gives %s (write 'x = x %s y' for a new array)",
                     symbol, descr_type_name(a->descr), descr_type_name(r->descr), plain.c_str());
        return -1;
    }
    bool same_shape = a->nd == r->nd;
    for (int i = 0; same_shape && i < a->nd; ++i) same_shape = a->dimensions[i] == r->dimensions[i];
    if (same_shape) return 0;
    Ref ashape = Ref::steal(intp_tuple(a->nd, a->dimensions));
    Ref rshape = Ref::steal(intp_tuple(r->nd, r->dimensions));
    if (ashape && rshape)
        PyErr_Format(PyExc_ValueError,
                     "in-place %s cannot change the left operand's shape: it is %R, but the "
                     "result has shape %R",
                     symbol, ashape.get(), rshape.get());
    return -1;
}

// After an in-place call failed: when the plain operation succeeds with
// another dtype or shape than self's, that is the reason, and it replaces
// the ufunc's error (kept as the context); otherwise the error stands.
void explain_inplace_failure(PyObject *self, const char *symbol, PyObject *plain) {
    Ref failure = Ref::steal(PyErr_GetRaisedException());
    if (plain && is_array(plain) && check_inplace_result(self, symbol, vkl_array(plain)) < 0) {
        Ref replacement = Ref::steal(PyErr_GetRaisedException());
        PyException_SetContext(replacement.get(), failure.release());
        PyErr_SetRaisedException(replacement.release());
        return;
    }
    PyErr_SetRaisedException(failure.release());
}

// self <op>= other, computed into self.
PyObject *inplace(Op op, std::size_t offset, const char *symbol, PyObject *self, PyObject *other) {
    if (!is_array(self) || !is_operand(other, offset)) Py_RETURN_NOTIMPLEMENTED;
    PyObject *f = operator_ufunc(op);
    if (!f) return nullptr;
    PyObject *args[4] = {nullptr, self, other, self};
    PyObject *r =
        PyObject_Vectorcall(f, args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, op_table.out_kwnames);
    if (r || !(PyErr_ExceptionMatches(PyExc_TypeError) || PyErr_ExceptionMatches(PyExc_ValueError)))
        return r;
    Ref failure = Ref::steal(PyErr_GetRaisedException());
    Ref plain = Ref::steal(call_ufunc(op, self, other));
    PyErr_Clear();
    PyErr_SetRaisedException(failure.release());
    explain_inplace_failure(self, symbol, plain.get());
    return nullptr;
}

PyObject *matmul_callable() {
    if (matmul_function) return matmul_function;
    Ref module = Ref::steal(PyImport_ImportModule("vorkal.linalg._stacked"));
    if (!module) return nullptr;
    PyObject *f = PyObject_GetAttrString(module.get(), "matmul");
    if (!f) return nullptr;
    if (matmul_function)
        Py_DECREF(f);
    else
        matmul_function = f;
    return matmul_function;
}

// Both operands of @ are arrays; a scalar has no matrix product.  Bool is
// refused as vorkal.matmul refuses it (the ufunc would cast it to int8).
PyObject *array_matmul(PyObject *x, PyObject *y) {
    if (!is_array(x) || !is_array(y)) Py_RETURN_NOTIMPLEMENTED;
    for (PyObject *o : {x, y}) {
        if (vkl_array(o)->descr->type_num == VKL_BOOL) {
            PyErr_Format(PyExc_TypeError, "matmul: x%d must be numeric, got dtype |b1",
                         o == x ? 1 : 2);
            return nullptr;
        }
    }
    PyObject *f = matmul_callable();
    if (!f) return nullptr;
    PyObject *args[3] = {nullptr, x, y};
    return PyObject_Vectorcall(f, args + 1, 2 | PY_VECTORCALL_ARGUMENTS_OFFSET, nullptr);
}

// self @= other: the product is computed whole, then stored into self.
PyObject *array_inplace_matmul(PyObject *self, PyObject *other) {
    if (!is_array(self) || !is_array(other)) Py_RETURN_NOTIMPLEMENTED;
    Ref product = Ref::steal(array_matmul(self, other));
    if (!product) return nullptr;
    if (!is_array(product.get())) {
        PyErr_Format(PyExc_TypeError, "in-place @= needs an array product, not %.200s",
                     Py_TYPE(product.get())->tp_name);
        return nullptr;
    }
    if (check_inplace_result(self, "@=", product.arr()) < 0 ||
        array_assign(vkl_array(self), product.arr()) < 0)
        return nullptr;
    return Py_NewRef(self);
}

#define VKL_BINARY(fname, op, slot)                               \
    PyObject *fname(PyObject *x, PyObject *y) {                   \
        return binary(op, offsetof(PyNumberMethods, slot), x, y); \
    }
#define VKL_INPLACE(fname, op, slot, symbol)                               \
    PyObject *fname(PyObject *x, PyObject *y) {                            \
        return inplace(op, offsetof(PyNumberMethods, slot), symbol, x, y); \
    }

VKL_BINARY(array_add, OP_ADD, nb_add)
VKL_BINARY(array_subtract, OP_SUBTRACT, nb_subtract)
VKL_BINARY(array_multiply, OP_MULTIPLY, nb_multiply)
VKL_BINARY(array_true_divide, OP_DIVIDE, nb_true_divide)
VKL_BINARY(array_floor_divide, OP_FLOOR_DIVIDE, nb_floor_divide)
VKL_BINARY(array_remainder, OP_REMAINDER, nb_remainder)
VKL_BINARY(array_and, OP_BITWISE_AND, nb_and)
VKL_BINARY(array_or, OP_BITWISE_OR, nb_or)
VKL_BINARY(array_xor, OP_BITWISE_XOR, nb_xor)
VKL_BINARY(array_lshift, OP_LEFT_SHIFT, nb_lshift)
VKL_BINARY(array_rshift, OP_RIGHT_SHIFT, nb_rshift)

VKL_INPLACE(array_inplace_add, OP_ADD, nb_add, "+=")
VKL_INPLACE(array_inplace_subtract, OP_SUBTRACT, nb_subtract, "-=")
VKL_INPLACE(array_inplace_multiply, OP_MULTIPLY, nb_multiply, "*=")
VKL_INPLACE(array_inplace_true_divide, OP_DIVIDE, nb_true_divide, "/=")
VKL_INPLACE(array_inplace_floor_divide, OP_FLOOR_DIVIDE, nb_floor_divide, "//=")
VKL_INPLACE(array_inplace_remainder, OP_REMAINDER, nb_remainder, "%=")
VKL_INPLACE(array_inplace_and, OP_BITWISE_AND, nb_and, "&=")
VKL_INPLACE(array_inplace_or, OP_BITWISE_OR, nb_or, "|=")
VKL_INPLACE(array_inplace_xor, OP_BITWISE_XOR, nb_xor, "^=")
VKL_INPLACE(array_inplace_lshift, OP_LEFT_SHIFT, nb_lshift, "<<=")
VKL_INPLACE(array_inplace_rshift, OP_RIGHT_SHIFT, nb_rshift, ">>=")

#undef VKL_BINARY
#undef VKL_INPLACE

// pow() with a modulus has no element-wise meaning here.
PyObject *array_power(PyObject *x, PyObject *y, PyObject *mod) {
    if (mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
    return binary(OP_POW, offsetof(PyNumberMethods, nb_power), x, y);
}

PyObject *array_inplace_power(PyObject *x, PyObject *y, PyObject *mod) {
    if (mod != Py_None) Py_RETURN_NOTIMPLEMENTED;
    return inplace(OP_POW, offsetof(PyNumberMethods, nb_power), "**=", x, y);
}

PyObject *array_negative(PyObject *x) { return unary(OP_NEGATIVE, x); }
PyObject *array_positive(PyObject *x) { return unary(OP_POSITIVE, x); }
PyObject *array_absolute(PyObject *x) { return unary(OP_ABS, x); }
PyObject *array_invert(PyObject *x) { return unary(OP_BITWISE_INVERT, x); }

}  // namespace

// Python calls the comparison of the array operand, with the operator
// mirrored when the array is on the right.
PyObject *array_richcompare(PyObject *self, PyObject *other, int cmp) {
    if (!is_operand(other, COMPARE)) Py_RETURN_NOTIMPLEMENTED;
    static constexpr Op ops[] = {OP_LESS,      OP_LESS_EQUAL, OP_EQUAL,
                                 OP_NOT_EQUAL, OP_GREATER,    OP_GREATER_EQUAL};
    return call_ufunc(ops[cmp], self, other);
}

PyNumberMethods array_as_number = [] {
    PyNumberMethods m{};
    m.nb_add = boundary_entry<array_add>;
    m.nb_subtract = boundary_entry<array_subtract>;
    m.nb_multiply = boundary_entry<array_multiply>;
    m.nb_remainder = boundary_entry<array_remainder>;
    m.nb_power = boundary_entry<array_power>;
    m.nb_negative = boundary_entry<array_negative>;
    m.nb_positive = boundary_entry<array_positive>;
    m.nb_absolute = boundary_entry<array_absolute>;
    m.nb_bool = boundary_entry<array_bool>;
    m.nb_invert = boundary_entry<array_invert>;
    m.nb_lshift = boundary_entry<array_lshift>;
    m.nb_rshift = boundary_entry<array_rshift>;
    m.nb_and = boundary_entry<array_and>;
    m.nb_xor = boundary_entry<array_xor>;
    m.nb_or = boundary_entry<array_or>;
    m.nb_int = boundary_entry<array_int>;
    m.nb_float = boundary_entry<array_float>;
    m.nb_inplace_add = boundary_entry<array_inplace_add>;
    m.nb_inplace_subtract = boundary_entry<array_inplace_subtract>;
    m.nb_inplace_multiply = boundary_entry<array_inplace_multiply>;
    m.nb_inplace_remainder = boundary_entry<array_inplace_remainder>;
    m.nb_inplace_power = boundary_entry<array_inplace_power>;
    m.nb_inplace_lshift = boundary_entry<array_inplace_lshift>;
    m.nb_inplace_rshift = boundary_entry<array_inplace_rshift>;
    m.nb_inplace_and = boundary_entry<array_inplace_and>;
    m.nb_inplace_xor = boundary_entry<array_inplace_xor>;
    m.nb_inplace_or = boundary_entry<array_inplace_or>;
    m.nb_floor_divide = boundary_entry<array_floor_divide>;
    m.nb_true_divide = boundary_entry<array_true_divide>;
    m.nb_inplace_floor_divide = boundary_entry<array_inplace_floor_divide>;
    m.nb_inplace_true_divide = boundary_entry<array_inplace_true_divide>;
    m.nb_index = boundary_entry<array_index>;
    m.nb_matrix_multiply = boundary_entry<array_matmul>;
    m.nb_inplace_matrix_multiply = boundary_entry<array_inplace_matmul>;
    return m;
}();

}  // namespace vkl_engine
