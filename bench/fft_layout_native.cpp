// bench/fft_layout_native.cpp: the peers of bench_fft_layout.py: FFTW's 3-d
// complex plan (FFTW_MEASURE, one thread) and memcpy of an array's bytes.
//
//   fft_layout_native fftn D0 D1 D2 DATAFILE   writes the input, then serves
//                                              "fftw REPS" and "dump PATH"
//   fft_layout_native memcpy BYTES             serves "memcpy REPS"
// Each timing reply is the total nanoseconds of REPS calls.
#include "bench_native.h"

#include <complex>
#include <cstring>
#include <iostream>
#include <random>

namespace {

using vkl_bench::fftw_buffer;
using vkl_bench::time_ns;
using cd = std::complex<double>;

// Sole owner of one plan. Copying is deleted because two owners would destroy the same plan twice.
// A null plan throws in the constructor, so the destructor never runs on one.
struct FftwPlan {
    fftw_plan plan;
    explicit FftwPlan(fftw_plan p) : plan(p) {
        if (plan == nullptr) throw std::runtime_error("FFTW could not plan");
    }
    ~FftwPlan() { fftw_destroy_plan(plan); }
    FftwPlan(const FftwPlan &) = delete;
    FftwPlan &operator=(const FftwPlan &) = delete;
};

int serve_fftn(int d0, int d1, int d2, const std::string &datafile) {
    // The cast on d0 makes the whole product size_t. As int, 2048 x 2048 x 1024 = 2^32 would
    // overflow.
    const std::size_t count = std::size_t(d0) * d1 * d2;
    auto in = fftw_buffer<cd>(count);
    auto out = fftw_buffer<cd>(count);
    // FFTW_MEASURE overwrites the arrays while planning: plan first.
    FftwPlan plan(fftw_plan_dft_3d(d0, d1, d2, reinterpret_cast<fftw_complex *>(in.get()),
                                   reinterpret_cast<fftw_complex *>(out.get()), FFTW_FORWARD,
                                   FFTW_MEASURE));
    std::mt19937_64 gen(20261217);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (std::size_t i = 0; i < count; ++i) in[i] = cd(uniform(gen), uniform(gen));
    // Written before "ready", and the stream is closed on return, so a process that waits for that
    // line finds the whole input on disk.
    vkl_bench::write_file(datafile, in.get(), count * sizeof(cd));
    // std::endl flushes here and after each reply. Without it, a caller on a pipe could wait for
    // text still in the buffer.
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::cin >> command) {
        if (command == "fftw") {
            long reps = 0;
            std::cin >> reps;
            // The out-of-place complex transform leaves its input intact, so every repetition
            // works on the same data.
            std::cout << time_ns(reps, [&] { fftw_execute(plan.plan); }) << std::endl;
        } else if (command == "dump") {
            std::string path;
            std::cin >> path;
            // Holds the result of the latest execution, so an "fftw" command with REPS of at least
            // 1 has to come first.
            vkl_bench::write_file(path, out.get(), count * sizeof(cd));
            std::cout << "ok" << std::endl;
        } else if (command == "quit") {
            return 0;
        } else {
            throw std::invalid_argument("unknown command " + command);
        }
    }
    return 0;
}

int serve_memcpy(std::size_t bytes) {
    auto src = fftw_buffer<char>(bytes);
    auto dst = fftw_buffer<char>(bytes);
    // Writing to both buffers maps their pages now, which keeps first-touch page faults out of the
    // timed copies.
    std::memset(src.get(), 1, bytes);
    std::memset(dst.get(), 0, bytes);
    std::cout << "ready" << std::endl;
    std::string command;
    while (std::cin >> command) {
        if (command == "memcpy") {
            long reps = 0;
            std::cin >> reps;
            std::cout << time_ns(reps, [&] { std::memcpy(dst.get(), src.get(), bytes); })
                      << std::endl;
        } else if (command == "quit") {
            return 0;
        } else {
            throw std::invalid_argument("unknown command " + command);
        }
    }
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    vkl_bench::settle_heap();
    // Bad numbers, a refused plan, a failed write and an unknown command all throw and end with
    // status 1. A wrong mode or argument count gives the usage text and 2.
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "fftn" && argc == 6)
            return serve_fftn(std::stoi(argv[2]), std::stoi(argv[3]), std::stoi(argv[4]), argv[5]);
        if (mode == "memcpy" && argc == 3) return serve_memcpy(std::stoul(argv[2]));
        std::cerr << "usage: fft_layout_native fftn D0 D1 D2 DATAFILE | memcpy BYTES\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "fft_layout_native: " << e.what() << "\n";
        return 1;
    }
}
