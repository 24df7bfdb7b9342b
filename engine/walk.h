// engine/walk.h: the one strided walk of the core: N operands over a common
// shape, calling an inner function once per run along the last dimension.
//
// Copies, assignment, casting, creation and ufunc calls all go through it.
// Dimensions of extent 1 are dropped and neighbours merged wherever every
// operand's strides allow, so a contiguous block is one long run.  The outer
// iterations are numbered 0 .. outer_count(); run(begin, end, ...) walks any
// sub-range of them and works out its start pointers from `begin` alone, so
// separate chunks can run in any order or at the same time.
#ifndef VKL_ENGINE_WALK_H
#define VKL_ENGINE_WALK_H

#include "small_vec.h"
#include "vkl_host.h"
#include "vkl_ref.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

namespace vkl_engine {

// Operand limit of one walk (the ufunc operand limit); per-chunk scratch
// lives on the stack.
constexpr int WALK_MAX_OPERANDS = 64;
// Dimension limit of one walk (the array dimension limit).
constexpr int WALK_MAX_DIMS = VKL_MAX_DIMS;

// Strides that read an operand of shape `dims` (nd axes, strides `strides`)
// broadcast, right-aligned, onto `shape` (tnd axes): an axis of extent 1
// stretched over a longer one reads with stride 0, as do the axes the operand
// lacks.  False when the operand does not broadcast to `shape`.
inline bool broadcast_strides(int nd, const vkl_intp *dims, const vkl_intp *strides, int tnd,
                              const vkl_intp *shape, vkl_intp *out) {
    if (nd > tnd) return false;
    std::fill(out, out + tnd, vkl_intp{0});
    for (int i = 0; i < nd; ++i) {
        const int t = tnd - nd + i;
        if (dims[i] == shape[t])
            out[t] = strides[i];
        else if (dims[i] != 1)
            return false;
    }
    return true;
}

class Walk {
public:
    // `strides` holds nd rows of nop entries: strides[d * nop + k] is operand
    // k's step along axis d (already broadcast).  `base` gives each operand's
    // first element.
    Walk(int nop, int nd, const vkl_intp *shape, const vkl_intp *strides, char *const *base)
        : nop_(nop) {
        // Arrays and ufuncs stay within both limits; the check keeps run()'s
        // stack scratch safe should that ever change.
        if (nop > WALK_MAX_OPERANDS || nd > WALK_MAX_DIMS)
            throw std::length_error("too many operands or dimensions for one walk");
        base_.assign(base, base + nop);
        steps_.assign(std::size_t(nop), 0);
        for (int d = 0; d < nd; ++d) {
            if (shape[d] == 0) {
                inner_ = 0;
                return;
            }
        }
        const std::size_t n = std::size_t(nop);
        for (int d = 0; d < nd; ++d) {
            if (shape[d] == 1) continue;
            const vkl_intp *sd = strides + std::size_t(d) * n;
            if (!dims_.empty()) {
                vkl_intp *last = &strides_[strides_.size() - n];
                bool merge = true;
                for (std::size_t k = 0; k < n && merge; ++k) {
                    vkl_intp span;
                    merge = !__builtin_mul_overflow(sd[k], shape[d], &span) && last[k] == span;
                }
                if (merge) {
                    dims_.back() *= shape[d];
                    std::copy(sd, sd + n, last);
                    continue;
                }
            }
            dims_.push_back(shape[d]);
            strides_.append(sd, sd + n);
        }
        if (dims_.empty()) return;
        inner_ = dims_.back();
        std::copy(strides_.end() - std::ptrdiff_t(n), strides_.end(), steps_.begin());
        dims_.pop_back();
        strides_.resize(strides_.size() - n);
        // Bounded by the operands' sizes in practice; saturate rather than wrap.
        outer_count_ = 1;
        for (vkl_intp m : dims_)
            if (__builtin_mul_overflow(outer_count_, m, &outer_count_))
                outer_count_ = std::numeric_limits<vkl_intp>::max();
    }

    int nop() const noexcept { return nop_; }
    // Length of every run; an empty shape is one run of length 0 (a ufunc
    // loop is still called once, so it sees its core sizes).
    vkl_intp inner() const noexcept { return inner_; }
    // Each operand's step within a run.
    const vkl_intp *steps() const noexcept { return steps_.data(); }
    // Number of runs; the range run() splits.
    vkl_intp outer_count() const noexcept { return outer_count_; }
    // Number of outer dimensions left after coalescing.
    int outer_nd() const noexcept { return int(dims_.size()); }
    // Their extents, outermost first, and outer_nd() rows of nop strides.
    const vkl_intp *outer_dims() const noexcept { return dims_.data(); }
    const vkl_intp *outer_strides() const noexcept { return strides_.data(); }
    // The operands' first elements.
    char *const *bases() const noexcept { return base_.data(); }

    // Walks from other first elements with the same geometry.
    void rebase(char *const *base) { std::copy(base, base + nop_, base_.begin()); }

    // Calls inner(ptrs, n) for runs begin .. end-1 in C order; `ptrs` is a
    // fresh copy of the operand pointers each time (the callee may move them).
    // Stops at the first non-zero result and returns it; 0 otherwise.
    template <class Inner>
    int run(vkl_intp begin, vkl_intp end, Inner &&inner) const {
        end = std::min(end, outer_count());
        if (begin >= end) return 0;
        const std::size_t n = std::size_t(nop_);
        const int od = outer_nd();
        vkl_intp idx[WALK_MAX_DIMS];
        char *at[WALK_MAX_OPERANDS], *args[WALK_MAX_OPERANDS];
        std::copy(base_.begin(), base_.end(), at);
        vkl_intp rem = begin;
        for (int d = od - 1; d >= 0; --d) {
            idx[d] = rem % dims_[std::size_t(d)];
            rem /= dims_[std::size_t(d)];
            const vkl_intp *sd = &strides_[std::size_t(d) * n];
            for (std::size_t k = 0; k < n; ++k) at[k] += idx[d] * sd[k];
        }
        for (vkl_intp it = begin;;) {
            std::copy(at, at + n, args);
            if (int rc = inner(static_cast<char **>(args), inner_)) return rc;
            if (++it == end) return 0;
            for (int d = od - 1; d >= 0; --d) {
                const vkl_intp *sd = &strides_[std::size_t(d) * n];
                if (++idx[d] < dims_[std::size_t(d)]) {
                    for (std::size_t k = 0; k < n; ++k) at[k] += sd[k];
                    break;
                }
                const vkl_intp back = dims_[std::size_t(d)] - 1;
                for (std::size_t k = 0; k < n; ++k) at[k] -= back * sd[k];
                idx[d] = 0;
            }
        }
    }

    // The whole walk.
    template <class Inner>
    int run(Inner &&inner) const {
        return run(0, outer_count(), std::forward<Inner>(inner));
    }

private:
    int nop_;
    SmallVec<char *, 4> base_;
    SmallVec<vkl_intp, 4> steps_;     // nop: steps within a run
    SmallVec<vkl_intp, 4> dims_;      // outer dims after coalescing, outermost first
    SmallVec<vkl_intp, 16> strides_;  // dims_.size() rows of nop
    vkl_intp inner_ = 1;
    vkl_intp outer_count_ = 1;
};

// The two-operand walk of copies and conversions, for callers with the
// interpreter lock (it has its own exception boundary): dst and src over
// dst's shape, src's strides already broadcast.  inner(d, ds, s, ss, n) per
// run returns 0, or -1 with an error set.  0 / -1.
template <class F>
int walk2(int nd, const vkl_intp *shape, char *dst, const vkl_intp *dst_strides, const char *src,
          const vkl_intp *src_strides, F &&inner) noexcept {
    if (nd > WALK_MAX_DIMS) {
        PyErr_SetString(PyExc_ValueError, "too many dimensions for one walk");
        return -1;
    }
    vkl_intp strides[2 * WALK_MAX_DIMS];
    for (int d = 0; d < nd; ++d) {
        strides[2 * d] = dst_strides[d];
        strides[2 * d + 1] = src_strides[d];
    }
    char *base[2] = {dst, const_cast<char *>(src)};
    return vkl_host::python_boundary<int>([&] {
        const Walk w(2, nd, shape, strides, base);
        const vkl_intp *st = w.steps();
        return w.run([&](char **p, vkl_intp n) {
            return inner(p[0], st[0], static_cast<const char *>(p[1]), st[1], n) < 0 ? -1 : 0;
        });
    });
}

}  // namespace vkl_engine

#endif  // VKL_ENGINE_WALK_H
