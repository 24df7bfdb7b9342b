// linalg/python_xerbla.h: the LAPACK error hook that reports through Python.
#ifndef VKL_PYTHON_XERBLA_H
#define VKL_PYTHON_XERBLA_H

// LAPACK's error-routine convention: `name` is a blank-padded field of up to
// six significant characters (not necessarily NUL-terminated), `position` the
// number of the offending parameter.  Sets ValueError in the calling thread,
// taking the interpreter lock itself, and returns 0.
//
// Hidden: the module exports nothing but its init function, so the LAPACK
// library keeps its own error routine and this one is reached only from the
// module's `xerbla` function.
extern "C" __attribute__((visibility("hidden"))) int xerbla_(const char *name, const int *position);

#endif  // VKL_PYTHON_XERBLA_H
