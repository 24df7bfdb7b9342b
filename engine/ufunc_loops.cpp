// engine/ufunc_loops.cpp: loops added to a ufunc after creation (replace,
// record loops, loops from loop specifications) and ufunc.at.
//
// ufunc.at(a, indices[, b]) works on the first axis of a, in place and
// unbuffered.  Every index is checked (negative ones wrap once) before
// anything is written, on both paths:
// - with an indexed loop (a loop specification that has one) and a 1-d a,
//   one call: args [a, indices as int64 (as given), b], dimensions [count],
//   steps [stride of a, 8, stride of b or 0, length of a];
// - otherwise the selected loop runs once per index, in index order, over
//   a[i] (and the matching slice of b broadcast to a[indices]).
// Ufuncs with a core signature do not support at().
#include "ufunc_impl.h"
#include "array_internal.h"

#include <climits>
#include <cstring>
#include <exception>
#include <new>

namespace vkl_engine {
namespace uf {

namespace {

int check_ufunc(PyObject *o, const char *what) {
    if (is_ufunc(o)) return 0;
    PyErr_Format(PyExc_TypeError, "%s: expected a ufunc, got '%.200s'", what,
                 o ? Py_TYPE(o)->tp_name : "NULL");
    return -1;
}

// The built-in type whose dtype class is `cls`, or -1.
int type_of_class(PyObject *cls) {
    static const int builtin[] = {VKL_INT,        VKL_INTP,   VKL_UINT64,
                                  VKL_FLOAT,      VKL_DOUBLE, VKL_LONGDOUBLE,
                                  VKL_CFLOAT,     VKL_CDOUBLE, VKL_CLONGDOUBLE};
    for (int t : builtin) {
        VklDescrObject *d = descr_from_typenum(t);
        if (d == nullptr) {
            PyErr_Clear();
            continue;
        }
        const bool match = descr_class(d) == cls;
        Py_DECREF(obj(d));
        if (match) return t;
    }
    return -1;
}

int add_spec_loop(PyObject *ufunc, LoopSpec *spec) {
    if (check_ufunc(ufunc, "adding a loop from a loop specification") < 0) return -1;
    UFuncObject *uf = as_ufunc(ufunc);
    UFuncState &st = *uf->state;
    if (spec == nullptr || spec->dtypes == nullptr || spec->slots == nullptr) {
        PyErr_Format(PyExc_ValueError, "ufunc '%s': incomplete loop specification", st.name);
        return -1;
    }
    const char *lname = spec->name ? spec->name : "?";
    if (spec->nin != uf->head.nin || spec->nout != uf->head.nout) {
        PyErr_Format(PyExc_ValueError,
                     "loop '%s' has %d input(s) and %d output(s), but ufunc '%s' has %d and %d",
                     lname, int(spec->nin), int(spec->nout), st.name, uf->head.nin,
                     uf->head.nout);
        return -1;
    }
    SpecLoop loop;
    loop.name = lname;
    for (int k = 0; k < uf->head.nargs; ++k) {
        PyObject *cls = spec->dtypes[k];
        const int t = cls ? type_of_class(cls) : -1;
        if (t < 0) {
            PyErr_Format(PyExc_TypeError,
                         "loop '%s' of ufunc '%s': entry %d of its dtype classes is not the "
                         "class of a built-in dtype", lname, st.name, k);
            return -1;
        }
        loop.classes.push_back(Ref::borrow(cls));
        loop.type_nums.push_back(t);
    }
    loop.strided = nullptr;
    loop.indexed = nullptr;
    for (const LoopSlot *s = spec->slots; s->slot != VKL_LOOPSLOT_END; ++s) {
        switch (s->slot) {
        case VKL_LOOPSLOT_STRIDED:
            loop.strided = reinterpret_cast<HostMethodLoopFn>(s->pfunc);
            break;
        case VKL_LOOPSLOT_INDEXED:
            loop.indexed = reinterpret_cast<HostMethodLoopFn>(s->pfunc);
            break;
        default:
            PyErr_Format(PyExc_ValueError, "loop '%s' of ufunc '%s': unknown slot id %d",
                         lname, st.name, int(s->slot));
            return -1;
        }
    }
    if (loop.strided == nullptr) {
        PyErr_Format(PyExc_ValueError, "loop '%s' of ufunc '%s' has no strided loop", lname,
                     st.name);
        return -1;
    }
    for (const SpecLoop &other : st.spec_loops) {
        if (other.type_nums == loop.type_nums) {
            PyErr_Format(PyExc_RuntimeError,
                         "ufunc '%s' already has a loop for these dtype classes", st.name);
            return -1;
        }
    }
    st.spec_loops.push_back(std::move(loop));
    return 0;
}

int register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                         VklDescrObject **operand_descrs, void *data) {
    if (check_ufunc(ufunc, "registering a record loop") < 0) return -1;
    UFuncObject *uf = as_ufunc(ufunc);
    UFuncState &st = *uf->state;
    auto is_record = [](VklDescrObject *d) {
        return d != nullptr && PyObject_TypeCheck(obj(d), &DescrType) &&
               d->type_num == VKL_RECORD;
    };
    if (!is_record(record) || loop == nullptr) {
        PyErr_Format(PyExc_TypeError,
                     "ufunc '%s': a record loop needs a record dtype and a loop function",
                     st.name);
        return -1;
    }
    RecordLoop rl;
    rl.record = Ref::borrow(obj(record));
    rl.loop = loop;
    rl.data = data;
    for (int k = 0; k < uf->head.nargs; ++k) {
        VklDescrObject *d = operand_descrs ? operand_descrs[k] : record;
        if (d == nullptr || !PyObject_TypeCheck(obj(d), &DescrType)) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s': operand %d of a record loop has no dtype", st.name, k);
            return -1;
        }
        rl.descrs.push_back(Ref::borrow(obj(d)));
    }
    for (const RecordLoop &other : st.record_loops) {
        if (descr_equal(other.record.descr(), record)) {
            PyErr_Format(PyExc_RuntimeError,
                         "ufunc '%s' already has a loop for this record dtype", st.name);
            return -1;
        }
    }
    st.record_loops.push_back(std::move(rl));
    return 0;
}

// ---- ufunc.at -------------------------------------------------------------------

// Reads the indices as int64 values, in C order.  0 / -1.
int read_indices(PyObject *given, std::vector<std::int64_t> &out) {
    Ref idx = Ref::steal(array_from_any(given, nullptr));
    if (!idx) return -1;
    VklDescrObject *d = idx.arr()->descr;
    const int t = d->type_num;
    // A zero dimension decides first: the other dimensions may multiply past any range.
    const vkl_intp count = array_size(idx.arr());
    if (count == 0) {  // an empty list has no dtype worth checking
        out.clear();
        return 0;
    }
    if (t != VKL_INT && t != VKL_INTP && t != VKL_UINT64) {
        PyErr_SetString(PyExc_IndexError, "at(): indices must be integers");
        return -1;
    }
    Ref native = Ref::steal(obj(descr_native(d)));
    if (!native) return -1;
    Ref flat = Ref::steal(array_copy_as(idx.arr(), native.descr()));
    if (!flat) return -1;
    VklArrayObject *a = flat.arr();
    out.resize(std::size_t(count));
    for (vkl_intp i = 0; i < count; ++i) {
        const char *p = a->data + i * d->elsize;
        if (t == VKL_INT) {
            std::int32_t v;
            std::memcpy(&v, p, sizeof v);
            out[std::size_t(i)] = v;
        } else if (t == VKL_INTP) {
            std::memcpy(&out[std::size_t(i)], p, 8);
        } else {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            if (v > std::uint64_t(INT64_MAX)) {
                PyErr_Format(PyExc_IndexError, "at(): index %llu is out of bounds",
                             static_cast<unsigned long long>(v));
                return -1;
            }
            out[std::size_t(i)] = std::int64_t(v);
        }
    }
    return 0;
}

PyObject *at_impl(UFuncObject *uf, PyObject *args, PyObject *kwds) {
    const UFuncState &st = *uf->state;
    const int nin = uf->head.nin;
    if (kwds != nullptr && PyDict_GET_SIZE(kwds) > 0) {
        PyErr_Format(PyExc_TypeError, "ufunc '%s'.at() takes no keyword arguments", st.name);
        return nullptr;
    }
    if (uf->head.nout != 1 || (nin != 1 && nin != 2) || st.has_signature) {
        PyErr_Format(PyExc_TypeError,
                     "ufunc '%s'.at() needs a unary or binary ufunc with one output and "
                     "no core signature", st.name);
        return nullptr;
    }
    const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
    if (nargs != nin + 1) {
        PyErr_Format(PyExc_TypeError, "ufunc '%s'.at() takes %d arguments (%zd given)",
                     st.name, nin + 1, nargs);
        return nullptr;
    }
    PyObject *a_obj = PyTuple_GET_ITEM(args, 0);
    if (!is_array(a_obj)) {
        PyErr_Format(PyExc_TypeError, "ufunc '%s'.at(): the first argument must be an array, "
                     "not '%.200s'", st.name, Py_TYPE(a_obj)->tp_name);
        return nullptr;
    }
    VklArrayObject *a = reinterpret_cast<VklArrayObject *>(a_obj);
    if (!(a->flags & VKL_ARRAY_WRITEABLE)) {
        PyErr_Format(PyExc_ValueError, "ufunc '%s'.at(): the array is read-only", st.name);
        return nullptr;
    }
    if (a->nd < 1) {
        PyErr_Format(PyExc_IndexError, "ufunc '%s'.at(): a 0-d array cannot be indexed",
                     st.name);
        return nullptr;
    }
    if (!array_is_aligned(a)) {
        // Loops only see aligned operands: work on an aligned copy, then copy
        // it back (nothing is written when at() fails before its loop).
        Ref tmp = Ref::steal(array_copy_to(a, a->descr, &ArrayType));
        Ref targs = Ref::steal(PyTuple_New(nargs));
        if (!tmp || !targs) return nullptr;
        PyTuple_SET_ITEM(targs.get(), 0, Py_NewRef(tmp.get()));
        for (Py_ssize_t i = 1; i < nargs; ++i)
            PyTuple_SET_ITEM(targs.get(), i, Py_NewRef(PyTuple_GET_ITEM(args, i)));
        Ref done = Ref::steal(at_impl(uf, targs.get(), nullptr));
        if (!done || copy_values(a, tmp.arr()) < 0) return nullptr;
        return done.release();
    }

    std::vector<std::int64_t> indices;
    if (read_indices(PyTuple_GET_ITEM(args, 1), indices) < 0) return nullptr;
    const vkl_intp len = a->dimensions[0];
    std::vector<std::int64_t> wrapped(indices.size());
    for (std::size_t i = 0; i < indices.size(); ++i) {
        std::int64_t w = indices[i] < 0 ? indices[i] + len : indices[i];
        if (w < 0 || w >= len) {
            PyErr_Format(PyExc_IndexError, "index %lld is out of bounds for axis 0 with size %zd",
                         static_cast<long long>(indices[i]), len);
            return nullptr;
        }
        wrapped[i] = w;
    }

    std::vector<InputOperand> ops;
    PyObject *items[2] = {a_obj, nin == 2 ? PyTuple_GET_ITEM(args, 2) : nullptr};
    if (collect_inputs(uf, items, nin, ops) < 0) return nullptr;
    LoopChoice choice;
    if (select_loop(uf, ops, choice) < 0) return nullptr;
    for (int k : {0, nin}) {
        VklDescrObject *want = choice.descrs[std::size_t(k)].descr();
        const bool same = choice.kind == LoopChoice::Record
                              ? descr_equal(a->descr, want)
                              : a->descr->type_num == want->type_num && descr_is_native(a->descr);
        if (!same) {
            PyErr_Format(PyExc_TypeError,
                         "ufunc '%s'.at(): the array's dtype does not match the selected "
                         "loop, which works in place only on its own type", st.name);
            return nullptr;
        }
    }
    if (nin == 2 && prepare_input(uf, 1, ops[1], choice) < 0) return nullptr;
    if (nin == 2 && arrays_overlap(a, ops[1].arr.arr())) {
        // b is read in full before a is written.
        VklArrayObject *bb = ops[1].arr.arr();
        PyObject *copy = array_copy_to(bb, bb->descr, &ArrayType);
        if (copy == nullptr) return nullptr;
        ops[1].arr = Ref::steal(copy);
    }

    // b broadcast to (count,) + a.shape[1:].
    const vkl_intp count = vkl_intp(indices.size());
    std::vector<vkl_intp> target(1, count);
    target.insert(target.end(), a->dimensions + 1, a->dimensions + a->nd);
    std::vector<vkl_intp> b_strides(target.size(), 0);
    VklArrayObject *b = nin == 2 ? ops[1].arr.arr() : nullptr;
    auto broadcast_b = [&]() {
        if (b->nd > int(target.size())) return false;
        for (int i = 0; i < b->nd; ++i) {
            const std::size_t t = target.size() - std::size_t(b->nd) + std::size_t(i);
            if (b->dimensions[i] == target[t]) b_strides[t] = b->strides[i];
            else if (b->dimensions[i] != 1) return false;
        }
        return true;
    };
    if (b != nullptr && !broadcast_b()) {
        PyErr_Format(PyExc_ValueError,
                     "ufunc '%s'.at(): the second operand cannot be broadcast to the "
                     "indexed elements", st.name);
        return nullptr;
    }

    const int nop = nin + 1;
    LoopPlan plan;
    plan.nop = nop;
    const SpecLoop *spec = choice.kind == LoopChoice::Spec
                               ? &st.spec_loops[std::size_t(choice.index)] : nullptr;
    if (spec != nullptr && spec->indexed != nullptr && a->nd == 1) {
        std::vector<char *> call_args{a->data, reinterpret_cast<char *>(indices.data())};
        if (b != nullptr) call_args.push_back(b->data);
        vkl_intp dimensions[1] = {count};
        vkl_intp steps[4] = {a->strides[0], vkl_intp(sizeof(std::int64_t)),
                             b != nullptr ? b_strides[0] : 0, len};
        std::vector<VklDescrObject *> descrs;
        for (const Ref &r : choice.descrs) descrs.push_back(r.descr());
        MethodContext context{reinterpret_cast<PyObject *>(uf), spec, descrs.data()};
        int status;
        Py_BEGIN_ALLOW_THREADS
        status = spec->indexed(&context, call_args.data(), dimensions, steps, nullptr);
        Py_END_ALLOW_THREADS
        if (PyErr_Occurred()) return nullptr;
        if (status != 0) {
            PyErr_Format(PyExc_RuntimeError,
                         "indexed loop '%s' of ufunc '%s' failed with status %d",
                         spec->name.c_str(), st.name, status);
            return nullptr;
        }
        Py_RETURN_NONE;
    }
    if (count == 0) Py_RETURN_NONE;

    // One walk over a[i] per index; operands a[i], (b[j],) a[i].
    const std::size_t inner_nd = std::size_t(a->nd - 1);
    std::vector<vkl_intp> shape(a->dimensions + 1, a->dimensions + a->nd);
    std::vector<vkl_intp> strides(inner_nd * std::size_t(nop), 0);
    for (std::size_t d = 0; d < inner_nd; ++d) {
        strides[d * std::size_t(nop)] = a->strides[d + 1];
        if (b != nullptr) strides[d * std::size_t(nop) + 1] = b_strides[d + 1];
        strides[d * std::size_t(nop) + std::size_t(nin)] = a->strides[d + 1];
    }
    plan.steps.assign(std::size_t(nop), 0);
    plan_loop_dims(plan, shape, strides);
    plan.dimensions.assign(1, 0);
    plan.base.assign(std::size_t(nop), nullptr);
    for (vkl_intp j = 0; j < count; ++j) {
        char *row = a->data + wrapped[std::size_t(j)] * a->strides[0];
        plan.repeat_bases.push_back(row);
        if (b != nullptr) plan.repeat_bases.push_back(b->data + j * b_strides[0]);
        plan.repeat_bases.push_back(row);
    }
    if (run_plan(uf, choice, plan) < 0) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyObject *ufunc_at(PyObject *self, PyObject *args, PyObject *kwds) {
    return python_boundary([&] { return at_impl(as_ufunc(self), args, kwds); });
}

}  // namespace uf

int ufunc_replace_loop(PyObject *ufunc, HostLoopFn newfunc, const int *type_nums,
                       HostLoopFn *oldfunc) {
    if (uf::check_ufunc(ufunc, "replacing a loop") < 0) return -1;
    if (newfunc == nullptr || type_nums == nullptr) {
        PyErr_SetString(PyExc_ValueError, "replacing a loop needs a function and type numbers");
        return -1;
    }
    uf::UFuncObject *u = uf::as_ufunc(ufunc);
    uf::UFuncState &st = *u->state;
    const int nargs = u->head.nargs;
    for (int r = 0; r < st.ntypes; ++r) {
        bool match = true;
        for (int k = 0; k < nargs && match; ++k)
            match = int(st.types[std::size_t(r) * nargs + k]) == type_nums[k];
        if (!match) continue;
        if (oldfunc != nullptr) *oldfunc = st.funcs[r];
        st.funcs[r] = newfunc;
        return 0;
    }
    return -1;
}

int ufunc_register_record_loop(PyObject *ufunc, VklDescrObject *record, HostLoopFn loop,
                               VklDescrObject **operand_descrs, void *data) {
    try {
        return uf::register_record_loop(ufunc, record, loop, operand_descrs, data);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
}

int ufunc_add_spec_loop(PyObject *ufunc, LoopSpec *spec) {
    try {
        return uf::add_spec_loop(ufunc, spec);
    } catch (const std::bad_alloc &) {
        PyErr_NoMemory();
        return -1;
    }
}

}  // namespace vkl_engine
