// bench/dispatch_native.cpp: the FFT loop sets against FFTW, timed and checked.
//
//   dispatch_native time KIND ROWS N SAMPLES
//   dispatch_native accuracy N ROWS
//
// time: KIND is c2c (complex double), r2c (real double) or c2c_float.  Makes
// ROWS x N random inputs, plans FFTW (FFTW_MEASURE, one thread, out of
// place), then takes SAMPLES rounds of one call each of the baseline loops,
// the x86-64-v3 loops, the x86-64-v4 loops (when the processor runs them) and
// FFTW, interleaved, and prints one JSON object with
// the nanoseconds of every call.  The loops are called as the ufunc calls
// them: one shared factor, contiguous rows, out of place.
//
// accuracy: the relative L2 error, over ROWS random complex double rows of
// length N, of the forward transform of each loop set and of FFTW, against
// FFTW in long double; one JSON object.
#include "bench_native.h"

#include "spectra_loops.h"

#include <fftw3.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <iostream>
#include <memory>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using vkl_bench::fftw_buffer;
using vkl_bench::FftwBuffer;

using LoopFn = void (*)(char **, const vkl_intp *, const vkl_intp *, void *);

// One owner per FFTW precision's plan type.
template <typename Plan, void (*destroy)(Plan)>
struct PlanOwner {
    Plan plan;
    explicit PlanOwner(Plan p) : plan(p) {
        if (plan == nullptr) throw std::runtime_error("FFTW refused the plan");
    }
    ~PlanOwner() { destroy(plan); }
    PlanOwner(const PlanOwner &) = delete;
    PlanOwner &operator=(const PlanOwner &) = delete;
};
using DoublePlan = PlanOwner<fftw_plan, fftw_destroy_plan>;
using FloatPlan = PlanOwner<fftwf_plan, fftwf_destroy_plan>;
using LongPlan = PlanOwner<fftwl_plan, fftwl_destroy_plan>;

template <typename F>
long long time_ns(F &&f) {
    const auto start = std::chrono::steady_clock::now();
    f();
    const auto stop = std::chrono::steady_clock::now();
    return std::chrono::duration_cast<std::chrono::nanoseconds>(stop - start).count();
}

const bool forward = true;

// One call of a loop over `rows` contiguous rows with factor 1.
template <typename T>
void run_loop(LoopFn loop, const void *in, void *out, size_t rows, size_t nin, size_t nout,
              size_t in_elem, size_t out_elem) {
    T factor = T(1);
    char *args[3] = {static_cast<char *>(const_cast<void *>(in)), reinterpret_cast<char *>(&factor),
                     static_cast<char *>(out)};
    const vkl_intp dimensions[3] = {vkl_intp(rows), vkl_intp(nin), vkl_intp(nout)};
    const vkl_intp steps[5] = {vkl_intp(nin * in_elem), 0, vkl_intp(nout * out_elem),
                               vkl_intp(in_elem), vkl_intp(out_elem)};
    loop(args, dimensions, steps, const_cast<bool *>(&forward));
}

// The loop sets this processor runs, in the order of the library's sets.
struct LoopSetEntry {
    const char *name;
    bool runs;
};
const LoopSetEntry loop_sets[3] = {
    {"baseline", true},
    {"x86_v3", static_cast<bool>(__builtin_cpu_supports("x86-64-v3"))},
    {"x86_v4", static_cast<bool>(__builtin_cpu_supports("x86-64-v4"))},
};

// runs[k] calls loop set k (skipped where the processor lacks it), then FFTW.
void time_interleaved(long samples, const std::function<void()> (&runs)[3],
                      const std::function<void()> &fftw) {
    std::vector<long long> ns[4];
    for (int k = 0; k < 3; ++k)
        if (loop_sets[k].runs) runs[k]();  // warm caches and first-touch pages
    fftw();
    for (long s = 0; s < samples; ++s) {
        for (int k = 0; k < 3; ++k)
            if (loop_sets[k].runs) ns[k].push_back(time_ns(runs[k]));
        ns[3].push_back(time_ns(fftw));
    }
    std::cout << "{";
    for (int k = 0; k < 4; ++k) {
        if (k < 3 && !loop_sets[k].runs) continue;
        std::cout << (k ? ", " : "") << '"' << (k < 3 ? loop_sets[k].name : "fftw") << "\": [";
        for (size_t i = 0; i < ns[k].size(); ++i) std::cout << (i ? ", " : "") << ns[k][i];
        std::cout << "]";
    }
    std::cout << "}" << std::endl;
}

int time_case(const std::string &kind, size_t rows, size_t n, long samples) {
    std::mt19937_64 gen(20261216);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    const int len = static_cast<int>(n), howmany = static_cast<int>(rows);
    if (kind == "c2c" || kind == "r2c") {
        using cd = std::complex<double>;
        const bool cplx = kind == "c2c";
        const size_t m = cplx ? n : n / 2 + 1;
        const size_t in_values = rows * n * (cplx ? 2 : 1);
        auto in = fftw_buffer<double>(in_values);
        auto out = fftw_buffer<cd>(rows * m);
        auto *fout = reinterpret_cast<fftw_complex *>(out.get());
        // FFTW_MEASURE overwrites the arrays while planning: plan first.
        DoublePlan plan(cplx ? fftw_plan_many_dft(1, &len, howmany,
                                                  reinterpret_cast<fftw_complex *>(in.get()),
                                                  nullptr, 1, len, fout, nullptr, 1, int(m),
                                                  FFTW_FORWARD, FFTW_MEASURE)
                             : fftw_plan_many_dft_r2c(1, &len, howmany, in.get(), nullptr, 1, len,
                                                      fout, nullptr, 1, int(m), FFTW_MEASURE));
        for (size_t i = 0; i < in_values; ++i) in[i] = uniform(gen);
        const size_t in_elem = cplx ? sizeof(cd) : sizeof(double);
        // n is even for r2c here: rfft_n_even serves it.
        const LoopFn loops[3] = {cplx ? vkl_spectra::baseline::fft_loop<double>
                                      : vkl_spectra::baseline::rfft_n_even_loop<double>,
                                 cplx ? vkl_spectra::x86_v3::fft_loop<double>
                                      : vkl_spectra::x86_v3::rfft_n_even_loop<double>,
                                 cplx ? vkl_spectra::x86_v4::fft_loop<double>
                                      : vkl_spectra::x86_v4::rfft_n_even_loop<double>};
        auto run = [&](LoopFn loop) {
            return [&, loop] {
                run_loop<double>(loop, in.get(), out.get(), rows, n, m, in_elem, sizeof(cd));
            };
        };
        const std::function<void()> runs[3] = {run(loops[0]), run(loops[1]), run(loops[2])};
        time_interleaved(samples, runs, [&] { fftw_execute(plan.plan); });
        return 0;
    }
    if (kind == "c2c_float") {
        using cf = std::complex<float>;
        auto in = fftw_buffer<cf>(rows * n);
        auto out = fftw_buffer<cf>(rows * n);
        FloatPlan plan(fftwf_plan_many_dft(1, &len, howmany,
                                           reinterpret_cast<fftwf_complex *>(in.get()), nullptr, 1,
                                           len, reinterpret_cast<fftwf_complex *>(out.get()),
                                           nullptr, 1, len, FFTW_FORWARD, FFTW_MEASURE));
        for (size_t i = 0; i < rows * n; ++i) {
            in[i] = cf(float(uniform(gen)), float(uniform(gen)));
        }
        auto run = [&](LoopFn loop) {
            return [&, loop] {
                run_loop<float>(loop, in.get(), out.get(), rows, n, n, sizeof(cf), sizeof(cf));
            };
        };
        const std::function<void()> runs[3] = {run(vkl_spectra::baseline::fft_loop<float>),
                                               run(vkl_spectra::x86_v3::fft_loop<float>),
                                               run(vkl_spectra::x86_v4::fft_loop<float>)};
        time_interleaved(samples, runs, [&] { fftwf_execute(plan.plan); });
        return 0;
    }
    throw std::invalid_argument("KIND is c2c, r2c or c2c_float");
}

int accuracy(size_t n, size_t rows) {
    using cd = std::complex<double>;
    using cl = std::complex<long double>;
    const int len = static_cast<int>(n), howmany = static_cast<int>(rows);
    auto in = fftw_buffer<cd>(rows * n);
    auto out = fftw_buffer<cd>(rows * n);
    auto in_l = fftw_buffer<cl>(rows * n);
    auto ref = fftw_buffer<cl>(rows * n);
    // FFTW_ESTIMATE: planning leaves the arrays alone.
    DoublePlan plan(fftw_plan_many_dft(1, &len, howmany, reinterpret_cast<fftw_complex *>(in.get()),
                                       nullptr, 1, len, reinterpret_cast<fftw_complex *>(out.get()),
                                       nullptr, 1, len, FFTW_FORWARD, FFTW_ESTIMATE));
    LongPlan plan_l(fftwl_plan_many_dft(1, &len, howmany,
                                        reinterpret_cast<fftwl_complex *>(in_l.get()), nullptr, 1,
                                        len, reinterpret_cast<fftwl_complex *>(ref.get()), nullptr,
                                        1, len, FFTW_FORWARD, FFTW_ESTIMATE));
    std::mt19937_64 gen(20261217);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    for (size_t i = 0; i < rows * n; ++i) {
        in[i] = cd(uniform(gen), uniform(gen));
        in_l[i] = cl(in[i].real(), in[i].imag());
    }
    fftwl_execute(plan_l.plan);

    auto error = [&] {
        long double diff = 0, norm = 0;
        for (size_t i = 0; i < rows * n; ++i) {
            diff += std::norm(cl(out[i].real(), out[i].imag()) - ref[i]);
            norm += std::norm(ref[i]);
        }
        return static_cast<double>(std::sqrt(diff / norm));
    };
    run_loop<double>(vkl_spectra::baseline::fft_loop<double>, in.get(), out.get(), rows, n, n,
                     sizeof(cd), sizeof(cd));
    const double e_base = error();
    std::cout << "{\"baseline\": " << e_base;
    const LoopFn wider[2] = {vkl_spectra::x86_v3::fft_loop<double>,
                             vkl_spectra::x86_v4::fft_loop<double>};
    for (int k = 1; k < 3; ++k) {
        if (!loop_sets[k].runs) continue;
        run_loop<double>(wider[k - 1], in.get(), out.get(), rows, n, n, sizeof(cd), sizeof(cd));
        std::cout << ", \"" << loop_sets[k].name << "\": " << error();
    }
    fftw_execute(plan.plan);
    std::cout << ", \"fftw\": " << error() << "}" << std::endl;
    return 0;
}

}  // namespace

int main(int argc, char **argv) {
    vkl_bench::settle_heap();
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "time" && argc == 6) {
            return time_case(argv[2], std::stoul(argv[3]), std::stoul(argv[4]), std::stol(argv[5]));
        }
        if (mode == "accuracy" && argc == 4) {
            return accuracy(std::stoul(argv[2]), std::stoul(argv[3]));
        }
        std::cerr << "usage: dispatch_native time c2c|r2c|c2c_float ROWS N SAMPLES\n"
                     "       dispatch_native accuracy N ROWS\n";
        return 2;
    } catch (const std::exception &e) {
        std::cerr << "dispatch_native: " << e.what() << "\n";
        return 1;
    }
}
