// bench/fft_native.cpp: the native side of the FFT benchmark.
//
//   fft_native KIND ROWS N DATAFILE
//
// KIND is c2c (complex doubles, forward) or r2c (real doubles).  Generates
// ROWS x N input values, writes them to DATAFILE (the Python side loads the
// same bytes), plans FFTW with FFTW_MEASURE, prints "ready", then serves one
// command per line on stdin so that runs can be interleaved with the ufunc's:
//   pocketfft REPS   time REPS direct pocketfft calls; prints nanoseconds
//   fftw REPS        time REPS executions of the measured plan; prints ns
//   dump WHICH PATH  write the output of pocketfft or fftw to PATH
//   quit
// Both transform the same input into their own output, out of place, on one
// thread, in the pocketfft configuration the module uses.
#include "bench_native.h"

#include "pocketfft_config.h"

#include <fftw3.h>

#include <chrono>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using vkl_bench::fftw_buffer;
using vkl_bench::time_ns;
using vkl_bench::write_file;

struct FftwPlan {
    fftw_plan plan;
    explicit FftwPlan(fftw_plan p) : plan(p) {
        if (plan == nullptr) throw std::runtime_error("FFTW refused the plan");
    }
    ~FftwPlan() { fftw_destroy_plan(plan); }
    FftwPlan(const FftwPlan &) = delete;
    FftwPlan &operator=(const FftwPlan &) = delete;
};

int serve(const std::string &kind, size_t rows, size_t n, const std::string &datafile) {
    using cd = std::complex<double>;
    const bool complex_input = kind == "c2c";
    if (!complex_input && kind != "r2c") throw std::invalid_argument("KIND is c2c or r2c");
    const size_t m = complex_input ? n : n / 2 + 1;
    const size_t in_values = rows * n * (complex_input ? 2 : 1);

    auto in = fftw_buffer<double>(in_values);
    auto out_pocketfft = fftw_buffer<cd>(rows * m);
    auto out_fftw = fftw_buffer<cd>(rows * m);

    // FFTW_MEASURE overwrites the arrays while planning: plan first.
    const int len = static_cast<int>(n), howmany = static_cast<int>(rows);
    const int dist_in = static_cast<int>(n), dist_out = static_cast<int>(m);
    auto *fout = reinterpret_cast<fftw_complex *>(out_fftw.get());
    FftwPlan plan(complex_input
                      ? fftw_plan_many_dft(
                            1, &len, howmany, reinterpret_cast<fftw_complex *>(in.get()), nullptr,
                            1, dist_in, fout, nullptr, 1, dist_out, FFTW_FORWARD, FFTW_MEASURE)
                      : fftw_plan_many_dft_r2c(1, &len, howmany, in.get(), nullptr, 1, dist_in,
                                               fout, nullptr, 1, dist_out, FFTW_MEASURE));

    std::mt19937_64 gen(20261215);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (size_t i = 0; i < in_values; ++i) in[i] = uniform(gen);
    write_file(datafile, in.get(), in_values * sizeof(double));

    const pocketfft::shape_t shape{rows, n};
    const ptrdiff_t in_elem = complex_input ? sizeof(cd) : sizeof(double);
    const pocketfft::stride_t stride_in{ptrdiff_t(n) * in_elem, in_elem};
    const pocketfft::stride_t stride_out{ptrdiff_t(m * sizeof(cd)), sizeof(cd)};
    auto run_pocketfft = [&] {
        if (complex_input) {
            pocketfft::c2c<double>(shape, stride_in, stride_out, {1}, pocketfft::FORWARD,
                                   reinterpret_cast<const cd *>(in.get()), out_pocketfft.get(), 1.0,
                                   1);
        } else {
            pocketfft::r2c<double>(shape, stride_in, stride_out, size_t(1), pocketfft::FORWARD,
                                   in.get(), out_pocketfft.get(), 1.0, 1);
        }
    };

    std::cout << "ready" << std::endl;
    std::string command;
    while (std::cin >> command) {
        if (command == "pocketfft" || command == "fftw") {
            long reps = 0;
            std::cin >> reps;
            const long long ns = command == "fftw" ? time_ns(reps, [&] { fftw_execute(plan.plan); })
                                                   : time_ns(reps, run_pocketfft);
            std::cout << ns << std::endl;
        } else if (command == "dump") {
            std::string which, path;
            std::cin >> which >> path;
            const cd *data = which == "fftw" ? out_fftw.get() : out_pocketfft.get();
            write_file(path, data, rows * m * sizeof(cd));
            std::cout << "ok" << std::endl;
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
    if (argc != 5) {
        std::cerr << "usage: fft_native c2c|r2c ROWS N DATAFILE\n";
        return 2;
    }
    try {
        return serve(argv[1], std::stoul(argv[2]), std::stoul(argv[3]), argv[4]);
    } catch (const std::exception &e) {
        std::cerr << "fft_native: " << e.what() << "\n";
        return 1;
    }
}
