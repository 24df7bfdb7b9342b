// engine/ufunc_at.cpp: ufunc.at(a, indices[, b]), the unbuffered in-place
// application at given indices of a's first axis, or, with a tuple of
// integers and integer arrays, at the elements a[indices] selects from the
// leading axes (broadcast together as indexing broadcasts them).
//
// Every index is checked (negative ones wrap once) before anything is
// written, on every path:
// - with an indexed loop and a 1-d a, one call: args [a, indices as int64
//   (as given), b], dimensions [count], steps [stride of a, 8, stride of b
//   or 0, length of a].  The loop is a type row's (slot 44; the indices may
//   be the caller's own int64 array, which the row's loop guards against)
//   or a loop specification's (always a private copy of the indices);
// - otherwise the selected loop runs once per index, in index order, over
//   a[i] (and the matching slice of b broadcast to a[indices]): one call
//   when a[i] is an element or a row, a walk of a[i] beyond that; a tuple
//   of indices always takes this path.
// Ufuncs with a core signature do not support at().
#include "array_internal.h"
#include "ufunc_impl.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace vkl_engine {
namespace uf {

namespace {

// Everything the paths work from.
struct AtCall {
    UFuncObject *uf;
    VklArrayObject *a = nullptr;  // borrowed: the first argument
    VklArrayObject *b = nullptr;  // borrowed from inputs[1], or null
    Operands inputs;
    LoopChoice choice;
    // Not for a tuple: the indices as given, C-ordered native int64 values
    // in index_array, which is a private copy or (private_indices false) the
    // caller's own array.
    Ref index_array;
    const std::int64_t *indices = nullptr;
    bool private_indices = false;
    vkl_intp n = 0;                   // how many indices
    std::vector<vkl_intp> offsets;    // byte offsets into a, one per index
    int axes = 1;                     // leading axes of a the indices take
    std::vector<vkl_intp> shape{0};   // the indices' (broadcast) shape
    std::vector<vkl_intp> b_strides;  // b broadcast to shape + a.shape[axes:]
    std::vector<vkl_intp> b_offsets;  // byte offsets into b, one per index

    explicit AtCall(UFuncObject *u) : uf(u) {}
    const char *name() const { return uf->state->name; }
    vkl_intp count() const { return n; }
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

int index_out_of_bounds(std::int64_t index, int axis, vkl_intp len) {
    PyErr_Format(PyExc_IndexError, "index %lld is out of bounds for axis %d with size %zd",
                 static_cast<long long>(index), axis, len);
    return -1;
}

// 0 when every index lies in [-len, len), else -1 with the IndexError of the
// first that does not.  It reads every index of a big at() call, so it is
// one vector pass: v lies in [-len, len) exactly when v + len, unsigned, is
// below 2 len; the sign flip makes that a signed comparison.
int check_bounds(const std::int64_t *v, vkl_intp n, vkl_intp len) {
    // Two lanes: the baseline's vector width.
    using Lanes = std::int64_t __attribute__((vector_size(16)));
    using Unsigned = std::uint64_t __attribute__((vector_size(16)));
    constexpr int width = sizeof(Lanes) / sizeof(std::int64_t);
    constexpr std::uint64_t sign = std::uint64_t{1} << 63;
    if (len == 0) return index_out_of_bounds(v[0], 0, len);
    // The largest biased value in bounds (greater-than is the comparison
    // the vector units have).
    const std::int64_t last = std::int64_t((2 * std::uint64_t(len) - 1) ^ sign);
    auto biased = [&](std::int64_t x) {
        return std::int64_t((std::uint64_t(x) + std::uint64_t(len)) ^ sign);
    };
    const Unsigned ulen = Unsigned{} + std::uint64_t(len), usign = Unsigned{} + sign;
    const Lanes vlast = Lanes{} + last;
    Lanes out{};
    vkl_intp i = 0;
    auto lanes_out = [&](vkl_intp at) {
        Unsigned x;
        std::memcpy(&x, v + at, sizeof x);
        return Lanes((x + ulen) ^ usign) > vlast;
    };
    for (; i + 4 * width <= n; i += 4 * width) {
        out |= (lanes_out(i) | lanes_out(i + width)) |
               (lanes_out(i + 2 * width) | lanes_out(i + 3 * width));
    }
    bool bad = false;
    for (int j = 0; j < width; ++j) bad = bad || out[j] != 0;
    for (; i < n && !bad; ++i) bad = biased(v[i]) > last;
    if (!bad) return 0;
    for (i = 0; i < n; ++i)
        if (biased(v[i]) > last) return index_out_of_bounds(v[i], 0, len);
    // The indices may be the caller's, which another thread may write: this
    // second look found none out of bounds any more.
    PyErr_Format(PyExc_IndexError, "an index changed while at() checked it");
    return -1;
}

// The array is C-ordered: its elements lie one after the other.
bool c_ordered(const VklArrayObject *a) {
    vkl_intp expect = a->descr->elsize;
    for (int d = a->nd - 1; d >= 0; --d) {
        if (a->dimensions[d] == 1) continue;
        if (a->strides[d] != expect) return false;
        expect *= a->dimensions[d];
    }
    return true;
}

// Reads the indices into call.indices as C-ordered int64 values (no copy
// when they already are) and checks them against a's first axis.  0 / -1.
int read_indices(AtCall &call, PyObject *given) {
    Ref idx = Ref::steal(array_from_any(given, nullptr));
    if (!idx) return -1;
    VklArrayObject *ia = idx.arr();
    VklDescrObject *d = ia->descr;
    const int t = d->type_num;
    const vkl_intp count = array_size(ia);
    call.shape = {count};
    call.n = count;
    if (count == 0) return 0;  // an empty list has no dtype worth checking
    const char kind = builtin_kind(t);
    if (kind != 'i' && kind != 'u') {
        PyErr_SetString(PyExc_IndexError, "at(): indices must be integers");
        return -1;
    }
    // The given indices serve as they are unless they lie in memory a shares
    // (they are all read before a is written).
    if (t == VKL_INTP && descr_is_native(d) && array_is_aligned(ia) && c_ordered(ia) &&
        !arrays_overlap(call.a, ia)) {
        call.index_array = std::move(idx);
    } else if (t == VKL_UINT64) {
        // Every integer type but uint64 converts to int64 without loss.
        Ref native = Ref::steal(as_object(descr_native(d)));
        if (!native) return -1;
        Ref u = Ref::steal(array_copy_as(ia, native.descr()));
        if (!u) return -1;
        const char *p = u.arr()->data;
        for (vkl_intp i = 0; i < count; ++i, p += sizeof(std::uint64_t)) {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            if (v > std::uint64_t(INT64_MAX)) {
                PyErr_Format(PyExc_IndexError, "at(): index %llu is out of bounds",
                             static_cast<unsigned long long>(v));
                return -1;
            }
        }
        // Values up to INT64_MAX read the same as int64.
        call.private_indices = true;
        call.index_array = std::move(u);
    } else {
        call.private_indices = true;
        call.index_array = Ref::steal(array_copy_as(ia, builtin_descr(VKL_INTP)));
        if (!call.index_array) return -1;
    }
    call.indices = reinterpret_cast<const std::int64_t *>(call.index_array.arr()->data);
    return check_bounds(call.indices, count, call.a->dimensions[0]);
}

// The byte offset into a of every index (read once more, and checked again:
// the caller's array may have changed since).  0 / -1.
int fill_offsets(AtCall &call) {
    const vkl_intp len = call.a->dimensions[0];
    call.offsets.resize(std::size_t(call.n));
    for (vkl_intp i = 0; i < call.n; ++i) {
        const std::int64_t v = call.indices[i];
        const std::int64_t w = v < 0 ? v + len : v;
        if (w < 0 || w >= len) return index_out_of_bounds(v, 0, len);
        call.offsets[std::size_t(i)] = w * call.a->strides[0];
    }
    return 0;
}

// An integer index as a C-ordered int64 array (uint64 values beyond int64
// refused, an empty one of any dtype taken as int64); null on error.
Ref int64_index(PyObject *given) {
    if (given == Py_None || given == Py_Ellipsis || PySlice_Check(given) || PyTuple_Check(given) ||
        PyBool_Check(given)) {
        PyErr_SetString(PyExc_IndexError,
                        "at(): a tuple of indices takes one integer or integer array per axis");
        return Ref();
    }
    Ref idx = Ref::steal(array_from_any(given, nullptr));
    if (!idx) return Ref();
    const int t = idx.arr()->descr->type_num;
    const char kind = builtin_kind(t);
    if (array_size(idx.arr()) > 0 && kind != 'i' && kind != 'u') {
        PyErr_SetString(PyExc_IndexError, "at(): indices must be integers");
        return Ref();
    }
    if (t == VKL_UINT64) {
        Ref u = Ref::steal(array_copy_as(idx.arr(), idx.arr()->descr));
        if (!u) return Ref();
        const char *p = u.arr()->data;
        for (vkl_intp i = 0, n = array_size(u.arr()); i < n; ++i, p += sizeof(std::uint64_t)) {
            std::uint64_t v;
            std::memcpy(&v, p, sizeof v);
            if (v > std::uint64_t(INT64_MAX)) {
                PyErr_Format(PyExc_IndexError, "at(): index %llu is out of bounds",
                             static_cast<unsigned long long>(v));
                return Ref();
            }
        }
        // The copy checked is the one converted (another thread may write idx).
        return Ref::steal(array_copy_as(u.arr(), builtin_descr(VKL_INTP)));
    }
    return Ref::steal(array_copy_as(idx.arr(), builtin_descr(VKL_INTP)));
}

// A tuple of indices, one per leading axis of a, as a[indices] reads it:
// broadcast together, each checked (negative ones wrap once).  0 / -1.
int read_index_tuple(AtCall &call, PyObject *tuple) {
    VklArrayObject *a = call.a;
    const Py_ssize_t k = PyTuple_GET_SIZE(tuple);
    if (k > a->nd) {
        PyErr_Format(PyExc_IndexError,
                     "too many indices for array: array is %d-dimensional, but %zd were indexed",
                     a->nd, k);
        return -1;
    }
    std::vector<Ref> items;
    int snd = 0;
    vkl_intp shape[VKL_MAXDIMS];
    for (Py_ssize_t d = 0; d < k; ++d) {
        Ref idx = int64_index(PyTuple_GET_ITEM(tuple, d));
        if (!idx) return -1;
        VklArrayObject *ia = idx.arr();
        if (ia->nd > snd) {
            std::memmove(shape + (ia->nd - snd), shape, sizeof(vkl_intp) * std::size_t(snd));
            std::fill(shape, shape + (ia->nd - snd), vkl_intp{1});
            snd = ia->nd;
        }
        for (int j = 0; j < ia->nd; ++j) {
            vkl_intp &s = shape[snd - ia->nd + j];
            const vkl_intp v = ia->dimensions[j];
            if (s == 1) {
                s = v;
            } else if (v != 1 && v != s) {
                PyErr_SetString(PyExc_IndexError,
                                "shape mismatch: index arrays could not be broadcast together");
                return -1;
            }
        }
        items.push_back(std::move(idx));
    }
    vkl_intp count;
    if (shape_size(snd, shape, 1, &count) < 0) return -1;
    call.n = count;
    call.axes = int(k);
    call.shape.assign(shape, shape + snd);
    call.offsets.assign(std::size_t(count), 0);
    for (int d = 0; d < int(k); ++d) {
        VklArrayObject *ia = items[std::size_t(d)].arr();
        vkl_intp bs[VKL_MAXDIMS];
        broadcast_strides(ia->nd, ia->dimensions, ia->strides, snd, shape, bs);
        const vkl_intp len = a->dimensions[d];
        std::vector<vkl_intp> pos(std::size_t(snd), 0);
        const char *q = ia->data;
        for (vkl_intp i = 0; i < count; ++i) {
            std::int64_t v;
            std::memcpy(&v, q, sizeof v);
            const std::int64_t w = v < 0 ? v + len : v;
            if (w < 0 || w >= len) return index_out_of_bounds(v, d, len);
            call.offsets[std::size_t(i)] += w * a->strides[d];
            for (int j = snd - 1; j >= 0; --j) {
                q += bs[j];
                if (++pos[std::size_t(j)] < shape[j]) break;
                q -= bs[j] * shape[j];
                pos[std::size_t(j)] = 0;
            }
        }
    }
    return 0;
}

// Picks the loop, which must work in place on a's own dtype, and readies b.
int choose_loop(AtCall &call, PyObject *b_given) {
    const int nin = call.uf->head.nin;
    PyObject *items[2] = {as_object(call.a), b_given};
    if (collect_inputs(call.uf, items, nin, call.inputs, false) < 0) return -1;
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
    std::vector<vkl_intp> target(call.shape);
    target.insert(target.end(), call.a->dimensions + call.axes, call.a->dimensions + call.a->nd);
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

// b's offset at each index, in C order of the indices' shape.
void fill_b_offsets(AtCall &call) {
    const int snd = int(call.shape.size());
    std::vector<vkl_intp> pos(std::size_t(snd), 0);
    call.b_offsets.assign(std::size_t(call.count()), 0);
    vkl_intp off = 0;
    for (vkl_intp j = 0; j < call.count(); ++j) {
        call.b_offsets[std::size_t(j)] = off;
        for (int d = snd - 1; d >= 0; --d) {
            off += call.b_strides[std::size_t(d)];
            if (++pos[std::size_t(d)] < call.shape[std::size_t(d)]) break;
            off -= call.b_strides[std::size_t(d)] * call.shape[std::size_t(d)];
            pos[std::size_t(d)] = 0;
        }
    }
}

// One call of an indexed loop over every index.
int run_indexed(const AtCall &call, HostMethodLoopFn indexed, const SpecLoop *spec) {
    VklArrayObject *a = call.a, *b = call.b;
    char *args[3] = {a->data, reinterpret_cast<char *>(const_cast<std::int64_t *>(call.indices)),
                     b != nullptr ? b->data : nullptr};
    vkl_intp dimensions[1] = {call.count()};
    vkl_intp steps[4] = {a->strides[0], vkl_intp(sizeof(std::int64_t)),
                         b != nullptr ? call.b_strides[0] : 0, a->dimensions[0]};
    MethodContext context{as_object(call.uf), spec, call.choice.descrs.data()};
    int status;
    Py_BEGIN_ALLOW_THREADS status = indexed(&context, args, dimensions, steps, nullptr);
    Py_END_ALLOW_THREADS return loop_outcome(*call.uf->state, spec, status, "indexed loop");
}

// The indexed loop of the selected type row, or null.
HostMethodLoopFn row_indexed_loop(const AtCall &call) {
    const UFuncState &st = *call.uf->state;
    if (call.choice.kind != LoopChoice::Legacy || st.indexed.empty()) return nullptr;
    return st.indexed[std::size_t(call.choice.index)];
}

// The selected loop once per index on a single element or a row of the one
// axis after the indexed ones: operands a[i], (b[j],) a[i], each a call
// straight to the loop of length `inner`, the operands' `steps` (the general
// path below walks a plan per index, about ten times the cost).
int run_per_row(const AtCall &call, vkl_intp inner, const vkl_intp (&steps)[3]) {
    const UFuncState &st = *call.uf->state;
    LoopTarget target;
    const SpecLoop *spec = nullptr;
    if (call.choice.kind == LoopChoice::Spec) {
        spec = &st.spec_loops[std::size_t(call.choice.index)];
        target.method = spec->strided;
    } else if (call.choice.kind == LoopChoice::Record) {
        const RecordLoop &rl = st.record_loops[std::size_t(call.choice.index)];
        target.loop = rl.loop;
        target.data = rl.data;
    } else {
        target.loop = st.funcs[call.choice.index];
        target.data = st.data != nullptr ? st.data[call.choice.index] : nullptr;
    }
    if (target.loop == nullptr && target.method == nullptr) {
        PyErr_Format(PyExc_RuntimeError, "ufunc '%s' has no function for the selected loop",
                     st.name);
        return -1;
    }
    target.context = MethodContext{as_object(call.uf), spec,
                                   const_cast<VklDescrObject **>(call.choice.descrs.data())};
    const bool binary = call.b != nullptr;
    char *const a_data = call.a->data;
    char *const b_data = binary ? call.b->data : nullptr;
    const vkl_intp dimensions[1] = {inner};
    int status = 0;
    Py_BEGIN_ALLOW_THREADS;
    for (vkl_intp j = 0, n = call.count(); j < n && status == 0; ++j) {
        char *e = a_data + call.offsets[std::size_t(j)];
        char *args[3] = {e, e, e};
        if (binary) args[1] = b_data + call.b_offsets[std::size_t(j)];
        status = target.call(args, dimensions, steps);
    }
    Py_END_ALLOW_THREADS;
    return loop_outcome(st, spec, status, "loop");
}

// The selected loop once per index over a[i]: operands a[i], (b[j],) a[i].
int run_per_index(const AtCall &call) {
    VklArrayObject *a = call.a, *b = call.b;
    const int nin = call.uf->head.nin, nop = nin + 1;
    const std::size_t axes = std::size_t(call.axes), snd = call.shape.size();
    const std::size_t inner_nd = std::size_t(a->nd) - axes, n = std::size_t(nop);
    if (inner_nd == 0) return run_per_row(call, 1, {0, 0, 0});
    if (inner_nd == 1) {
        const vkl_intp inner = a->dimensions[axes], sa = a->strides[axes];
        if (inner == 0) return 0;
        if (b == nullptr) return run_per_row(call, inner, {sa, sa, 0});
        return run_per_row(call, inner, {sa, call.b_strides[snd], sa});
    }
    LoopPlan plan;
    plan.nop = nop;
    plan.shape.assign(a->dimensions + axes, a->dimensions + a->nd);
    plan.strides.assign(inner_nd * n, 0);
    for (std::size_t d = 0; d < inner_nd; ++d) {
        plan.strides[d * n] = a->strides[d + axes];
        if (b != nullptr) plan.strides[d * n + 1] = call.b_strides[d + snd];
        plan.strides[d * n + std::size_t(nin)] = a->strides[d + axes];
    }
    plan.base.assign(n, nullptr);
    for (vkl_intp j = 0; j < call.count(); ++j) {
        char *row = a->data + call.offsets[std::size_t(j)];
        plan.repeat_bases.push_back(row);
        if (b != nullptr) plan.repeat_bases.push_back(b->data + call.b_offsets[std::size_t(j)]);
        plan.repeat_bases.push_back(row);
    }
    return run_plan(call.uf, call.choice, plan);
}

PyObject *at_impl(UFuncObject *uf, PyObject *args, PyObject *kwds) {
    AtCall call(uf);
    call.a = check_arguments(uf, args, kwds);
    if (call.a == nullptr) return nullptr;
    if (!array_is_aligned(call.a) || !descr_is_native(call.a->descr)) {
        // Loops only see aligned native operands: work on an aligned native
        // copy, then copy it back (nothing is written when at() fails before
        // its loop).
        const Py_ssize_t nargs = PyTuple_GET_SIZE(args);
        Ref native = Ref::steal(as_object(descr_native(call.a->descr)));
        if (!native) return nullptr;
        Ref tmp(array_copy_to(call.a, native.descr(), &ArrayType));
        Ref targs(PyTuple_New(nargs));
        if (!tmp || !targs) return nullptr;
        PyTuple_SET_ITEM(targs.get(), 0, Py_NewRef(tmp.get()));
        for (Py_ssize_t i = 1; i < nargs; ++i)
            PyTuple_SET_ITEM(targs.get(), i, Py_NewRef(PyTuple_GET_ITEM(args, i)));
        Ref done(at_impl(uf, targs.get(), nullptr));
        if (!done || copy_values(call.a, tmp.arr()) < 0) return nullptr;
        return done.release();
    }
    PyObject *given = PyTuple_GET_ITEM(args, 1);
    const bool tuple = PyTuple_Check(given);
    if ((tuple ? read_index_tuple(call, given) : read_indices(call, given)) < 0) return nullptr;
    if (choose_loop(call, uf->head.nin == 2 ? PyTuple_GET_ITEM(args, 2) : nullptr) < 0)
        return nullptr;
    const bool one_axis = call.a->nd == 1 && !tuple;
    const SpecLoop *spec = call.choice.kind == LoopChoice::Spec
                               ? &uf->state->spec_loops[std::size_t(call.choice.index)]
                               : nullptr;
    int rc = 0;
    if (HostMethodLoopFn row = one_axis ? row_indexed_loop(call) : nullptr; row != nullptr) {
        rc = run_indexed(call, row, nullptr);
    } else if (one_axis && spec != nullptr && spec->indexed != nullptr) {
        // A loop specification's indexed loop gets indices no one else writes.
        if (!call.private_indices && call.count() > 0) {
            call.index_array =
                Ref::steal(array_copy_as(call.index_array.arr(), builtin_descr(VKL_INTP)));
            if (!call.index_array) return nullptr;
            call.indices = reinterpret_cast<const std::int64_t *>(call.index_array.arr()->data);
            if (check_bounds(call.indices, call.count(), call.a->dimensions[0]) < 0) return nullptr;
        }
        rc = run_indexed(call, spec->indexed, spec);
    } else if (call.count() > 0) {
        if (!tuple && fill_offsets(call) < 0) return nullptr;
        if (call.b != nullptr) fill_b_offsets(call);
        rc = run_per_index(call);
    }
    if (rc < 0) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyObject *ufunc_at(PyObject *self, PyObject *args, PyObject *kwds) {
    return python_boundary<PyObject *>([&] { return at_impl(as_ufunc(self), args, kwds); });
}

}  // namespace uf
}  // namespace vkl_engine
