// host/vkl_reduce.h: the interface between the core's reduction walk and the
// modules that supply reduction kernels.
//
// The core (engine/reduce.cpp) parses the axes, allocates the result, cuts
// every reduced sequence into blocks of a fixed length, folds each block into
// a partial on whatever thread is free, and merges the partials of one result
// element in a fixed pairwise tree.  Since neither the blocks nor the tree
// depend on the thread count, results are bit-identical for any count.  A
// kernel only folds: it never fails and never touches Python.
#ifndef VKL_REDUCE_H
#define VKL_REDUCE_H

#include "vkl_host.h"

// Largest partial a kernel may keep (the core reserves this much per block).
constexpr vkl_intp VKL_REDUCE_MAX_PARTIAL = 64;

// Kernel flags.
constexpr unsigned int VKL_REDUCE_NONEMPTY = 0x1u;  // an empty reduction is an error
constexpr unsigned int VKL_REDUCE_ONE_AXIS = 0x2u;  // axis is None or one int (positions)

struct VklReduceKernel {
    int in_type;   // type number read
    int out_type;  // type number written
    vkl_intp partial_size;
    // Sets a partial to the identity (the partial of no element).
    void (*init)(void *partial);
    // Folds n elements, `stride` bytes apart, into the partial; `start` is the
    // position of the first within the reduced sequence (C order).
    void (*fold)(void *partial, const char *in, vkl_intp n, vkl_intp stride, vkl_intp start);
    // partial := partial followed by `later` (positions after the partial's).
    void (*merge)(void *partial, const void *later);
    // Writes the result of `count` folded elements; `param` is the caller's
    // scalar argument (var's correction), unused by most kernels.
    void (*store)(const void *partial, char *out, vkl_intp count, double param);
    // Reduces `rows` whole sequences of n elements each, sequence r at
    // in + r * row_stride with elements `stride` apart, into the results at
    // out + r * out_stride: what init, fold (from position 0) and store give
    // each, to the bit, without a call per sequence (short axes).
    void (*rows)(char *out, vkl_intp out_stride, const char *in, vkl_intp rows, vkl_intp row_stride,
                 vkl_intp n, vkl_intp stride, double param);
};

// What a module hands the core in a capsule named VKL_REDUCE_CAPSULE: the
// kernels of one function.  Without a dtype argument the first kernel whose
// in_type matches the input runs.
struct VklReduceTable {
    const char *name;  // the function's name, for messages
    unsigned int flags;
    int count;
    const VklReduceKernel *kernels;
};

#define VKL_REDUCE_CAPSULE "vorkal.reduce_table"

#endif  // VKL_REDUCE_H
