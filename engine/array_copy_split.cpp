// engine/array_copy_split.cpp: large assignments between arrays of one type
// split into chunks of rows over threads, as large ufunc calls are.
//
// `un[1:-1, 1:-1] = result` on 512 x 512 doubles is a 2 MiB copy that ran on
// one thread while the line's arithmetic ran on several.  Only copies that
// need no conversion (the same type and byte order, not a record: raw bytes,
// no interpreter) into a destination whose elements are all distinct (so
// that no element's last write depends on the order) are split here.
#include "array_internal.h"
#include "threads.h"
#include "walk.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace vkl_engine {

namespace {

// Bytes touched, both sides counted.  A copy does less per byte than a ufunc
// loop, so it splits from a larger size than ufunc runs (ufunc_split.cpp):
// measured on a busy machine, 2 threads / 1 for 2-D double copies was 1.08
// at 1 MiB touched, 1.20 at 2 MiB, 0.73 at 4 MiB and 0.51 at 16 MiB.
constexpr vkl_intp COPY_SPLIT_MIN_BYTES = vkl_intp{3} << 20;
constexpr vkl_intp COPY_CHUNKS_PER_THREAD = 4;
constexpr vkl_intp COPY_CHUNK_MIN_BYTES = COPY_SPLIT_MIN_BYTES / COPY_CHUNKS_PER_THREAD;

struct CopyRun {
    const Walk *walk;
    const VklDescrObject *sd;
    const VklDescrObject *dd;
    std::vector<vkl_intp> bounds;  // chunk c: outer iterations [bounds[c], bounds[c + 1])

    static int chunk(void *self, std::size_t c) noexcept {
        const auto *me = static_cast<const CopyRun *>(self);
        const vkl_intp *st = me->walk->steps();
        return me->walk->run(me->bounds[c], me->bounds[c + 1], [&](char **p, vkl_intp n) {
            return cast_strided(p[1], st[1], me->sd, p[0], st[0], me->dd, n);
        });
    }
};

// Whether no two elements of `a` share memory (sufficient: each stride, by
// size, clears the span of all smaller ones).
bool elements_distinct(const VklArrayObject *a) {
    std::vector<std::pair<vkl_intp, vkl_intp>> axes;  // (|stride|, extent)
    for (int d = 0; d < a->nd; ++d)
        if (a->dimensions[d] > 1)
            axes.push_back({a->strides[d] < 0 ? -a->strides[d] : a->strides[d], a->dimensions[d]});
    std::sort(axes.begin(), axes.end());
    vkl_intp span = a->descr->elsize;
    for (const auto &[stride, extent] : axes) {
        vkl_intp more;
        if (stride < span || __builtin_mul_overflow(stride, extent - 1, &more) ||
            __builtin_add_overflow(span, more, &span))
            return false;
    }
    return true;
}

}  // namespace

int copy_split(VklArrayObject *dst, const char *src, const vkl_intp *src_strides,
               const VklDescrObject *sd) {
    const VklDescrObject *dd = dst->descr;
    if (sd->type_num != dd->type_num || descr_is_record(sd) || descr_is_record(dd) ||
        descr_is_swapped(sd) != descr_is_swapped(dd) || sd->elsize != dd->elsize)
        return 0;
    const int width = threads::configured_threads();
    if (width < 2 || dst->nd > WALK_MAX_DIMS) return 0;
    vkl_intp bytes = 2 * dd->elsize;
    for (int d = 0; d < dst->nd; ++d)
        if (__builtin_mul_overflow(bytes, dst->dimensions[d], &bytes)) return 0;
    if (bytes < COPY_SPLIT_MIN_BYTES || !elements_distinct(dst)) return 0;
    return python_boundary<int>([&] {
        vkl_intp strides[2 * WALK_MAX_DIMS];
        for (int d = 0; d < dst->nd; ++d) {
            strides[2 * d] = dst->strides[d];
            strides[2 * d + 1] = src_strides[d];
        }
        char *base[2] = {dst->data, const_cast<char *>(src)};
        const Walk w(2, dst->nd, dst->dimensions, strides, base);
        const vkl_intp outer = w.outer_count();
        const vkl_intp n = std::min(
            {vkl_intp(width) * COPY_CHUNKS_PER_THREAD, outer, bytes / COPY_CHUNK_MIN_BYTES});
        if (n < 2) return 0;
        CopyRun run{&w, sd, dd, {}};
        for (vkl_intp c = 0; c <= n; ++c) run.bounds.push_back(outer / n * c + outer % n * c / n);
        const int status = threads::run_chunks(&CopyRun::chunk, &run, std::size_t(n), width);
        if (PyErr_Occurred()) return -1;  // Ctrl-C between chunks
        if (status != 0) {
            PyErr_SetString(PyExc_RuntimeError, "an array copy failed");
            return -1;
        }
        return 1;
    });
}

}  // namespace vkl_engine
