// engine/ufunc_at.cpp: ufunc.at(a, indices[, b]), the unbuffered in-place
// application at given indices of a's first axis.
//
// Every index is checked (negative ones wrap once) before anything is
// written, on both paths:
// - with an indexed loop (a loop specification that has one) and a 1-d a,
//   one call: args [a, indices as int64 (as given), b], dimensions [count],
//   steps [stride of a, 8, stride of b or 0, length of a];
// - otherwise the selected loop runs once per index, in index order, over
//   a[i] (and the matching slice of b broadcast to a[indices]).
// Ufuncs with a core signature do not support at().
#include "array_internal.h"
#include "ufunc_impl.h"

#include <climits>
#include <cstring>

namespace vkl_engine {
namespace uf {

namespace {

// Everything both paths work from.
struct AtCall {
    UFuncObject *uf;
    VklArrayObject *a = nullptr;  // borrowed: the first argument
    VklArrayObject *b = nullptr;  // borrowed from inputs[1], or null
    Operands inputs;
    LoopChoice choice;
    std::vector<std::int64_t> indices;  // as given
    std::vector<std::int64_t> rows;     // wrapped into [0, len)
    std::vector<vkl_intp> b_strides;    // b broadcast to (count,) + a.shape[1:]

    explicit AtCall(UFuncObject *u) : uf(u) {}
    const char *name() const { return uf->state->name; }
    vkl_intp count() const { return vkl_intp(indices.size()); }
};

// The checks that need nothing but the arguments; the array, or nullptr.
VklArrayObject *check_arguments(UFuncObject *uf, PyObject *args, PyObject *kwds) {
    const UFuncState &st = *uf->state;
    const int nin = uf->head.nin;
    if (kwds != nullptr && PyDict_GET_SIZE(kwds) > 0) {
        PyErr_Format(PyExc_TypeError, "ufunc '%s'.at() takes no keyword arguments", st.name);
        return nullptr;
    }
    if (uf->head.nout != 1 || (nin != 1 && nin != 2) || st.has_signature) {
        PyErr_Format(PyExc_TypeError,
                     "ufunc '%s'.at() needs a unary or binary ufunc with one output and "
                     "no core signature",
                     st.name);
        return nullptr;
    }
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (nargs != nin + 1) {
        PyErr_Format(PyExc_TypeError, "ufunc '%s'.at() takes %d arguments (%zd given)", st.name,
                     nin + 1, nargs);
        return nullptr;
    }
    PyObject *a_obj = PyTuple_GET_ITEM(args, 0);
    if (!is_array(a_obj)) {
        PyErr_Format(PyExc_TypeError,
                     "ufunc '%s'.at(): the first argument must be an array, "
                     "not '%.200s'",
                     st.name, Py_TYPE(a_obj)->tp_name);
        return nullptr;
    }
    VklArrayObject *a = vkl_array(a_obj);
    if (!array_writeable(a)) {
        PyErr_Format(PyExc_ValueError, "ufunc '%s'.at(): the array is read-only", st.name);
        return nullptr;
    }
    if (a->nd < 1) {
        PyErr_Format(PyExc_IndexError, "ufunc '%s'.at(): a 0-d array cannot be indexed", st.name);
        return nullptr;
    }
    return a;
}

// Reads the indices as int64 values in C order and wraps them onto a's first
// axis.  0 / -1.
int read_indices(AtCall &call, PyObject *given) {
    Ref idx = Ref::steal(array_from_any(given, nullptr));
    if (!idx) return -1;
    VklDescrObject *d = idx.arr()->descr;
    const int t = d->type_num;
    const vkl_intp count = array_size(idx.arr());
    call.indices.clear();
    call.rows.clear();
    if (count == 0) return 0;  // an empty list has no dtype worth checking
    const char kind = builtin_kind(t);
    if (kind != 'i' && kind != 'u') {
        PyErr_SetString(PyExc_IndexError, "at(): indices must be integers");
        return -1;
    }
    // Every integer type but uint64 converts to int64 without loss.
    const bool wide_unsigned = t == VKL_UINT64;
    Ref as = Ref::steal(as_object(wide_unsigned ? descr_native(d) : descr_from_typenum(VKL_INTP)));
    if (!as) return -1;
    Ref flat = Ref::steal(array_copy_as(idx.arr(), as.descr()));
    if (!flat) return -1;
    const char *p = flat.arr()->data;
    call.indices.resize(std::size_t(count));
    for (vkl_intp i = 0; i < count; ++i, p += as.descr()->elsize) {
        std::int64_t &v = call.indices[std::size_t(i)];
        if (!wide_unsigned) {
            std::memcpy(&v, p, sizeof v);
        } else {
            std::uint64_t u;
            std::memcpy(&u, p, sizeof u);
            if (u > std::uint64_t(INT64_MAX)) {
                PyErr_Format(PyExc_IndexError, "at(): index %llu is out of bounds",
                             static_cast<unsigned long long>(u));
                return -1;
            }
            v = std::int64_t(u);
        }
    }
    const vkl_intp len = call.a->dimensions[0];
    call.rows.resize(call.indices.size());
    for (std::size_t i = 0; i < call.indices.size(); ++i) {
        const std::int64_t w = call.indices[i] < 0 ? call.indices[i] + len : call.indices[i];
        if (w < 0 || w >= len) {
            PyErr_Format(PyExc_IndexError, "index %lld is out of bounds for axis 0 with size %zd",
                         static_cast<long long>(call.indices[i]), len);
            return -1;
        }
        call.rows[i] = w;
    }
    return 0;
}

// Picks the loop, which must work in place on a's own dtype, and readies b.
int choose_loop(AtCall &call, PyObject *b_given) {
    const int nin = call.uf->head.nin;
    PyObject *items[2] = {as_object(call.a), b_given};
    if (collect_inputs(call.uf, items, nin, call.inputs) < 0) return -1;
    if (select_loop(call.uf, call.inputs, call.choice) < 0) return -1;
    for (int k : {0, nin}) {
        if (!loop_accepts(call.choice, call.a->descr, call.choice.descrs[std::size_t(k)])) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s'.at(): the array's dtype does not match the selected "
                         "loop, which works in place only on its own type",
                         call.name());
            return -1;
        }
    }
    if (nin != 2) return 0;
    InputOperand &b = call.inputs[1];
    if (prepare_input(call.uf, 1, b, call.choice) < 0) return -1;
    if (arrays_overlap(call.a, b.arr.arr())) {
        // b is read in full before a is written.
        PyObject *copy = array_copy_to(b.arr.arr(), b.arr.arr()->descr, &ArrayType);
        if (copy == nullptr) return -1;
        b.arr = Ref::steal(copy);
    }
    call.b = b.arr.arr();
    std::vector<vkl_intp> target(1, call.count());
    target.insert(target.end(), call.a->dimensions + 1, call.a->dimensions + call.a->nd);
    call.b_strides.assign(target.size(), 0);
    if (!broadcast_strides(call.b->nd, call.b->dimensions, call.b->strides, int(target.size()),
                           target.data(), call.b_strides.data())) {
        PyErr_Format(PyExc_ValueError,
                     "ufunc '%s'.at(): the second operand cannot be broadcast to the "
                     "indexed elements",
                     call.name());
        return -1;
    }
    return 0;
}

// One call of the loop's indexed function over every index.
int run_indexed(const AtCall &call, const SpecLoop &spec) {
    VklArrayObject *a = call.a, *b = call.b;
    std::vector<char *> args{
        a->data, reinterpret_cast<char *>(const_cast<std::int64_t *>(call.indices.data()))};
    if (b != nullptr) args.push_back(b->data);
    vkl_intp dimensions[1] = {call.count()};
    vkl_intp steps[4] = {a->strides[0], vkl_intp(sizeof(std::int64_t)),
                         b != nullptr ? call.b_strides[0] : 0, a->dimensions[0]};
    MethodContext context{as_object(call.uf), &spec, call.choice.descrs.data()};
    int status;
    Py_BEGIN_ALLOW_THREADS status = spec.indexed(&context, args.data(), dimensions, steps, nullptr);
    Py_END_ALLOW_THREADS return loop_outcome(*call.uf->state, &spec, status, "indexed loop");
}

// The selected loop once per index over a[i]: operands a[i], (b[j],) a[i].
int run_per_index(const AtCall &call) {
    VklArrayObject *a = call.a, *b = call.b;
    const int nin = call.uf->head.nin, nop = nin + 1;
    const std::size_t inner_nd = std::size_t(a->nd - 1), n = std::size_t(nop);
    LoopPlan plan;
    plan.nop = nop;
    plan.shape.assign(a->dimensions + 1, a->dimensions + a->nd);
    plan.strides.assign(inner_nd * n, 0);
    for (std::size_t d = 0; d < inner_nd; ++d) {
        plan.strides[d * n] = a->strides[d + 1];
        if (b != nullptr) plan.strides[d * n + 1] = call.b_strides[d + 1];
        plan.strides[d * n + std::size_t(nin)] = a->strides[d + 1];
    }
    plan.base.assign(n, nullptr);
    for (vkl_intp j = 0; j < call.count(); ++j) {
        char *row = a->data + call.rows[std::size_t(j)] * a->strides[0];
        plan.repeat_bases.push_back(row);
        if (b != nullptr) plan.repeat_bases.push_back(b->data + j * call.b_strides[0]);
        plan.repeat_bases.push_back(row);
    }
    return run_plan(call.uf, call.choice, plan);
}

PyObject *at_impl(UFuncObject *uf, PyObject *args, PyObject *kwds) {
    AtCall call(uf);
    call.a = check_arguments(uf, args, kwds);
    if (call.a == nullptr) return nullptr;
    if (!array_is_aligned(call.a)) {
        // Loops only see aligned operands: work on an aligned copy, then copy
        // it back (nothing is written when at() fails before its loop).
        const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
        Ref tmp(array_copy_to(call.a, call.a->descr, &ArrayType));
        Ref targs(PyTuple_New(nargs));
        if (!tmp || !targs) return nullptr;
        PyTuple_SET_ITEM(targs.get(), 0, Py_NewRef(tmp.get()));
        for (Py_ssize_t i = 1; i < nargs; ++i)
            PyTuple_SET_ITEM(targs.get(), i, Py_NewRef(PyTuple_GET_ITEM(args, i)));
        Ref done(at_impl(uf, targs.get(), nullptr));
        if (!done || copy_values(call.a, tmp.arr()) < 0) return nullptr;
        return done.release();
    }
    if (read_indices(call, PyTuple_GET_ITEM(args, 1)) < 0) return nullptr;
    if (choose_loop(call, uf->head.nin == 2 ? PyTuple_GET_ITEM(args, 2) : nullptr) < 0)
        return nullptr;
    const SpecLoop *spec = call.choice.kind == LoopChoice::Spec
                               ? &uf->state->spec_loops[std::size_t(call.choice.index)]
                               : nullptr;
    int rc = 0;
    if (spec != nullptr && spec->indexed != nullptr && call.a->nd == 1)
        rc = run_indexed(call, *spec);
    else if (call.count() > 0)
        rc = run_per_index(call);
    if (rc < 0) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyObject *ufunc_at(PyObject *self, PyObject *args, PyObject *kwds) {
    return python_boundary<PyObject *>([&] { return at_impl(as_ufunc(self), args, kwds); });
}

}  // namespace uf
}  // namespace vkl_engine
