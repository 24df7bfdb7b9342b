// bench/creation_native.cpp: the C side of the creation and indexing
// benchmark (bench_creation.py).
//
//   creation_native PARTS PART_LEN INDICES FILE
//
// Makes PARTS * PART_LEN random doubles and INDICES random int64 indices into
// them, writes both to FILE (the doubles, then the indices) for the Python
// side, prints "ready", then answers each "NAME R" line with the nanoseconds
// of R runs of case NAME and stops at "quit":
//
//   concat        memcpy of every part, one after the other, into one buffer
//   gather        out[i] = src[idx[i]], idx bounds-checked as vorkal does
//   fill          out[i] = 0 + i * step, the last element exactly 1
//   concat_fresh, fill_fresh
//                 the same into a buffer malloc'ed (and freed) on every run
//
// The other cases write into buffers allocated and touched once, up front.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace {

struct Free {
    void operator()(void *p) const { std::free(p); }
};
template <typename T>
using Buffer = std::unique_ptr<T[], Free>;

template <typename T>
Buffer<T> buffer(std::size_t count) {
    void *p = nullptr;
    if (posix_memalign(&p, 64, sizeof(T) * (count ? count : 1)) != 0) throw std::bad_alloc();
    return Buffer<T>(static_cast<T *>(p));
}

template <typename F>
long long time_ns(long reps, F &&f) {
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < reps; ++r) f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

std::uint64_t next(std::uint64_t &s) {
    s = s * 6364136223846793005u + 1442695040888963407u;
    return s >> 11;
}

// Kept out of line so the compiler cannot drop or merge the work of a run.
__attribute__((noinline)) void concat(double *out, const double *src, std::size_t parts,
                                      std::size_t part_len) {
    for (std::size_t p = 0; p < parts; ++p)
        std::memcpy(out + p * part_len, src + p * part_len, part_len * sizeof(double));
}

__attribute__((noinline)) bool gather(double *out, const double *src, std::int64_t n,
                                      const std::int64_t *idx, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        std::int64_t k = idx[i];
        if (k < 0) k += n;
        if (k < 0 || k >= n) return false;
        out[i] = src[k];
    }
    return true;
}

__attribute__((noinline)) void fill(double *out, std::size_t n, double start, double step,
                                    double last) {
    for (std::size_t i = 0; i < n; ++i) out[i] = start + static_cast<double>(i) * step;
    if (n > 0) out[n - 1] = last;
}

}  // namespace

int main(int argc, char **argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: creation_native PARTS PART_LEN INDICES FILE\n");
        return 2;
    }
    const std::size_t parts = std::stoul(argv[1]), part_len = std::stoul(argv[2]);
    const std::size_t count = std::stoul(argv[3]);
    const std::size_t n = parts * part_len;

    Buffer<double> src = buffer<double>(n);
    Buffer<std::int64_t> idx = buffer<std::int64_t>(count);
    std::uint64_t s = 0x9e3779b97f4a7c15u;
    for (std::size_t i = 0; i < n; ++i) src[i] = double(next(s)) / double(1ull << 53) * 2.0 - 1.0;
    for (std::size_t i = 0; i < count; ++i) idx[i] = std::int64_t(next(s) % n);
    {
        std::ofstream out(argv[4], std::ios::binary);
        out.write(reinterpret_cast<const char *>(src.get()), std::streamsize(n * sizeof(double)));
        out.write(reinterpret_cast<const char *>(idx.get()),
                  std::streamsize(count * sizeof(std::int64_t)));
        if (!out) throw std::runtime_error("cannot write the data file");
    }

    Buffer<double> joined = buffer<double>(n), gathered = buffer<double>(count);
    std::memset(joined.get(), 0, n * sizeof(double));
    std::memset(gathered.get(), 0, count * sizeof(double));
    const double step = n > 1 ? 1.0 / double(n - 1) : 0.0;

    std::cout << "ready" << std::endl;
    std::string name;
    long reps = 0;
    while (std::cin >> name && name != "quit" && std::cin >> reps) {
        long long ns = -1;
        if (name == "concat") {
            ns = time_ns(reps, [&] { concat(joined.get(), src.get(), parts, part_len); });
        } else if (name == "concat_fresh") {
            ns = time_ns(reps, [&] {
                Buffer<double> out = buffer<double>(n);
                concat(out.get(), src.get(), parts, part_len);
            });
        } else if (name == "gather") {
            ns = time_ns(reps, [&] {
                if (!gather(gathered.get(), src.get(), std::int64_t(n), idx.get(), count))
                    throw std::runtime_error("index out of range");
            });
        } else if (name == "fill") {
            ns = time_ns(reps, [&] { fill(joined.get(), n, 0.0, step, 1.0); });
        } else if (name == "fill_fresh") {
            ns = time_ns(reps, [&] {
                Buffer<double> out = buffer<double>(n);
                fill(out.get(), n, 0.0, step, 1.0);
            });
        }
        std::cout << ns << std::endl;
    }
    return 0;
}
