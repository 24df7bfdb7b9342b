// engine/reduce.cpp: the reduction walk behind _engine._reduce.
//
// A reduction splits the input's axes into kept ones (one result element per
// combination) and reduced ones (the sequence folded into that element, in C
// order).  Every sequence is cut into blocks of REDUCE_BLOCK positions; each
// (result element, block) pair is a unit of work that a kernel folds into a
// partial, on whichever thread claims it.  The partials of one element are
// merged in a pairwise tree fixed by the block count alone, so the result is
// the same to the last bit for any number of threads.
#include "reduce.h"

#include "array_internal.h"
#include "threads.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace vkl_engine {
namespace {

// Positions per block: long enough that a block's fold runs at memory speed,
// short enough that the 2-thread split of a few million elements is even.
constexpr vkl_intp REDUCE_BLOCK = 16384;
// Positions gathered at a time when the reduced axes do not form one stride.
constexpr vkl_intp GATHER_PIECE = 256;
// Elements of work below which a reduction runs on the calling thread alone,
// and the least work a chunk given to a thread should carry.
constexpr vkl_intp SPLIT_WORK = vkl_intp{1} << 16;

struct alignas(16) Partial {
    unsigned char bytes[VKL_REDUCE_MAX_PARTIAL];
};

// Merges partials in position order through a binary counter: the tree has
// the shape of the pairwise sum of as many terms, fixed by their count.
class PairwiseMerger {
public:
    explicit PairwiseMerger(const VklReduceKernel *k) : k_(k) {}
    void push(const void *partial) {
        std::memcpy(stack_[depth_].bytes, partial, std::size_t(k_->partial_size));
        level_[depth_++] = 0;
        while (depth_ >= 2 && level_[depth_ - 1] == level_[depth_ - 2]) {
            k_->merge(stack_[depth_ - 2].bytes, stack_[depth_ - 1].bytes);
            ++level_[depth_ - 2];
            --depth_;
        }
    }
    // The merge of everything pushed (the identity when nothing was).
    void result(void *out) {
        if (depth_ == 0) {
            k_->init(out);
            return;
        }
        for (int i = depth_ - 1; i > 0; --i) k_->merge(stack_[i - 1].bytes, stack_[i].bytes);
        std::memcpy(out, stack_[0].bytes, std::size_t(k_->partial_size));
    }

private:
    const VklReduceKernel *k_;
    int depth_ = 0;
    int level_[66];  // one more than the bits of a count, for the carry
    Partial stack_[66];
};

// Drops extent-1 axes and merges neighbours that step evenly, so that a
// contiguous (or evenly strided) set of reduced axes becomes one run.
int coalesce(int nd, vkl_intp *dims, vkl_intp *strides) {
    int n = 0;
    for (int d = 0; d < nd; ++d) {
        if (dims[d] == 1) continue;
        if (n > 0 && strides[n - 1] == strides[d] * dims[d]) {
            dims[n - 1] *= dims[d];
            strides[n - 1] = strides[d];
            continue;
        }
        dims[n] = dims[d];
        strides[n] = strides[d];
        ++n;
    }
    return n;
}

struct Plan {
    const VklReduceKernel *k;
    const char *in;
    vkl_intp in_elsize;
    char *out;
    vkl_intp out_elsize;
    int nkept;
    vkl_intp kept_dims[WALK_MAX_DIMS], kept_strides[WALK_MAX_DIMS];
    int nred;  // after coalescing: 0 or 1 means one strided run
    vkl_intp red_dims[WALK_MAX_DIMS], red_strides[WALK_MAX_DIMS];
    vkl_intp m;        // positions per reduced sequence
    vkl_intp nblocks;  // blocks per sequence (>= 1)
    vkl_intp units;    // result elements * nblocks
    vkl_intp units_per_chunk;
    double param;
    unsigned char *partials;  // units partials when nblocks > 1

    const char *sequence_base(vkl_intp o) const {
        const char *p = in;
        for (int d = nkept - 1; d >= 0; --d) {
            p += (o % kept_dims[d]) * kept_strides[d];
            o /= kept_dims[d];
        }
        return p;
    }

    // Folds positions [start, start + n) of the sequence at `base`.
    void fold_block(void *partial, const char *base, vkl_intp start, vkl_intp n) const {
        if (nred <= 1) {
            const vkl_intp s = nred == 1 ? red_strides[0] : in_elsize;
            k->fold(partial, base + start * s, n, s, start);
            return;
        }
        vkl_intp idx[WALK_MAX_DIMS];
        vkl_intp rem = start;
        const char *p = base;
        for (int d = nred - 1; d >= 0; --d) {
            idx[d] = rem % red_dims[d];
            rem /= red_dims[d];
            p += idx[d] * red_strides[d];
        }
        alignas(16) char buf[GATHER_PIECE * 32];
        Partial piece;
        PairwiseMerger merger(k);
        const std::size_t es = std::size_t(in_elsize);
        for (vkl_intp done = 0; done < n;) {
            const vkl_intp len = std::min(n - done, vkl_intp(sizeof(buf)) / in_elsize);
            for (vkl_intp i = 0; i < len; ++i) {
                std::memcpy(buf + std::size_t(i) * es, p, es);
                for (int d = nred - 1; d >= 0; --d) {
                    if (++idx[d] < red_dims[d]) {
                        p += red_strides[d];
                        break;
                    }
                    p -= (red_dims[d] - 1) * red_strides[d];
                    idx[d] = 0;
                }
            }
            k->init(piece.bytes);
            k->fold(piece.bytes, buf, len, in_elsize, start + done);
            merger.push(piece.bytes);
            done += len;
        }
        merger.result(partial);
    }

    void run_unit(vkl_intp u) const {
        const vkl_intp o = u / nblocks, b = u % nblocks;
        const vkl_intp start = b * REDUCE_BLOCK;
        const vkl_intp n = std::min(REDUCE_BLOCK, m - start);
        Partial local;
        void *partial = nblocks > 1 ? partials + u * k->partial_size : local.bytes;
        k->init(partial);
        if (n > 0) fold_block(partial, sequence_base(o), start, n);
        if (nblocks == 1) k->store(partial, out + o * out_elsize, m, param);
    }

    // Results [begin, end), each of one block that is one strided run, taken
    // a run of the last kept axis at a time by the kernel's rows: a call per
    // result costs more than the fold of a short axis.
    void run_rows(vkl_intp begin, vkl_intp end) const {
        const vkl_intp s = nred == 1 ? red_strides[0] : in_elsize;
        const vkl_intp last = nkept > 0 ? kept_dims[nkept - 1] : 1;
        const vkl_intp step = nkept > 0 ? kept_strides[nkept - 1] : 0;
        for (vkl_intp o = begin; o < end;) {
            const vkl_intp len = std::min(end - o, last - o % last);
            k->rows(out + o * out_elsize, out_elsize, sequence_base(o), len, step, m, s, param);
            o += len;
        }
    }

    static int chunk(void *context, std::size_t c) noexcept {
        const Plan &p = *static_cast<const Plan *>(context);
        const vkl_intp begin = vkl_intp(c) * p.units_per_chunk;
        const vkl_intp end = std::min(p.units, begin + p.units_per_chunk);
        if (p.nblocks == 1 && p.nred <= 1 && p.m > 0 && p.k->rows != nullptr) {
            p.run_rows(begin, end);
            return 0;
        }
        for (vkl_intp u = begin; u < end; ++u) p.run_unit(u);
        return 0;
    }

    void finish_merges() const {
        if (nblocks == 1) return;
        Partial total;
        for (vkl_intp o = 0; o * nblocks < units; ++o) {
            PairwiseMerger merger(k);
            for (vkl_intp b = 0; b < nblocks; ++b)
                merger.push(partials + (o * nblocks + b) * k->partial_size);
            merger.result(total.bytes);
            k->store(total.bytes, out + o * out_elsize, m, param);
        }
    }
};

// The axes argument as a mask over nd axes.  0 / -1 with an error set.
int parse_axes(PyObject *axis, int nd, bool one_axis, const char *name, bool *reduced) {
    std::fill(reduced, reduced + nd, axis == Py_None);
    if (axis == Py_None) return 0;
    Ref items;
    if (PyTuple_Check(axis)) {
        if (one_axis) {
            PyErr_Format(PyExc_TypeError, "%s takes one axis (an int) or None, not a tuple", name);
            return -1;
        }
        items = Ref::borrow(axis);
    } else {
        items = Ref::steal(PyTuple_Pack(1, axis));
        if (!items) return -1;
    }
    for (Py_ssize_t i = 0; i < PyTuple_GET_SIZE(items.get()); ++i) {
        PyObject *a = PyTuple_GET_ITEM(items.get(), i);
        if (PyBool_Check(a) || !PyIndex_Check(a)) {
            PyErr_Format(PyExc_TypeError, "%s: an axis must be an int, not %.100s", name,
                         Py_TYPE(a)->tp_name);
            return -1;
        }
        const Py_ssize_t v = PyNumber_AsSsize_t(a, PyExc_IndexError);
        if (v == -1 && PyErr_Occurred()) return -1;
        if (v < -nd || v >= nd) {
            PyErr_Format(AxisError, "%s: axis %zd is out of bounds for an array of dimension %d",
                         name, v, nd);
            return -1;
        }
        const int d = int(v < 0 ? v + nd : v);
        if (reduced[d]) {
            PyErr_Format(PyExc_ValueError, "%s: axis %zd is repeated", name, v);
            return -1;
        }
        reduced[d] = true;
    }
    return 0;
}

const VklReduceKernel *choose_kernel(const VklReduceTable *t, int in_type, int dtype, bool *cast) {
    *cast = false;
    for (int i = 0; i < t->count; ++i) {
        const VklReduceKernel &k = t->kernels[i];
        if (k.in_type == in_type && (dtype < 0 || k.out_type == dtype)) return &k;
    }
    if (dtype < 0) return nullptr;
    // The input is cast to the requested type first.
    for (int i = 0; i < t->count; ++i) {
        const VklReduceKernel &k = t->kernels[i];
        if (k.in_type == dtype && k.out_type == dtype) {
            *cast = true;
            return &k;
        }
    }
    return nullptr;
}

PyObject *reduce_impl(PyObject *table_obj, PyObject *x_obj, PyObject *axis, int keepdims,
                      PyObject *dtype_obj, double param) {
    const auto *table =
        static_cast<const VklReduceTable *>(PyCapsule_GetPointer(table_obj, VKL_REDUCE_CAPSULE));
    if (table == nullptr) return nullptr;
    if (!is_array(x_obj)) {
        PyErr_Format(PyExc_TypeError, "%s expects an array, not %.100s", table->name,
                     Py_TYPE(x_obj)->tp_name);
        return nullptr;
    }
    Ref x = Ref::borrow(x_obj);
    int dtype = -1;
    if (dtype_obj != Py_None) {
        VklDescrObject *d;
        if (descr_converter(dtype_obj, &d) < 0) return nullptr;
        dtype = d->type_num;
        Py_DECREF(d);
    }
    bool cast;
    const VklReduceKernel *k = choose_kernel(table, x.arr()->descr->type_num, dtype, &cast);
    if (k == nullptr) {
        const char kind = builtin_kind(x.arr()->descr->type_num);
        bool unused;
        if (dtype < 0 && (kind == 'b' || kind == 'i' || kind == 'u') &&
            choose_kernel(table, VKL_DOUBLE, -1, &unused) != nullptr)
            // A floating-only reduction (mean, var, std) of integers or bools.
            PyErr_Format(PyExc_TypeError,
                         "%s needs a floating-point dtype, not %s: convert first, e.g. "
                         "%s(astype(x, float64))",
                         table->name, descr_type_name(x.arr()->descr), table->name);
        else if (dtype < 0)
            PyErr_Format(PyExc_TypeError, "%s does not support input of dtype %s", table->name,
                         descr_type_name(x.arr()->descr));
        else
            PyErr_Format(PyExc_TypeError, "%s does not support input of dtype %s with dtype=%s",
                         table->name, descr_type_name(x.arr()->descr), builtin_name(dtype));
        return nullptr;
    }
    if (cast || !descr_is_native(x.arr()->descr) || !array_is_aligned(x.arr())) {
        VklDescrObject *want = builtin_descr(k->in_type);
        if (want == nullptr) return nullptr;
        x = Ref::steal(array_copy_as(x.arr(), want));
        if (!x) return nullptr;
    }
    const VklArrayObject *a = x.arr();
    const int nd = a->nd;
    bool reduced[WALK_MAX_DIMS];
    if (parse_axes(axis, nd, table->flags & VKL_REDUCE_ONE_AXIS, table->name, reduced) < 0)
        return nullptr;

    Plan p{};
    p.k = k;
    p.in = a->data;
    p.in_elsize = a->descr->elsize;
    p.param = param;
    vkl_intp out_dims[WALK_MAX_DIMS];
    int out_nd = 0;
    // A zero-size array may have other extents whose product overflows: a
    // zero anywhere decides first.
    bool empty_reduced = false, empty_kept = false;
    p.m = 1;
    vkl_intp nout = 1;
    for (int d = 0; d < nd; ++d) {
        const vkl_intp n = a->dimensions[d];
        if (reduced[d]) {
            empty_reduced = empty_reduced || n == 0;
            if (__builtin_mul_overflow(p.m, n, &p.m)) p.m = 0;
            p.red_dims[p.nred] = n;
            p.red_strides[p.nred++] = a->strides[d];
            if (keepdims) out_dims[out_nd++] = 1;
        } else {
            empty_kept = empty_kept || n == 0;
            if (__builtin_mul_overflow(nout, n, &nout)) nout = 0;
            p.kept_dims[p.nkept] = n;
            p.kept_strides[p.nkept++] = a->strides[d];
            out_dims[out_nd++] = n;
        }
    }
    if (empty_reduced) p.m = 0;
    if (empty_kept) nout = 0;
    if (p.m == 0)
        p.nred = 0;
    else
        p.nred = coalesce(p.nred, p.red_dims, p.red_strides);
    if ((table->flags & VKL_REDUCE_NONEMPTY) && p.m == 0 && nout > 0) {
        PyErr_Format(PyExc_ValueError,
                     "%s of an empty sequence: the reduction has no identity; give a "
                     "non-empty axis",
                     table->name);
        return nullptr;
    }
    VklDescrObject *out_descr = descr_from_typenum(k->out_type);
    if (out_descr == nullptr) return nullptr;
    // Every element is stored below, so the result need not be cleared first.
    Ref out = Ref::steal(array_new_unfilled(&ArrayType, out_descr, out_nd, out_dims));
    if (!out) return nullptr;
    if (nout == 0) return out.release();
    p.out = out.arr()->data;
    p.out_elsize = out.arr()->descr->elsize;
    p.nblocks = std::max<vkl_intp>(1, (p.m + REDUCE_BLOCK - 1) / REDUCE_BLOCK);
    if (__builtin_mul_overflow(nout, p.nblocks, &p.units)) {
        PyErr_NoMemory();
        return nullptr;
    }
    std::vector<unsigned char> partials;
    if (p.nblocks > 1) {
        partials.resize(std::size_t(p.units) * std::size_t(k->partial_size));
        p.partials = partials.data();
    }
    const vkl_intp unit_work = std::max<vkl_intp>(1, std::min(p.m, REDUCE_BLOCK));
    p.units_per_chunk = std::max<vkl_intp>(1, SPLIT_WORK / unit_work);
    const vkl_intp nchunks = (p.units + p.units_per_chunk - 1) / p.units_per_chunk;
    if (nchunks > 1) {
        // Kernels never fail: a failure is the run's own (Ctrl-C among them),
        // and the partials are then incomplete.  On one thread too the chunks
        // go through the pool's job, which checks for signals between them.
        const int status = threads::run_chunks(&Plan::chunk, &p, std::size_t(nchunks),
                                               threads::configured_threads());
        if (status != 0 || PyErr_Occurred()) {
            if (!PyErr_Occurred())
                PyErr_Format(PyExc_RuntimeError, "%s: a reduction chunk failed", table->name);
            return nullptr;
        }
    } else {
        // Long runs let other Python threads go on meanwhile.
        PyThreadState *ts = p.units * unit_work >= SPLIT_WORK ? PyEval_SaveThread() : nullptr;
        Plan::chunk(&p, 0);
        if (ts != nullptr) threads::reattach(ts);
    }
    p.finish_merges();
    return out.release();
}

PyObject *engine_reduce(PyObject *, PyObject *args, PyObject *kwds) {
    static const char *kwlist[] = {"table", "x", "axis", "keepdims", "dtype", "param", nullptr};
    PyObject *table, *x, *axis = Py_None, *dtype = Py_None;
    int keepdims = 0;
    double param = 0.0;
    if (!PyArg_ParseTupleAndKeywords(args, kwds, "OO|OpOd:_reduce", const_cast<char **>(kwlist),
                                     &table, &x, &axis, &keepdims, &dtype, &param))
        return nullptr;
    return python_boundary<PyObject *>(
        [&] { return reduce_impl(table, x, axis, keepdims, dtype, param); });
}

PyMethodDef reduce_functions[] = {
    {"_reduce", reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_reduce)),
     METH_VARARGS | METH_KEYWORDS,
     PyDoc_STR("_reduce(table, x, axis=None, keepdims=False, dtype=None, param=0.0)\n--\n\n"
               "Reduces array x over axis (None: every axis; an int or a tuple of ints) with "
               "the kernels of `table`, a capsule a kernel module provides.  dtype picks the "
               "kernel by result type, casting x first when no kernel reads x's type; param "
               "reaches the kernel's store (var's correction).")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace

PyObject *AxisError = nullptr;

int reduce_module_init(PyObject *module) {
    // vorkal's one AxisError (vorkal._arguments names it): a ValueError and
    // an IndexError, as callers of array libraries catch either.
    Ref bases = Ref::steal(PyTuple_Pack(2, PyExc_ValueError, PyExc_IndexError));
    if (!bases) return -1;
    AxisError =
        PyErr_NewExceptionWithDoc("vorkal._core._engine.AxisError",
                                  "An axis argument outside [-ndim, ndim).", bases.get(), nullptr);
    if (AxisError == nullptr || PyModule_AddObjectRef(module, "AxisError", AxisError) < 0)
        return -1;
    return PyModule_AddFunctions(module, reduce_functions);
}

}  // namespace vkl_engine
