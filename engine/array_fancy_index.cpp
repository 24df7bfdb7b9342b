// engine/array_fancy_index.cpp: indexing with integer arrays and boolean
// masks (gather on read, scatter on write), every index bounds-checked.
//
// A key is first split into a view and a list of "advanced" axes: slices and
// None shape the view as in basic indexing; every integer, integer array and
// (through its nonzero coordinates) boolean mask takes one axis of the view
// whole and supplies an index array for it.  The index arrays broadcast to one
// shape S; the result has the view's other axes with S in place of the
// advanced ones when those are neighbours, or S first when they are not.
#include "array_internal.h"
#include "index_key.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace vkl_engine {

namespace {

bool is_integer_type(int t) {
    const char k = builtin_kind(t);
    return k == 'i' || k == 'u';
}

bool is_mask(PyObject *o) { return is_array(o) && vkl_array(o)->descr->type_num == VKL_BOOL; }

// An item that makes a key advanced: an array of more than zero dimensions
// or a boolean array.  Lists and Python bools stay refused as indices, so a
// nested list is never mistaken for a tuple of indices.
bool is_advanced_item(PyObject *o) { return is_array(o) && (vkl_array(o)->nd > 0 || is_mask(o)); }

struct Advanced {
    int axis;   // axis of the view it indexes
    Ref index;  // int64 array
};

struct Plan {
    int nd = 0;  // the view
    vkl_intp dims[VKL_MAXDIMS];
    vkl_intp strides[VKL_MAXDIMS];
    bool advanced[VKL_MAXDIMS] = {false};
    char *data = nullptr;
    std::vector<Advanced> indices;
};

int too_many_dims() {
    PyErr_Format(PyExc_IndexError, "an index may not give more than %d dimensions", VKL_MAXDIMS);
    return -1;
}

// The coordinates of a mask's true elements, one 1-d int64 array per axis.
// Another thread may write the mask between the passes: the second records at
// most what the first counted, and a shorter second count shortens the arrays.
int mask_coordinates(VklArrayObject *m, std::vector<Ref> &out) {
    const vkl_intp size = array_size(m);
    vkl_intp count = 0;
    std::vector<vkl_intp> idx(static_cast<std::size_t>(m->nd), 0);
    // Two passes over the mask (count, then record), each in C order.
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<std::int64_t *> dst;
        if (pass == 1) {
            for (int d = 0; d < m->nd; ++d) {
                Ref a = Ref::steal(array_new(&ArrayType, descr_from_typenum(VKL_INTP), 1, &count,
                                             nullptr, nullptr, true, nullptr));
                if (!a) return -1;
                dst.push_back(reinterpret_cast<std::int64_t *>(a.arr()->data));
                out.push_back(std::move(a));
            }
        }
        std::fill(idx.begin(), idx.end(), 0);
        const char *p = m->data;
        vkl_intp k = 0;
        for (vkl_intp i = 0; i < size; ++i) {
            if (*p) {
                if (pass == 1) {
                    if (k == count) break;
                    for (int d = 0; d < m->nd; ++d) dst[d][k] = idx[d];
                }
                ++k;
            }
            for (int d = m->nd - 1; d >= 0; --d) {
                p += m->strides[d];
                if (++idx[d] < m->dimensions[d]) break;
                p -= m->strides[d] * m->dimensions[d];
                idx[d] = 0;
            }
        }
        if (pass == 1)
            for (Ref &a : out) a.arr()->dimensions[0] = k;
        count = k;
    }
    return 0;
}

// An integer index array as int64 (values of uint64 beyond int64 refused).
Ref index_array(PyObject *o) {
    VklArrayObject *a = vkl_array(o);
    if (!is_integer_type(a->descr->type_num)) {
        PyErr_Format(PyExc_IndexError,
                     "arrays used as indices must be of integer or boolean type, not %s",
                     descr_type_name(a->descr));
        return Ref();
    }
    if (a->descr->type_num == VKL_UINT64) {
        // Checked before the cast, which would wrap them to negative indices;
        // the copy checked is the one cast (another thread may write a).
        Ref u = Ref::steal(array_copy_as(a, a->descr));
        if (!u) return Ref();
        const std::uint64_t *v = reinterpret_cast<const std::uint64_t *>(u.arr()->data);
        for (vkl_intp i = 0, n = array_size(u.arr()); i < n; ++i)
            if (v[i] > static_cast<std::uint64_t>(INT64_MAX)) {
                PyErr_Format(PyExc_IndexError, "index %llu is out of bounds",
                             static_cast<unsigned long long>(v[i]));
                return Ref();
            }
        return Ref::steal(array_copy_as(u.arr(), builtin_descr(VKL_INTP)));
    }
    if (a->descr->type_num == VKL_INTP && descr_is_native(a->descr)) return Ref::borrow(o);
    return Ref::steal(array_copy_as(a, builtin_descr(VKL_INTP)));
}

int add_view_axis(Plan &p, vkl_intp dim, vkl_intp stride) {
    if (p.nd >= VKL_MAXDIMS) return too_many_dims();
    p.dims[p.nd] = dim;
    p.strides[p.nd] = stride;
    return p.nd++;
}

int plan_key(VklArrayObject *a, PyObject *key, Plan &p) {
    Ref tuple = Ref::steal(PyTuple_Check(key) ? Py_NewRef(key) : PyTuple_Pack(1, key));
    if (!tuple) return -1;
    const Py_ssize_t n = PyTuple_GET_SIZE(tuple.get());
    // Items converted once: lists become arrays, Python bools 0-d masks.
    std::vector<Ref> items;
    std::vector<PyObject *> raw;
    for (Py_ssize_t i = 0; i < n; ++i) {
        PyObject *it = PyTuple_GET_ITEM(tuple.get(), i);
        Ref item;
        if (PyList_Check(it)) {
            item = Ref::steal(array_from_any(it, nullptr));
            if (!item) return -1;
            if (array_size(item.arr()) == 0 && item.arr()->descr->type_num != VKL_BOOL)
                item = Ref::steal(array_copy_as(item.arr(), builtin_descr(VKL_INTP)));
            if (!item) return -1;
        } else if (PyBool_Check(it)) {
            item = Ref::steal(array_from_any(it, builtin_descr(VKL_BOOL)));
            if (!item) return -1;
        } else {
            item = Ref::borrow(it);
        }
        raw.push_back(item.get());
        items.push_back(std::move(item));
    }
    // A mask consumes as many axes as it has.
    int consuming = 0;
    if (count_consumed_axes(
            raw.data(), n, a->nd, [](PyObject *o) { return is_mask(o) ? vkl_array(o)->nd : 1; },
            &consuming) < 0)
        return -1;
    const bool empty = array_size(a) == 0;
    p.data = a->data;
    int ax = 0;
    for (Ref &item : items) {
        PyObject *o = item.get();
        if (o == Py_Ellipsis) {
            for (int k = 0; k < a->nd - consuming; ++k, ++ax)
                if (add_view_axis(p, a->dimensions[ax], a->strides[ax]) < 0) return -1;
        } else if (o == Py_None) {
            if (add_view_axis(p, 1, 0) < 0) return -1;
        } else if (PySlice_Check(o)) {
            SliceAxis sa;
            if (slice_axis(o, a->dimensions[ax], a->strides[ax], empty, &sa) < 0) return -1;
            if (add_view_axis(p, sa.len, sa.stride) < 0) return -1;
            p.data += sa.offset;
            ++ax;
        } else if (is_mask(o)) {
            VklArrayObject *m = vkl_array(o);
            if (m->nd == 0) {
                // A 0-d mask adds an axis of length one, taken whole or not at all.
                const vkl_intp count = *m->data ? 1 : 0;
                Ref idx = Ref::steal(array_new(&ArrayType, descr_from_typenum(VKL_INTP), 1, &count,
                                               nullptr, nullptr, true, nullptr));
                if (!idx) return -1;
                const int j = add_view_axis(p, 1, 0);
                if (j < 0) return -1;
                p.advanced[j] = true;
                p.indices.push_back({j, std::move(idx)});
                continue;
            }
            // An empty mask axis selects nothing from an axis of any size.
            for (int d = 0; d < m->nd; ++d)
                if (m->dimensions[d] != a->dimensions[ax + d] && m->dimensions[d] != 0) {
                    PyErr_Format(PyExc_IndexError,
                                 "boolean index did not match indexed array along axis %d; "
                                 "size of axis is %zd but size of corresponding boolean axis "
                                 "is %zd",
                                 ax + d, a->dimensions[ax + d], m->dimensions[d]);
                    return -1;
                }
            std::vector<Ref> coords;
            if (mask_coordinates(m, coords) < 0) return -1;
            for (int d = 0; d < m->nd; ++d, ++ax) {
                const int j = add_view_axis(p, a->dimensions[ax], a->strides[ax]);
                if (j < 0) return -1;
                p.advanced[j] = true;
                p.indices.push_back({j, std::move(coords[d])});
            }
        } else if (is_array(o) || (PyIndex_Check(o) && !PyBool_Check(o))) {
            Ref idx;
            if (is_array(o)) {
                idx = index_array(o);
            } else {
                Py_ssize_t k = PyNumber_AsSsize_t(o, PyExc_IndexError);
                if (k == -1 && PyErr_Occurred()) return -1;
                idx = Ref::steal(array_new(&ArrayType, descr_from_typenum(VKL_INTP), 0, nullptr,
                                           nullptr, nullptr, true, nullptr));
                if (idx) *reinterpret_cast<std::int64_t *>(idx.arr()->data) = k;
            }
            if (!idx) return -1;
            const int j = add_view_axis(p, a->dimensions[ax], a->strides[ax]);
            if (j < 0) return -1;
            p.advanced[j] = true;
            p.indices.push_back({j, std::move(idx)});
            ++ax;
        } else {
            PyErr_SetString(PyExc_IndexError,
                            "only integers, slices (`:`), ellipsis (`...`), None, integer "
                            "arrays and boolean arrays are valid indices");
            return -1;
        }
    }
    for (; ax < a->nd; ++ax)
        if (add_view_axis(p, a->dimensions[ax], a->strides[ax]) < 0) return -1;
    return 0;
}

// The gather/scatter layout: the result's shape, where the broadcast index
// shape sits in it, and one byte offset into the view per index position.
struct Layout {
    int nd = 0;
    vkl_intp dims[VKL_MAXDIMS];
    int before = 0;  // view axes (kept) ahead of the index block in the result
    int snd = 0;     // index block dimensions
    vkl_intp count = 1;
    int knd = 0;  // kept view axes, in order
    vkl_intp kdims[VKL_MAXDIMS];
    vkl_intp kstrides[VKL_MAXDIMS];
    std::vector<vkl_intp> offsets;
};

int layout(const Plan &p, Layout &L) {
    // Broadcast shape of the index arrays.
    vkl_intp shape[VKL_MAXDIMS];
    int snd = 0;
    for (const Advanced &ad : p.indices) {
        VklArrayObject *ia = ad.index.arr();
        if (ia->nd > snd) {
            std::memmove(shape + (ia->nd - snd), shape, sizeof(vkl_intp) * snd);
            std::fill(shape, shape + (ia->nd - snd), vkl_intp{1});
            snd = ia->nd;
        }
        for (int d = 0; d < ia->nd; ++d) {
            vkl_intp &s = shape[snd - ia->nd + d];
            const vkl_intp v = ia->dimensions[d];
            if (s == 1)
                s = v;
            else if (v != 1 && v != s) {
                PyErr_SetString(PyExc_IndexError,
                                "shape mismatch: index arrays could not be broadcast together");
                return -1;
            }
        }
    }
    L.snd = snd;
    vkl_intp count;
    if (shape_size(snd, shape, 1, &count) < 0) return -1;
    L.count = count;
    int first = -1, last = -1;
    for (int j = 0; j < p.nd; ++j)
        if (p.advanced[j]) {
            if (first < 0) first = j;
            last = j;
        }
    const bool together = last - first + 1 == static_cast<int>(p.indices.size());
    L.before = 0;
    for (int j = 0; j < p.nd; ++j)
        if (!p.advanced[j]) {
            if (together && j < first) ++L.before;
            L.kdims[L.knd] = p.dims[j];
            L.kstrides[L.knd++] = p.strides[j];
        }
    L.nd = L.knd + snd;
    if (L.nd > VKL_MAXDIMS) return too_many_dims();
    std::copy(L.kdims, L.kdims + L.before, L.dims);
    std::copy(shape, shape + snd, L.dims + L.before);
    std::copy(L.kdims + L.before, L.kdims + L.knd, L.dims + L.before + snd);

    // Offsets: every index array broadcast over the block, bounds-checked.
    L.offsets.assign(static_cast<std::size_t>(count), 0);
    for (const Advanced &ad : p.indices) {
        VklArrayObject *ia = ad.index.arr();
        vkl_intp bs[VKL_MAXDIMS];
        broadcast_strides(ia->nd, ia->dimensions, ia->strides, snd, shape, bs);
        const vkl_intp len = p.dims[ad.axis], stride = p.strides[ad.axis];
        std::vector<vkl_intp> pos(static_cast<std::size_t>(snd), 0);
        const char *q = ia->data;
        for (vkl_intp i = 0; i < count; ++i) {
            std::int64_t k = *reinterpret_cast<const std::int64_t *>(q);
            if (k < -len || k >= len) {
                PyErr_Format(PyExc_IndexError,
                             "index %lld is out of bounds for axis %d with size %zd",
                             static_cast<long long>(k), ad.axis, len);
                return -1;
            }
            if (k < 0) k += len;
            L.offsets[static_cast<std::size_t>(i)] += k * stride;
            for (int d = snd - 1; d >= 0; --d) {
                q += bs[d];
                if (++pos[d] < shape[d]) break;
                q -= bs[d] * shape[d];
                pos[d] = 0;
            }
        }
    }
    return 0;
}

// Visits every element of the result in C order as (byte offset into the
// view, position in the result); `fn(view_offset, result_index)`.
template <class Fn>
void visit(const Layout &L, vkl_intp elsize, Fn &&fn) {
    // Result = before-block x index block x after-block; kept strides apply
    // to the before and after blocks.
    vkl_intp before = 1, after = 1;
    for (int d = 0; d < L.before; ++d) before *= L.kdims[d];
    for (int d = L.before; d < L.knd; ++d) after *= L.kdims[d];
    const int and_ = L.knd - L.before;
    const vkl_intp *adims = L.kdims + L.before, *astr = L.kstrides + L.before;
    std::vector<vkl_intp> bpos(static_cast<std::size_t>(L.before), 0),
        apos(static_cast<std::size_t>(and_), 0);
    vkl_intp r = 0, boff = 0;
    // A contiguous after-block is copied in one run of bytes.
    bool run = true;
    vkl_intp expect = elsize;
    for (int d = and_ - 1; d >= 0; --d) {
        if (adims[d] != 1 && astr[d] != expect) run = false;
        expect *= adims[d];
    }
    for (vkl_intp b = 0; b < before; ++b) {
        for (vkl_intp i = 0; i < L.count; ++i) {
            const vkl_intp base = boff + L.offsets[static_cast<std::size_t>(i)];
            if (run) {
                fn(base, r, after * elsize);
                r += after;
                continue;
            }
            vkl_intp aoff = 0;
            std::fill(apos.begin(), apos.end(), 0);
            for (vkl_intp e = 0; e < after; ++e) {
                fn(base + aoff, r++, elsize);
                for (int d = and_ - 1; d >= 0; --d) {
                    aoff += astr[d];
                    if (++apos[d] < adims[d]) break;
                    aoff -= astr[d] * adims[d];
                    apos[d] = 0;
                }
            }
        }
        for (int d = L.before - 1; d >= 0; --d) {
            boff += L.kstrides[d];
            if (++bpos[d] < L.kdims[d]) break;
            boff -= L.kstrides[d] * L.kdims[d];
            bpos[d] = 0;
        }
    }
}

template <class T>
void gather_typed(char *dst, const char *src, const vkl_intp *off, vkl_intp n) {
    T *d = reinterpret_cast<T *>(dst);
    for (vkl_intp i = 0; i < n; ++i) std::memcpy(d + i, src + off[i], sizeof(T));
}

// The gather of one contiguous index array into a 1-d view, bounds checks
// and reads in one pass (no offset table).  Returns the position of the
// first index out of [-len, len), or n when there is none.
//
// Random reads from a view larger than the caches wait on memory one after
// another as far as the core runs ahead; with `Prefetch` each step also asks
// for the element kAhead positions on (measured: about 0.7 of the time of
// the plain loop for 1M random reads from 64 MiB).
template <class T, bool Prefetch>
vkl_intp gather_checked(char *dst, const char *src, vkl_intp stride, vkl_intp len,
                        const std::int64_t *idx, vkl_intp n, vkl_intp elsize) {
    constexpr vkl_intp kAhead = 32;
    const auto in_range = [len](std::int64_t &k) {
        if (k < 0) k += len;
        return static_cast<std::uint64_t>(k) < static_cast<std::uint64_t>(len);
    };
    const auto copy = [&](vkl_intp i, std::int64_t k) {
        if constexpr (std::is_void_v<T>)
            std::memcpy(dst + i * elsize, src + k * stride, static_cast<std::size_t>(elsize));
        else
            std::memcpy(reinterpret_cast<T *>(dst) + i, src + k * stride, sizeof(T));
    };
    vkl_intp i = 0;
    if constexpr (Prefetch) {
        for (; i + kAhead < n; ++i) {
            std::int64_t ahead = idx[i + kAhead];
            if (in_range(ahead)) __builtin_prefetch(src + ahead * stride);
            std::int64_t k = idx[i];
            if (!in_range(k)) return i;
            copy(i, k);
        }
    }
    for (; i < n; ++i) {
        std::int64_t k = idx[i];
        if (!in_range(k)) return i;
        copy(i, k);
    }
    return n;
}

template <class T>
vkl_intp gather_checked(bool prefetch, char *dst, const char *src, vkl_intp stride, vkl_intp len,
                        const std::int64_t *idx, vkl_intp n, vkl_intp elsize) {
    return prefetch ? gather_checked<T, true>(dst, src, stride, len, idx, n, elsize)
                    : gather_checked<T, false>(dst, src, stride, len, idx, n, elsize);
}

// x[idx] for a 1-d view and one contiguous index array (take of a 1-d array,
// a 1-d mask): the result has the index array's shape.
PyObject *gather_1d(PyObject *self, const Plan &p) {
    VklArrayObject *a = vkl_array(self);
    VklArrayObject *ia = p.indices[0].index.arr();
    Py_INCREF(a->descr);
    Ref out = Ref::steal(array_new_unfilled(Py_TYPE(self), a->descr, ia->nd, ia->dimensions));
    if (!out) return nullptr;
    const vkl_intp n = array_size(ia), len = p.dims[0], stride = p.strides[0];
    const vkl_intp elsize = a->descr->elsize;
    const auto *idx = reinterpret_cast<const std::int64_t *>(ia->data);
    char *dst = out.arr()->data;
    // Prefetching pays when the view spills out of the core's own caches.
    constexpr vkl_intp kPrefetchExtent = vkl_intp{1} << 20;
    vkl_intp extent;
    const bool prefetch = __builtin_mul_overflow(len, stride, &extent) ||
                          extent >= kPrefetchExtent || extent <= -kPrefetchExtent;
    const char *src = p.data;
    vkl_intp bad;
    Py_BEGIN_ALLOW_THREADS;
    switch (elsize) {
    case 1:
        bad = gather_checked<std::uint8_t>(prefetch, dst, src, stride, len, idx, n, elsize);
        break;
    case 2:
        bad = gather_checked<std::uint16_t>(prefetch, dst, src, stride, len, idx, n, elsize);
        break;
    case 4:
        bad = gather_checked<std::uint32_t>(prefetch, dst, src, stride, len, idx, n, elsize);
        break;
    case 8:
        bad = gather_checked<std::uint64_t>(prefetch, dst, src, stride, len, idx, n, elsize);
        break;
    default:
        bad = gather_checked<void>(prefetch, dst, src, stride, len, idx, n, elsize);
    }
    Py_END_ALLOW_THREADS;
    if (bad < n) {
        PyErr_Format(PyExc_IndexError, "index %lld is out of bounds for axis %d with size %zd",
                     static_cast<long long>(idx[bad]), p.indices[0].axis, len);
        return nullptr;
    }
    return out.release();
}

}  // namespace

bool index_is_advanced(PyObject *key) {
    if (!PyTuple_Check(key)) return is_advanced_item(key);
    for (Py_ssize_t i = 0, n = PyTuple_GET_SIZE(key); i < n; ++i)
        if (is_advanced_item(PyTuple_GET_ITEM(key, i))) return true;
    return false;
}

PyObject *array_advanced_subscript(PyObject *self, PyObject *key) {
    VklArrayObject *a = vkl_array(self);
    Plan p;
    if (plan_key(a, key, p) < 0) return nullptr;
    if (p.nd == 1 && p.indices.size() == 1 &&
        (p.indices[0].index.arr()->flags & VKL_ARRAY_C_CONTIGUOUS))
        return gather_1d(self, p);
    Layout L;
    if (layout(p, L) < 0) return nullptr;
    Py_INCREF(a->descr);
    // Unfilled: the gather below writes every element.
    Ref out = Ref::steal(array_new_unfilled(Py_TYPE(self), a->descr, L.nd, L.dims));
    if (!out) return nullptr;
    char *dst = out.arr()->data;
    const char *src = p.data;
    const vkl_intp elsize = a->descr->elsize;
    if (array_size(out.arr()) == 0) return out.release();
    PyThreadState *save = PyEval_SaveThread();
    if (L.knd == 0) {
        // A plain gather: one element per index position.
        const vkl_intp *off = L.offsets.data();
        switch (elsize) {
        case 1:
            gather_typed<std::uint8_t>(dst, src, off, L.count);
            break;
        case 2:
            gather_typed<std::uint16_t>(dst, src, off, L.count);
            break;
        case 4:
            gather_typed<std::uint32_t>(dst, src, off, L.count);
            break;
        case 8:
            gather_typed<std::uint64_t>(dst, src, off, L.count);
            break;
        default:
            for (vkl_intp i = 0; i < L.count; ++i)
                std::memcpy(dst + i * elsize, src + off[i], static_cast<std::size_t>(elsize));
        }
    } else {
        visit(L, elsize, [&](vkl_intp from, vkl_intp to, vkl_intp bytes) {
            std::memcpy(dst + to * elsize, src + from, static_cast<std::size_t>(bytes));
        });
    }
    PyEval_RestoreThread(save);
    return out.release();
}

int array_advanced_ass_subscript(PyObject *self, PyObject *key, PyObject *value) {
    VklArrayObject *a = vkl_array(self);
    if (!array_writeable(a)) {
        PyErr_SetString(PyExc_ValueError, "assignment destination is read-only");
        return -1;
    }
    Plan p;
    Layout L;
    if (plan_key(a, key, p) < 0 || layout(p, L) < 0) return -1;
    // The values, converted and broadcast to the selection's shape in a
    // fresh C-ordered array: read completely before anything is written.
    Ref src = Ref::steal(array_from_any(value, a->descr));
    if (!src) return -1;
    Py_INCREF(a->descr);
    Ref vals =
        Ref::steal(array_new(&ArrayType, a->descr, L.nd, L.dims, nullptr, nullptr, true, nullptr));
    if (!vals || array_assign(vals.arr(), src.arr()) < 0) return -1;
    if (array_size(vals.arr()) == 0) return 0;
    char *dst = p.data;
    const char *from = vals.arr()->data;
    const vkl_intp elsize = a->descr->elsize;
    visit(L, elsize, [&](vkl_intp to, vkl_intp at, vkl_intp bytes) {
        std::memcpy(dst + to, from + at * elsize, static_cast<std::size_t>(bytes));
    });
    return 0;
}

namespace {

PyObject *engine_advanced_getitem(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 2 || !is_array(args[0])) {
        PyErr_SetString(PyExc_TypeError, "_advanced_getitem(x, key) takes an array and a key");
        return nullptr;
    }
    return array_advanced_subscript(args[0], args[1]);
}

PyObject *engine_advanced_setitem(PyObject *, PyObject *const *args, Py_ssize_t nargs) {
    if (nargs != 3 || !is_array(args[0])) {
        PyErr_SetString(PyExc_TypeError,
                        "_advanced_setitem(x, key, value) takes an array, a key and a value");
        return nullptr;
    }
    if (array_advanced_ass_subscript(args[0], args[1], args[2]) < 0) return nullptr;
    Py_RETURN_NONE;
}

}  // namespace

PyMethodDef array_fancy_index_functions[] = {
    {"_advanced_getitem",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_advanced_getitem)),
     METH_FASTCALL,
     PyDoc_STR("_advanced_getitem(x, key)\n--\n\nx[key] with integer arrays and masks, a copy.")},
    {"_advanced_setitem",
     reinterpret_cast<PyCFunction>(reinterpret_cast<void (*)(void)>(engine_advanced_setitem)),
     METH_FASTCALL,
     PyDoc_STR("_advanced_setitem(x, key, value)\n--\n\nx[key] = value with integer arrays and "
               "masks.")},
    {nullptr, nullptr, 0, nullptr} /* sentinel */
};

}  // namespace vkl_engine
