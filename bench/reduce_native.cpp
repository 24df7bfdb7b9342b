// bench/reduce_native.cpp: the native side of bench_reductions.py.
//
// Usage: reduce_native KIND N FILE.  Makes N values (KIND "f64": uniform
// doubles; "i64": int64 with 1000 distinct values), writes them to FILE for
// the Python side, prints "ready", then answers commands on stdin, each
// "NAME REPS", with the total nanoseconds of REPS runs:
//   sum, argmax      the plain loops of reduce_loops.cpp
//   stdsort, vqsort, radix   sorting a fresh copy (the copy is not timed)
//   unique           sort-then-scan: std::sort and std::unique of a copy
#include <hwy/contrib/sort/vqsort.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <functional>
#include <iostream>
#include <random>
#include <string>
#include <vector>

double plain_sum(const double *x, std::size_t n);
std::size_t plain_argmax(const double *x, std::size_t n);

namespace {

volatile double sink_d;
volatile std::size_t sink_z;

// LSD radix sort of doubles on their order-preserving 64-bit keys, 16 bits
// per pass (4 passes); stable.
void radix_sort(std::vector<double> &v) {
    const std::size_t n = v.size();
    std::vector<std::uint64_t> keys(n), tmp(n);
    for (std::size_t i = 0; i < n; ++i) {
        std::uint64_t b;
        std::memcpy(&b, &v[i], 8);
        keys[i] = (b >> 63) ? ~b : b | (std::uint64_t(1) << 63);
    }
    std::vector<std::size_t> count(65536);
    for (int shift = 0; shift < 64; shift += 16) {
        std::fill(count.begin(), count.end(), 0);
        for (std::uint64_t k : keys) ++count[(k >> shift) & 0xffff];
        std::size_t sum = 0;
        for (auto &c : count) {
            const std::size_t t = c;
            c = sum;
            sum += t;
        }
        for (std::uint64_t k : keys) tmp[count[(k >> shift) & 0xffff]++] = k;
        keys.swap(tmp);
    }
    for (std::size_t i = 0; i < n; ++i) {
        const std::uint64_t k = keys[i];
        const std::uint64_t b = (k >> 63) ? k & ~(std::uint64_t(1) << 63) : ~k;
        std::memcpy(&v[i], &b, 8);
    }
}

template <class F>
long long time_ns(long reps, F &&setup, F &&run) {
    long long total = 0;
    for (long r = 0; r < reps; ++r) {
        setup();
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
        std::cerr << "usage: reduce_native KIND N FILE\n";
        return 2;
    }
    const std::string kind = argv[1];
    const std::size_t n = std::stoul(argv[2]);
    std::mt19937_64 rng(42);
    std::vector<double> d;
    std::vector<std::int64_t> q;
    {
        std::ofstream out(argv[3], std::ios::binary);
        if (kind == "f64") {
            std::uniform_real_distribution<double> u(-1.0, 1.0);
            d.resize(n);
            for (auto &x : d) x = u(rng);
            out.write(reinterpret_cast<const char *>(d.data()), std::streamsize(n * 8));
        } else {
            std::uniform_int_distribution<std::int64_t> u(0, 999);
            q.resize(n);
            for (auto &x : q) x = u(rng) * 1000003 - 500000000;
            out.write(reinterpret_cast<const char *>(q.data()), std::streamsize(n * 8));
        }
        if (!out) return 1;
    }
    std::cout << "ready" << std::endl;
    std::vector<double> dc(d.size());
    std::vector<std::int64_t> qc(q.size());
    hwy::Sorter sorter;
    std::string name;
    long reps;
    while (std::cin >> name && name != "quit" && std::cin >> reps) {
        std::function<void()> setup = [&] {
            std::copy(d.begin(), d.end(), dc.begin());
            std::copy(q.begin(), q.end(), qc.begin());
        };
        std::function<void()> run;
        if (name == "sum")
            run = [&] { sink_d = plain_sum(d.data(), d.size()); };
        else if (name == "argmax")
            run = [&] { sink_z = plain_argmax(d.data(), d.size()); };
        else if (name == "stdsort")
            run = [&] { std::sort(dc.begin(), dc.end()); };
        else if (name == "vqsort")
            run = [&] { sorter(dc.data(), dc.size(), hwy::SortAscending()); };
        else if (name == "radix")
            run = [&] { radix_sort(dc); };
        else if (name == "unique")
            run = [&] {
                std::sort(qc.begin(), qc.end());
                sink_z = std::size_t(std::unique(qc.begin(), qc.end()) - qc.begin());
            };
        else {
            std::cout << "unknown" << std::endl;
            continue;
        }
        std::cout << time_ns(reps, setup, run) << std::endl;
    }
    return 0;
}
