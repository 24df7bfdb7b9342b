// bench/cliffs_native.cpp: the C loops bench_cliffs.py holds vorkal against.
// Reads "case reps" lines on stdin and answers with the nanoseconds the reps
// took; "quit" ends it.  Cases:
//   fresh_memset  malloc + memset + free of 200M bytes
//   count         counts[labels[i]] += 1 for 1M labels in [0, 256), int64
//   sub_f64       sums[labels[i]] -= values[i], the same labels, float64
//   max_f64       peaks[labels[i]] = max(peaks[labels[i]], values[i]), float64
//   vqsort_f64    a copy of the float64 values last loaded ("load PATH": the
//                 bytes of a file) sorted by Highway's vqsort
#include <hwy/contrib/sort/vqsort.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kBytes = 200'000'000;
constexpr std::size_t kLabels = 1'000'000;

volatile unsigned char sink;

// Keeps the compiler from eliding stores it could prove unread.
inline void clobber(void *p) { asm volatile("" : : "r"(p) : "memory"); }

struct Data {
    std::vector<std::int64_t> labels = std::vector<std::int64_t>(kLabels);
    std::vector<std::int64_t> counts = std::vector<std::int64_t>(256);
    std::vector<double> values = std::vector<double>(kLabels);
    std::vector<double> sums = std::vector<double>(256);
    std::vector<double> sort_input, sorted;
};

// One run of a case; false for a name it does not know.
bool run(Data &d, const std::string &name) {
    if (name == "fresh_memset") {
        auto *p = static_cast<unsigned char *>(std::malloc(kBytes));
        if (p == nullptr) return false;
        std::memset(p, 1, kBytes);
        clobber(p);
        sink = p[kBytes / 2];
        std::free(p);
    } else if (name == "count") {
        for (std::size_t i = 0; i < kLabels; ++i) ++d.counts[std::size_t(d.labels[i])];
        sink = static_cast<unsigned char>(d.counts[3]);
    } else if (name == "sub_f64") {
        for (std::size_t i = 0; i < kLabels; ++i) d.sums[std::size_t(d.labels[i])] -= d.values[i];
        clobber(d.sums.data());
    } else if (name == "max_f64") {
        for (std::size_t i = 0; i < kLabels; ++i) {
            double &m = d.sums[std::size_t(d.labels[i])];
            m = d.values[i] > m ? d.values[i] : m;
        }
        clobber(d.sums.data());
    } else if (name == "vqsort_f64") {
        // As vorkal's sort: into a fresh copy, then sorted in place.
        d.sorted.assign(d.sort_input.begin(), d.sort_input.end());
        hwy::Sorter sorter;
        sorter(d.sorted.data(), d.sorted.size(), hwy::SortAscending());
        clobber(d.sorted.data());
    } else {
        return false;
    }
    return true;
}

bool load(Data &d, const std::string &path) {
    std::ifstream in(path, std::ios::binary | std::ios::ate);
    if (!in) return false;
    const auto bytes = std::size_t(in.tellg());
    d.sort_input.assign(bytes / sizeof(double), 0.0);
    in.seekg(0);
    in.read(reinterpret_cast<char *>(d.sort_input.data()),
            std::streamsize(d.sort_input.size() * sizeof(double)));
    return bool(in);
}

}  // namespace

int main() {
    Data d;
    std::mt19937_64 rng(7);
    for (auto &l : d.labels) l = std::int64_t(rng() % 256);
    for (auto &v : d.values) v = double(rng() >> 11) * 0x1p-53;
    std::cout << "ready" << std::endl;
    std::string name;
    long reps;
    while (std::cin >> name && name != "quit") {
        if (name == "load") {
            std::string path;
            std::cin >> path;
            std::cout << (load(d, path) ? 0 : -1) << std::endl;
            continue;
        }
        if (!(std::cin >> reps)) break;
        const auto t0 = std::chrono::steady_clock::now();
        bool ok = true;
        for (long r = 0; r < reps && ok; ++r) ok = run(d, name);
        const auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(
                            std::chrono::steady_clock::now() - t0)
                            .count();
        std::cout << (ok ? ns : -1) << std::endl;
    }
    return 0;
}
