// engine/array_overlap.cpp: whether two arrays share memory: the one
// definition behind every decision that depends on it (copying an input that
// overlaps a ufunc's output, splitting a run over threads, assignment between
// overlapping arrays, ufunc.at).
//
// Overlap is judged by the byte ranges the arrays span, which is
// conservative: two interleaved views (a[::2], a[1::2]) count as
// overlapping.  That only costs a copy, or a run on one thread.
#include "array_internal.h"

namespace vkl_engine {

namespace {

// Lowest and one-past-highest byte an array touches (size > 0).
void array_extent(const VklArrayObject *a, const char **lo, const char **hi) {
    const char *l = a->data, *h = a->data;
    for (int i = 0; i < a->nd; ++i) {
        vkl_intp span = a->strides[i] * (a->dimensions[i] - 1);
        (span < 0 ? l : h) += span;
    }
    *lo = l;
    *hi = h + a->descr->elsize;
}

}  // namespace

bool arrays_overlap(const VklArrayObject *a, const VklArrayObject *b) {
    if (array_size(a) == 0 || array_size(b) == 0) return false;
    const char *alo, *ahi, *blo, *bhi;
    array_extent(a, &alo, &ahi);
    array_extent(b, &blo, &bhi);
    return alo < bhi && blo < ahi;
}

bool arrays_identical(const VklArrayObject *a, const VklArrayObject *b) {
    if (a->data != b->data || a->nd != b->nd || a->descr->elsize != b->descr->elsize) return false;
    for (int i = 0; i < a->nd; ++i)
        if (a->dimensions[i] != b->dimensions[i] ||
            (a->dimensions[i] > 1 && a->strides[i] != b->strides[i]))
            return false;
    return true;
}

}  // namespace vkl_engine
