// engine/ufunc_planned.cpp: _engine._call_planned(plans, a, key), the
// runner of remembered calls.
//
// It runs the plan that the dict `plans` holds for (a.dtype, a.shape[-1],
// key), a tuple (ufunc, b, dtype, length, convert): ufunc(a, b, out) into a
// new array `out` of a's shape with `length` along the last axis and dtype
// `dtype`, which is returned; a is first converted to the dtype `convert`
// as astype() would, unless that is None or a's dtype already.  It returns
// None when there is no such plan (a 0-d array or an unhashable key
// included), for the caller's full path to handle.
//
// vorkal.fft serves repeated short transforms with it: looked up, allocated
// and called here, a transform of a few points costs a fraction of doing the
// same in Python.
#include "ufunc_impl.h"

#include "array_internal.h"

#include <algorithm>

namespace vkl_engine {
namespace uf {
namespace {

PyObject *call_planned(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 3 || !PyDict_CheckExact(args[0])) {
        PyErr_SetString(PyExc_TypeError, "_call_planned(plans, a, key) takes a dict first");
        return nullptr;
    }
    if (!is_array(args[1]) || vkl_array(args[1])->nd < 1) Py_RETURN_NONE;
    const VklArrayObject *a = vkl_array(args[1]);
    Ref last = Ref::steal(PyLong_FromSsize_t(a->dimensions[a->nd - 1]));
    if (!last) return nullptr;
    Ref key = Ref::steal(PyTuple_Pack(3, as_object(a->descr), last.get(), args[2]));
    if (!key) return nullptr;
    PyObject *plan = PyDict_GetItemWithError(args[0], key.get());  // borrowed
    if (plan == nullptr) {
        if (!PyErr_Occurred()) Py_RETURN_NONE;
        if (!PyErr_ExceptionMatches(PyExc_TypeError)) return nullptr;
        PyErr_Clear();  // an unhashable key: the full path reports it
        Py_RETURN_NONE;
    }
    Ref hold = Ref::borrow(plan);  // the dict may change while the ufunc runs
    PyObject *ufunc = nullptr, *b = nullptr, *dtype = nullptr, *length = nullptr,
             *convert = nullptr;
    if (PyTuple_CheckExact(plan) && PyTuple_GET_SIZE(plan) == 5) {
        ufunc = PyTuple_GET_ITEM(plan, 0);
        b = PyTuple_GET_ITEM(plan, 1);
        dtype = PyTuple_GET_ITEM(plan, 2);
        length = PyTuple_GET_ITEM(plan, 3);
        convert = PyTuple_GET_ITEM(plan, 4);
    }
    if (ufunc == nullptr || !is_ufunc(ufunc) || as_ufunc(ufunc)->head.nin != 2 ||
        as_ufunc(ufunc)->head.nout != 1 || !PyObject_TypeCheck(dtype, &DescrType) ||
        !PyLong_CheckExact(length) ||
        (convert != Py_None && !PyObject_TypeCheck(convert, &DescrType))) {
        PyErr_SetString(PyExc_TypeError,
                        "_call_planned: a plan is a tuple (ufunc of two inputs and one output, "
                        "operand, dtype, int, dtype or None)");
        return nullptr;
    }
    vkl_intp dims[VKL_MAXDIMS];
    std::copy(a->dimensions, a->dimensions + a->nd, dims);
    dims[a->nd - 1] = PyLong_AsSsize_t(length);
    if (dims[a->nd - 1] < 0) {
        if (!PyErr_Occurred()) PyErr_SetString(PyExc_ValueError, "_call_planned: negative length");
        return nullptr;
    }
    Ref out = Ref::steal(array_new_unfilled(
        &ArrayType, reinterpret_cast<VklDescrObject *>(Py_NewRef(dtype)), a->nd, dims));
    if (!out) return nullptr;
    Ref input =
        convert == Py_None
            ? Ref::borrow(args[1])
            : Ref::steal(array_from_any(args[1], reinterpret_cast<VklDescrObject *>(convert)));
    if (!input) return nullptr;
    PyObject *call_args[3] = {input.get(), b, out.get()};
    Ref done = Ref::steal(ufunc_vectorcall(ufunc, call_args, 3, nullptr));
    if (!done) return nullptr;
    return out.release();
}

PyMethodDef planned_functions[] = {
    {"_call_planned", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(call_planned)),
     METH_FASTCALL,
     PyDoc_STR("_call_planned(plans, a, key, /)\n--\n\n"
               "Runs plans[a.dtype, a.shape[-1], key] = (ufunc, b, dtype, length, convert): "
               "ufunc(a, b, out) into a new array of a's shape with `length` along the last axis "
               "and dtype `dtype`, which is returned, a first converted to the dtype `convert` "
               "unless that is None; None when there is no such plan.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace

int planned_module_init(PyObject *module) {
    return PyModule_AddFunctions(module, planned_functions);
}

}  // namespace uf
}  // namespace vkl_engine
