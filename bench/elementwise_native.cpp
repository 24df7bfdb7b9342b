// bench/elementwise_native.cpp: the C loops the elementwise ufuncs are
// measured against, built -O3 -march=x86-64-v3, one thread.
//
//   elementwise_native add N REPS   o[i] = a[i] + b[i] over N doubles
//   elementwise_native exp N REPS   o[i] = exp(x[i]) (the C library's) over N doubles
//
// Prints the best time of one pass in ns.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

template <class F>
double best_ns(long reps, F &&f) {
    f();  // warm-up: pages touched, caches filled
    double best = 1e300;
    for (long r = 0; r < reps; ++r) {
        const auto t0 = std::chrono::steady_clock::now();
        f();
        const auto t1 = std::chrono::steady_clock::now();
        best = std::min(best, std::chrono::duration<double, std::nano>(t1 - t0).count());
    }
    return best;
}

// Kept out of line so that the compiler cannot drop or merge the passes.
__attribute__((noinline)) void add_loop(const double *a, const double *b, double *o,
                                        std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) o[i] = a[i] + b[i];
}

__attribute__((noinline)) void exp_loop(const double *x, double *o, std::size_t n) {
    for (std::size_t i = 0; i < n; ++i) o[i] = std::exp(x[i]);
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::fprintf(stderr, "usage: elementwise_native add|exp N REPS\n");
        return 2;
    }
    const std::string what = argv[1];
    const std::size_t n = std::strtoul(argv[2], nullptr, 10);
    const long reps = std::strtol(argv[3], nullptr, 10);
    std::vector<double> a(n), b(n), o(n);
    for (std::size_t i = 0; i < n; ++i) {
        a[i] = -20.0 + 40.0 * (double(i) + 0.5) / double(n);
        b[i] = double(i % 7);
    }
    double ns;
    if (what == "add")
        ns = best_ns(reps, [&] { add_loop(a.data(), b.data(), o.data(), n); });
    else if (what == "exp")
        ns = best_ns(reps, [&] { exp_loop(a.data(), o.data(), n); });
    else
        return 2;
    std::printf("%.0f\n", ns);
    return 0;
}
