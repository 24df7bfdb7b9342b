// bench/numerics_native.cpp: the C loops of the numerics benchmark
// (bench_numerics.py).
//
//   numerics_native erf N      out[i] = erf(x[i]) over N doubles in [-4, 4], the C library's erf
//   numerics_native merge N    interpolation of N sorted queries into N sorted points by one
//                              merge pass (the queries span the points, with a margin)
//
// Prints "ready", then answers each "run R" line with the nanoseconds of R
// passes and stops at "quit".  Built with the project's flags (-O2, x86-64-v2).
#include <chrono>
#include <cmath>
#include <cstdint>
#include <iostream>
#include <string>
#include <vector>

namespace {

template <typename F>
long long time_ns(long reps, F &&f) {
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < reps; ++r) f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 3) {
        std::cerr << "usage: numerics_native erf|merge N\n";
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t n = std::stoul(argv[2]);
    std::vector<double> x(n), xp(n), fp(n), out(n);
    for (std::size_t i = 0; i < n; ++i) {
        const double t = double(i) / double(n - 1);
        x[i] = kind == "erf" ? -4.0 + 8.0 * t : -0.01 + 1.02 * t;
        xp[i] = std::pow(t, 1.5);
        fp[i] = std::sin(7.0 * xp[i]);
    }
    auto erf_pass = [&] {
        for (std::size_t i = 0; i < n; ++i) out[i] = std::erf(x[i]);
    };
    auto merge_pass = [&] {
        std::size_t j = 1;
        for (std::size_t i = 0; i < n; ++i) {
            const double v = x[i];
            if (v < xp[0]) {
                out[i] = fp[0];
                continue;
            }
            if (v > xp[n - 1]) {
                out[i] = fp[n - 1];
                continue;
            }
            while (j < n - 1 && xp[j] <= v) ++j;
            const double slope = (fp[j] - fp[j - 1]) / (xp[j] - xp[j - 1]);
            out[i] = slope * (v - xp[j - 1]) + fp[j - 1];
        }
    };
    std::cout << "ready" << std::endl;
    std::string line;
    volatile double sink = 0;
    while (std::getline(std::cin, line)) {
        if (line == "quit") break;
        const long reps = std::stol(line.substr(4));
        const long long ns = kind == "erf" ? time_ns(reps, erf_pass) : time_ns(reps, merge_pass);
        sink = sink + out[n / 2];
        std::cout << ns << std::endl;
    }
    return 0;
}
