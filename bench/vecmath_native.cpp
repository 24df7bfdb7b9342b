// bench/vecmath_native.cpp: the candidates for the elementwise module's
// float64 transcendentals, side by side: the C library (one call per
// element), SLEEF's AVX2 u10 functions and Highway's contrib/math (AVX2).
//
//   vecmath_native values POINTS.bin OUT_DIR   writes OUT_DIR/<func>.<lib>.bin
//                                              (each function at every point)
//   vecmath_native time N REPS                 prints "<func> <lib> <ns per element>"
//
// bench/bench_vecmath.py computes the worst error against mpmath from the
// first and reports both.  Built with -march=x86-64-v3.
#include <hwy/highway.h>
#include <hwy/contrib/math/math-inl.h>
#include <immintrin.h>
#include <sleef.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace hn = hwy::HWY_NAMESPACE;
using Vec = std::vector<double>;

// Calls f once per element, so the figure for the C library includes a scalar call each time. As
// in the other two maps, out must already be at least as long as in, because nothing here resizes
// it.
template <class Scalar>
void libm_map(const Vec &in, Vec &out, Scalar f) {
    for (std::size_t i = 0; i < in.size(); ++i) out[i] = f(in[i]);
}

// Runs f on four doubles at a time and finishes the remainder one element at a time. With 10
// elements the vector loop handles 0 to 7 and the tail handles 8 and 9.
template <class Sleef>
void sleef_map(const Vec &in, Vec &out, Sleef f) {
    // Declared outside the loop because the tail continues from where the vector loop stopped.
    std::size_t i = 0;
    // The unaligned load and store are needed because a std::vector does not promise 32-byte
    // alignment.
    for (; i + 4 <= in.size(); i += 4) _mm256_storeu_pd(&out[i], f(_mm256_loadu_pd(&in[i])));
    for (; i < in.size(); ++i) {
        // The aligned load and store below fault on an address that is not a multiple of 32, hence
        // the alignas. Each tail element costs a full vector call, so a length that is not a
        // multiple of 4 raises the time per element.
        alignas(32) double t[4] = {in[i], 0, 0, 0};
        _mm256_store_pd(t, f(_mm256_load_pd(t)));
        out[i] = t[0];
    }
}

// Same scheme as sleef_map, but the vector width comes from Highway's target instead of being
// fixed at four.
template <class Hwy>
void hwy_map(const Vec &in, Vec &out, Hwy f) {
    const hn::ScalableTag<double> d;
    const std::size_t n = hn::Lanes(d);
    std::size_t i = 0;
    for (; i + n <= in.size(); i += n) hn::StoreU(f(d, hn::LoadU(d, &in[i])), d, &out[i]);
    for (; i < in.size(); ++i) {
        // The array size must be a compile-time constant, so it uses the upper bound MaxLanes, not
        // the Lanes value the loop steps by. The zero lanes are padding and their results are
        // dropped.
        double t[hn::MaxLanes(d)] = {};
        t[0] = in[i];
        hn::StoreU(f(d, hn::LoadU(d, t)), d, t);
        out[i] = t[0];
    }
}

// One function from one library. run takes whole arrays, so the indirect call is paid once per
// pass and not once per element.
struct Candidate {
    const char *func;
    const char *lib;
    void (*run)(const Vec &, Vec &);
};

// Expands to three table rows for one function. The lambdas capture nothing, which lets them
// convert to the plain pointer in Candidate::run. Highway's functions are templates over the tag
// and vector, so they need a generic lambda where SLEEF's can be passed by name.
#define VKL_CANDIDATES(name, sleef_name, hwy_name)                                    \
    {#name, "libm",                                                                   \
     [](const Vec &i, Vec &o) { libm_map(i, o, [](double x) { return name(x); }); }}, \
        {#name, "sleef", [](const Vec &i, Vec &o) { sleef_map(i, o, sleef_name); }},  \
        {#name, "hwy", [](const Vec &i, Vec &o) {                                     \
             hwy_map(i, o, [](auto d, auto v) { return hn::hwy_name(d, v); });        \
         }},

// Both modes walk this table in order. A function added here also needs a range in typical unless
// -20 to 20 suits it.
const Candidate candidates[] = {
    VKL_CANDIDATES(exp, Sleef_expd4_u10avx2, Exp)        //
    VKL_CANDIDATES(log, Sleef_logd4_u10avx2, Log)        //
    VKL_CANDIDATES(sin, Sleef_sind4_u10avx2, Sin)        //
    VKL_CANDIDATES(cos, Sleef_cosd4_u10avx2, Cos)        //
    VKL_CANDIDATES(tanh, Sleef_tanhd4_u10avx2, Tanh)     //
    VKL_CANDIDATES(expm1, Sleef_expm1d4_u10avx2, Expm1)  //
    VKL_CANDIDATES(log1p, Sleef_log1pd4_u10avx2, Log1p)  //
};
#undef VKL_CANDIDATES

Vec read_points(const std::string &path) {
    // Opening at the end makes tellg return the file size in bytes; the seek back to 0 must come
    // before the read.
    std::ifstream f(path, std::ios::binary | std::ios::ate);
    if (!f) throw std::runtime_error("cannot read " + path);
    // The division drops a trailing partial value: 20 bytes give 2 doubles.
    Vec v(std::size_t(f.tellg()) / sizeof(double));
    f.seekg(0);
    f.read(reinterpret_cast<char *>(v.data()), std::streamsize(v.size() * sizeof(double)));
    return v;
}

// Inputs where every candidate computes (no special values), per function.
double typical(const char *func, std::size_t i, std::size_t n) {
    // Midpoints keep u strictly between 0 and 1: n = 4 gives 0.125, 0.375, 0.625 and 0.875.
    const double u = (double(i) + 0.5) / double(n);
    const std::string f = func;
    if (f == "log") return 1e-3 + 1e3 * u;
    // Starts at -0.9 to stay above -1, where log1p has its pole.
    if (f == "log1p") return -0.9 + 10 * u;
    if (f == "sin" || f == "cos") return -100 + 200 * u;
    return -20 + 40 * u;
}

}  // namespace

int main(int argc, char **argv) {
    try {
        const std::string mode = argc > 1 ? argv[1] : "";
        if (mode == "values" && argc == 4) {
            const Vec in = read_points(argv[2]);
            // One buffer serves every candidate, since each run overwrites all of it.
            Vec out(in.size());
            for (const Candidate &c : candidates) {
                c.run(in, out);
                const std::string path = std::string(argv[3]) + "/" + c.func + "." + c.lib + ".bin";
                std::ofstream f(path, std::ios::binary);
                f.write(reinterpret_cast<const char *>(out.data()),
                        std::streamsize(out.size() * sizeof(double)));
                if (!f) throw std::runtime_error("cannot write " + path);
            }
            return 0;
        }
        if (mode == "time" && argc == 4) {
            const std::size_t n = std::strtoul(argv[2], nullptr, 10);
            const long reps = std::strtol(argv[3], nullptr, 10);
            Vec in(n), out(n);
            for (const Candidate &c : candidates) {
                // Filled before the clock starts, so building the inputs is not part of the
                // result.
                for (std::size_t i = 0; i < n; ++i) in[i] = typical(c.func, i, n);
                c.run(in, out);  // warm-up
                // Larger than any real pass, so the first repetition replaces it. The minimum is
                // kept because interruptions only ever add time.
                double best = 1e300;
                for (long r = 0; r < reps; ++r) {
                    const auto t0 = std::chrono::steady_clock::now();
                    c.run(in, out);
                    const auto t1 = std::chrono::steady_clock::now();
                    const double ns = std::chrono::duration<double, std::nano>(t1 - t0).count();
                    if (ns < best) best = ns;
                }
                // The time covers a whole pass: 5000 ns over 1000 elements prints 5.0000.
                std::printf("%s %s %.4f\n", c.func, c.lib, best / double(n));
            }
            return 0;
        }
        std::fprintf(stderr, "usage: vecmath_native values POINTS OUT_DIR | time N REPS\n");
        return 2;
    } catch (const std::exception &e) {
        std::fprintf(stderr, "vecmath_native: %s\n", e.what());
        return 1;
    }
}
