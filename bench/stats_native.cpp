// bench/stats_native.cpp: the C loops bench_statistics.py measures vorkal's
// histogram and bincount against, built -O3, one thread.
//
// Usage: stats_native N F64FILE I64FILE.  Makes N uniform doubles in [0, 1)
// and N int64 labels in [0, 256), writes them for the Python side, prints
// "ready", then answers "NAME REPS" with the total nanoseconds of REPS runs:
//   hist      256 equal bins over [0, 1], the last edge in the last bin
//   bincount  a count per label into a table of 256
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

volatile std::int64_t sink;

void histogram(const std::vector<double> &x, std::vector<std::int64_t> &counts) {
    const double lo = 0.0, hi = 1.0;
    const std::size_t nb = counts.size();
    const double scale = double(nb) / (hi - lo);
    for (double v : x) {
        if (!(v >= lo && v <= hi)) continue;
        std::size_t b = std::size_t((v - lo) * scale);
        if (b >= nb) b = nb - 1;
        ++counts[b];
    }
}

void bincount(const std::vector<std::int64_t> &x, std::vector<std::int64_t> &counts) {
    for (std::int64_t v : x) ++counts[std::size_t(v)];
}

template <class F>
long long time_ns(long reps, F &&run) {
    long long total = 0;
    for (long r = 0; r < reps; ++r) {
        const auto start = std::chrono::steady_clock::now();
        run();
        total += std::chrono::duration_cast<std::chrono::nanoseconds>(
                     std::chrono::steady_clock::now() - start)
                     .count();
    }
    return total;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 4) {
        std::cerr << "usage: stats_native N F64FILE I64FILE\n";
        return 2;
    }
    const std::size_t n = std::stoul(argv[1]);
    std::mt19937_64 rng(31);
    std::vector<double> d(n);
    std::vector<std::int64_t> q(n);
    std::uniform_real_distribution<double> u(0.0, 1.0);
    std::uniform_int_distribution<std::int64_t> label(0, 255);
    for (auto &v : d) v = u(rng);
    for (auto &v : q) v = label(rng);
    {
        std::ofstream f(argv[2], std::ios::binary), g(argv[3], std::ios::binary);
        f.write(reinterpret_cast<const char *>(d.data()), std::streamsize(n * 8));
        g.write(reinterpret_cast<const char *>(q.data()), std::streamsize(n * 8));
        if (!f || !g) return 1;
    }
    std::cout << "ready" << std::endl;
    std::string name;
    long reps;
    std::vector<std::int64_t> counts(256);
    while (std::cin >> name && name != "quit" && std::cin >> reps) {
        long long ns;
        if (name == "hist")
            ns = time_ns(reps, [&] {
                counts.assign(256, 0);
                histogram(d, counts);
                sink = counts[7];
            });
        else if (name == "bincount")
            ns = time_ns(reps, [&] {
                counts.assign(256, 0);
                bincount(q, counts);
                sink = counts[7];
            });
        else {
            std::cout << "unknown" << std::endl;
            continue;
        }
        std::cout << ns << std::endl;
    }
    return 0;
}
