// bench/reduce_loops.cpp: the plain C loops vorkal's sum and argmax are
// measured against, built with -O3 -march=x86-64-v3 -ffast-math (the fastest
// a compiler makes of them, reassociation allowed).
#include <cstddef>

double plain_sum(const double *x, std::size_t n) {
    double s = 0;
    for (std::size_t i = 0; i < n; ++i) s += x[i];
    return s;
}

std::size_t plain_argmax(const double *x, std::size_t n) {
    std::size_t best = 0;
    for (std::size_t i = 1; i < n; ++i)
        if (x[i] > x[best]) best = i;
    return best;
}
