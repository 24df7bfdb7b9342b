// bench/fft_threads_native.cpp: FFTW at one and at two threads, for the
// thread benchmark (bench_threads.py).
//
//   fft_threads_native KIND ROWS N DATAFILE
//
// KIND is c2c (complex double), r2c (real double) or c2c_f (complex float),
// forward.  Generates ROWS x N input values, writes them to DATAFILE (the
// Python side transforms the same bytes), makes one FFTW_MEASURE plan per
// thread count (fftw_plan_with_nthreads), prints "ready", then serves:
//   fftw THREADS REPS   time REPS executions of that plan; prints nanoseconds
//   quit
#include "bench_native.h"

#include <fftw3.h>

#include <chrono>
#include <complex>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>

namespace {

using vkl_bench::time_ns;
using vkl_bench::write_file;

// One precision's FFTW interface.
struct Double {
    using real = double;
    using plan = fftw_plan;
    static void *malloc(size_t n) { return fftw_malloc(n); }
    static void free(void *p) { fftw_free(p); }
    // FFTW reports failed thread setup as zero, which becomes an exception here, so main prints it
    // and exits with 1.
    static void init() {
        if (fftw_init_threads() == 0) throw std::runtime_error("fftw_init_threads failed");
    }
    // The count applies to plans made afterwards, not to existing ones, so it has to be set before
    // each planning call.
    static void threads(int n) { fftw_plan_with_nthreads(n); }
    // Stride 1 and distance n mean the rows lie back to back, each n interleaved real/imaginary
    // pairs.
    static plan c2c(int n, int rows, real *in, real *out) {
        return fftw_plan_many_dft(1, &n, rows, reinterpret_cast<fftw_complex *>(in), nullptr, 1, n,
                                  reinterpret_cast<fftw_complex *>(out), nullptr, 1, n,
                                  FFTW_FORWARD, FFTW_MEASURE);
    }
    // A real row of n values yields only n / 2 + 1 complex bins, since the rest are conjugates;
    // for n = 8 the output rows are 5 bins apart while the input rows stay 8 reals apart.
    static plan r2c(int n, int rows, real *in, real *out) {
        return fftw_plan_many_dft_r2c(1, &n, rows, in, nullptr, 1, n,
                                      reinterpret_cast<fftw_complex *>(out), nullptr, 1, n / 2 + 1,
                                      FFTW_MEASURE);
    }
    static void execute(plan p) { fftw_execute(p); }
    static void destroy(plan p) { fftw_destroy_plan(p); }
};

// Offers the same member names as Double, so that serve compiles against either precision.
struct Float {
    using real = float;
    using plan = fftwf_plan;
    static void *malloc(size_t n) { return fftwf_malloc(n); }
    static void free(void *p) { fftwf_free(p); }
    static void init() {
        if (fftwf_init_threads() == 0) throw std::runtime_error("fftwf_init_threads failed");
    }
    static void threads(int n) { fftwf_plan_with_nthreads(n); }
    static plan c2c(int n, int rows, real *in, real *out) {
        return fftwf_plan_many_dft(1, &n, rows, reinterpret_cast<fftwf_complex *>(in), nullptr, 1,
                                   n, reinterpret_cast<fftwf_complex *>(out), nullptr, 1, n,
                                   FFTW_FORWARD, FFTW_MEASURE);
    }
    // Has to exist because serve names both planners in one expression; main pairs Float only with
    // complex input, so the throw is not reached from there.
    static plan r2c(int, int, real *, real *) { throw std::invalid_argument("no float r2c"); }
    static void execute(plan p) { fftwf_execute(p); }
    static void destroy(plan p) { fftwf_destroy_plan(p); }
};

// Returns 0 after quit, an unknown command or end of input, and 2 for a thread count without a
// plan; setup failures leave as exceptions for main.
template <class P>
int serve(bool complex_input, size_t rows, size_t n, const std::string &file) {
    using real = typename P::real;
    const size_t in_values = rows * n * (complex_input ? 2 : 1);
    // Sizes count reals, two per complex value. With 4 rows of n = 8, c2c needs 64 in and 64 out;
    // r2c needs 32 in and 4 * 5 * 2 = 40 out.
    const size_t out_values = rows * (complex_input ? n : n / 2 + 1) * 2;
    // Memory from FFTW's allocator must go back through the matching precision's free, not
    // delete[].
    auto free_buffer = [](real *p) { P::free(p); };
    std::unique_ptr<real[], decltype(free_buffer)> in(
        static_cast<real *>(P::malloc(in_values * sizeof(real))), free_buffer);
    std::unique_ptr<real[], decltype(free_buffer)> out(
        static_cast<real *>(P::malloc(out_values * sizeof(real))), free_buffer);
    if (!in || !out) throw std::bad_alloc();

    // FFTW_MEASURE overwrites the arrays while planning: plan first.
    P::init();
    typename P::plan plans[2];
    // plans[0] runs on one thread and plans[1] on two, both bound to the same pair of buffers.
    for (int t = 0; t < 2; ++t) {
        P::threads(t + 1);
        plans[t] = complex_input ? P::c2c(int(n), int(rows), in.get(), out.get())
                                 : P::r2c(int(n), int(rows), in.get(), out.get());
        if (plans[t] == nullptr) throw std::runtime_error("FFTW refused the plan");
    }
    // The fixed seed makes every run with the same arguments transform the same values.
    std::mt19937_64 gen(20261216);
    std::uniform_real_distribution<real> uniform(-1, 1);
    for (size_t i = 0; i < in_values; ++i) in[i] = uniform(gen);
    write_file(file, in.get(), in_values * sizeof(real));

    // Sent only once the data file is written and both plans exist, and flushed so that a process
    // waiting on the pipe sees it.
    std::cout << "ready" << std::endl;
    std::string command;
    int status = 0;
    while (std::cin >> command) {
        if (command == "fftw") {
            int threads = 0;
            long reps = 0;
            std::cin >> threads >> reps;
            // A count that fails to parse is stored as 0 and so is rejected here too.
            if (threads < 1 || threads > 2) {
                status = 2;
                break;
            }
            typename P::plan p = plans[threads - 1];
            // These out-of-place forward transforms leave the input intact, so each repetition
            // works on the same data.
            std::cout << time_ns(reps, [&] { P::execute(p); }) << std::endl;
        } else {
            break;  // quit, or anything unknown
        }
    }
    // Plans refer to the buffers, which are released only when the function returns.
    for (auto p : plans) P::destroy(p);
    return status;
}

}  // namespace

int main(int argc, char **argv) {
    vkl_bench::settle_heap();
    if (argc != 5) {
        std::cerr << "usage: fft_threads_native c2c|r2c|c2c_f ROWS N DATAFILE\n";
        return 2;
    }
    try {
        const std::string kind = argv[1];
        const size_t rows = std::stoul(argv[2]), n = std::stoul(argv[3]);
        if (kind == "c2c") return serve<Double>(true, rows, n, argv[4]);
        if (kind == "r2c") return serve<Double>(false, rows, n, argv[4]);
        if (kind == "c2c_f") return serve<Float>(true, rows, n, argv[4]);
        // Thrown inside the try so that a bad KIND exits with 1 through the handler, as do
        // unparsable numbers from stoul; a wrong argument count exits with 2.
        throw std::invalid_argument("KIND is c2c, r2c or c2c_f");
    } catch (const std::exception &e) {
        std::cerr << "fft_threads_native: " << e.what() << "\n";
        return 1;
    }
}
