// bench/bench_native.h: what the native benchmark helpers share: FFTW-aligned
// buffers, a repeat timer and writing the input data for the Python side.
#ifndef VKL_BENCH_NATIVE_H
#define VKL_BENCH_NATIVE_H

#include <fftw3.h>

#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <new>
#include <stdexcept>
#include <string>

namespace vkl_bench {

struct FftwFree {
    void operator()(void *p) const { fftw_free(p); }
};
template <typename T>
using FftwBuffer = std::unique_ptr<T[], FftwFree>;

template <typename T>
FftwBuffer<T> fftw_buffer(std::size_t count) {
    T *p = static_cast<T *>(fftw_malloc(sizeof(T) * (count ? count : 1)));
    if (p == nullptr) throw std::bad_alloc();
    return FftwBuffer<T>(p);
}

// Puts the heap in the state of the Python processes that run vorkal: they
// have freed blocks over 128 KiB, after which glibc raises its threshold for
// giving the top of the heap back to the kernel.  A fresh C++ process has
// not, and pocketfft's per-call Bluestein scratch (130 KB for 1009 points at
// four lanes) would then be returned and faulted in again on every call,
// which no Python caller pays.
inline void settle_heap() {
    constexpr std::size_t kBlock = std::size_t{1} << 20;
    void *volatile p = std::malloc(kBlock);
    std::free(p);
}

template <typename F>
long long time_ns(long reps, F &&f) {
    const auto start = std::chrono::steady_clock::now();
    for (long r = 0; r < reps; ++r) f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

inline void write_file(const std::string &path, const void *data, std::size_t bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(static_cast<const char *>(data), static_cast<std::streamsize>(bytes));
    if (!out) throw std::runtime_error("cannot write " + path);
}

}  // namespace vkl_bench

#endif  // VKL_BENCH_NATIVE_H
