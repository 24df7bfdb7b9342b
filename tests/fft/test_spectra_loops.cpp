// tests/fft/test_spectra_loops.cpp: the FFT loops on plain buffers, against a
// naive transform summed in long double and against FFTW.
//
// Built once per loop set: for the baseline loops, and with
// -DVKL_SPECTRA_TEST_SET=x86_v3 or x86_v4 for the x86-64-v3 or x86-64-v4
// ones, which it skips on a processor that cannot run them.
#include "spectra_loops.h"

#include "fftw_oracle.h"
#include "spectra_test_util.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <stdexcept>
#include <string>
#include <type_traits>

namespace {

#ifndef VKL_SPECTRA_TEST_SET
// The value doubles as the name of a namespace inside vkl_spectra, which the using-directive below
// opens, so each build tests the loops of one set. A build that passes its own -D value skips this
// default.
#define VKL_SPECTRA_TEST_SET baseline
#endif

using namespace spectra_test;
using namespace vkl_spectra::VKL_SPECTRA_TEST_SET;
// Two steps are needed because # does not expand its operand. The outer macro expands
// VKL_SPECTRA_TEST_SET first, so the name becomes "x86_v3"; a single step would give
// "VKL_SPECTRA_TEST_SET", which no strcmp in SetUp would match, and unsupported builds would not
// be skipped.
#define VKL_SPECTRA_TEST_STR_(x) #x
#define VKL_SPECTRA_TEST_STR(x) VKL_SPECTRA_TEST_STR_(x)
#define VKL_SPECTRA_TEST_NAME VKL_SPECTRA_TEST_STR(VKL_SPECTRA_TEST_SET)

// fft_loop takes its direction through an untyped data pointer, so the two flags need addresses
// that outlive the call. The real loops are called without that argument, since each has a fixed
// direction.
const bool forward_flag = true;
const bool backward_flag = false;
// Uses the sign convention of the oracles: -1 in the exponent is forward, and a sign that is not
// negative selects backward.
const void *direction(int sign) { return sign < 0 ? &forward_flag : &backward_flag; }

// The number of rows from which double and float calls with one factor take
// the batched path (rows side by side in vector lanes); long double never
// does (3 stands for "many").
template <typename T>
constexpr vkl_intp vector_rows = 3;
// Several tests use exactly this many rows to reach the batched path with the smallest call. If
// the threshold in the loops changes, change it here too, or those tests will expect the batched
// behaviour from the row-by-row path.
template <>
constexpr vkl_intp vector_rows<double> = 2;
template <>
constexpr vkl_intp vector_rows<float> = 4;

// Both the type and the exact text are checked, so rewording a message in the loops breaks these
// tests. An exception of an unrelated type passes through and is reported by the test framework
// instead.
void expect_runtime_error(const std::function<void()> &f, const std::string &message) {
    try {
        f();
        ADD_FAILURE() << "no exception; expected \"" << message << "\"";
    } catch (const std::runtime_error &e) {
        EXPECT_EQ(e.what(), message);
    }
}

// Rounding error is allowed to grow with log2 of the length: n = 8 gives three times the base
// tolerance, n = 4096 twelve times. The floor of 1 covers n = 1, where the logarithm is 0 and the
// tolerance would otherwise vanish.
template <typename T>
LD scaled_tolerance(size_t n) {
    return tolerance<T>() * std::max<LD>(1, std::log2(static_cast<LD>(n)));
}

// The loops under test run on this processor (the test's own check, outside
// the package's detection, so that a fault there cannot hide a loop fault).
class LoopSetTest : public ::testing::Test {
protected:
    // A skip in SetUp keeps the test body from running, so no loop of the set is entered on a
    // processor that lacks its instructions. The baseline name matches neither branch.
    void SetUp() override {
        // __builtin_cpu_supports accepts only a string literal, so each level needs its own branch
        // rather than a lookup by name.
        if (std::strcmp(VKL_SPECTRA_TEST_NAME, "x86_v3") == 0 &&
            !__builtin_cpu_supports("x86-64-v3")) {
            GTEST_SKIP() << "the processor cannot run the x86-64-v3 loops";
        }
        if (std::strcmp(VKL_SPECTRA_TEST_NAME, "x86_v4") == 0 &&
            !__builtin_cpu_supports("x86-64-v4")) {
            GTEST_SKIP() << "the processor cannot run the x86-64-v4 loops";
        }
    }
};
// Typed suites need a class template per suite. The three fixtures add nothing of their own and
// exist to inherit the processor check.
template <typename T>
class FftLoop : public LoopSetTest {};
template <typename T>
class RfftLoop : public LoopSetTest {};
template <typename T>
class IrfftLoop : public LoopSetTest {};
using Precisions = ::testing::Types<float, double, long double>;
// Instantiates each test of the suite once per precision. Long double matters beyond its accuracy:
// it has no batched path, so the same calls exercise the row-by-row code there.
TYPED_TEST_SUITE(FftLoop, Precisions);
TYPED_TEST_SUITE(RfftLoop, Precisions);
TYPED_TEST_SUITE(IrfftLoop, Precisions);

// Holds the lengths 1 and 2, powers of two, odd primes and mixed products, so that even and odd
// real transforms are both covered. They stay small because the naive oracle's cost grows with the
// square of the length.
const std::vector<size_t> small_lengths = {1, 2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 13, 16, 17, 25, 32};
// 19 rows fill groups of 2, 4, 8 and 16 side by side (every build's vector
// lanes) and leave a few rows over.
const std::vector<vkl_intp> row_counts = {1, 2, 4, 5, 19};

// Gives 0.5, -0.25, -1, -1.75 and so on. The values are distinct, never zero and exact in binary,
// so a row scaled by its neighbour's factor shows up while the factors themselves add no rounding
// error.
template <typename T>
std::vector<T> factors(size_t rows) {
    std::vector<T> f(rows);
    for (size_t r = 0; r < rows; ++r) f[r] = T(0.5) + T(r) * T(-0.75);
    return f;
}

// ---- complex transforms ----------------------------------------------------

// Rows of n_in elements through fft_loop into rows of n_out, shared factor
// (sf = 0, the batched path when enough rows) or one per row; compares every
// row with the naive transform of the truncated or padded input.
template <typename T>
void check_fft(size_t nin, size_t nout, vkl_intp rows, int sign, bool per_row_factor,
               size_t in_stride = 1, size_t out_stride = 1) {
    // Layout steps are in bytes while the buffers here are indexed in elements; E converts between
    // the two.
    constexpr vkl_intp E = sizeof(cx<T>);
    // An input length of 0 still reserves one element per row, so the buffers are not empty and
    // the row steps are not zero.
    const size_t in_row = std::max<size_t>(nin * in_stride, 1);
    const size_t out_row = std::max<size_t>(nout * out_stride, 1);
    const auto x = random_complex<T>(rows * in_row, unsigned(nin * 31 + nout));
    const auto f = factors<T>(rows);
    // The fill of 7 exposes elements the loop fails to write. Zeros would not: with nin = 0 the
    // right answer is zero, and a loop that wrote nothing would pass.
    std::vector<cx<T>> y(rows * out_row, cx<T>(T(7), T(7)));
    // Order: rows, input length, output length, then byte steps for input row, factor, output row,
    // input element and output element. For double with nin 6, nout 9 and strides 2 and 3, the
    // input steps are 192 and 32 bytes and the output steps 432 and 48. A factor step of 0 makes
    // the rows share f[0].
    const Layout l{rows,
                   vkl_intp(nin),
                   vkl_intp(nout),
                   vkl_intp(in_row) * E,
                   per_row_factor ? vkl_intp(sizeof(T)) : 0,
                   vkl_intp(out_row) * E,
                   vkl_intp(in_stride) * E,
                   vkl_intp(out_stride) * E};
    call(fft_loop<T>, x.data(), f.data(), y.data(), l, direction(sign));
    for (vkl_intp r = 0; r < rows; ++r) {
        // The oracle receives just the nin elements of this row, gathered from their stride, and
        // pads or cuts them to nout itself. The loop's handling of mismatched lengths is therefore
        // checked independently.
        auto want = naive_dft(widen(x.data() + r * in_row, nin, in_stride), nout, sign);
        for (auto &w : want) w *= LD(f[per_row_factor ? r : 0]);
        std::vector<cx<T>> got(nout);
        // Gathers the strided output into a dense row so that it can be compared element by
        // element with the oracle.
        for (size_t k = 0; k < nout; ++k) got[k] = y[r * out_row + k * out_stride];
        EXPECT_LE(relative_error(got, want, nout), scaled_tolerance<T>(nout))
            << "nin " << nin << " nout " << nout << " rows " << rows << " row " << r << " sign "
            << sign << " per-row factor " << per_row_factor;
    }
}

// Makes 320 calls per precision. A shared factor reaches the batched path once there are enough
// rows, so for float the counts 1 and 2 still go row by row and 4, 5 and 19 do not; a factor per
// row keeps the call off that path.
TYPED_TEST(FftLoop, SmallLengthsMatchTheNaiveTransformOnBothPaths) {
    for (int sign : {-1, +1})
        for (size_t n : small_lengths)
            for (vkl_intp rows : row_counts)
                for (bool per_row : {false, true}) check_fft<TypeParam>(n, n, rows, sign, per_row);
}

TYPED_TEST(FftLoop, TruncatesAndZeroPadsTheInput) {
    // Against 8 output points, 0, 1 and 3 inputs are padded with zeros, 8 fits exactly, and 13 has
    // its last five elements dropped. With no input the expected output is zero.
    for (size_t nin : {0, 1, 3, 8, 13})
        for (vkl_intp rows : {1, 4, 5, 19})
            for (bool per_row : {false, true}) check_fft<TypeParam>(nin, 8, rows, -1, per_row);
}

TYPED_TEST(FftLoop, StridedRowsMatchContiguousOnes) {
    // A length of 6 combines padding with the strides, while 9 tests the strides alone. Input
    // stride 2 and output stride 3 differ, so swapping the two steps would be noticed.
    for (size_t nin : {6, 9})
        for (vkl_intp rows : {1, 4, 19})
            for (bool per_row : {false, true})
                check_fft<TypeParam>(nin, 9, rows, +1, per_row, 2, 3);
}

TYPED_TEST(FftLoop, OneOutputElementIsTheScaledFirstInput) {
    using T = TypeParam;
    for (int sign : {-1, +1}) {
        // A one-point transform is x[0] times the factor: (2, -3) * 0.5 = (1, -1.5). The second
        // element must not enter the result. Zero row steps are fine here because there is a
        // single row.
        const cx<T> x[] = {{T(2), T(-3)}, {T(5), T(5)}};
        const T f = T(0.5);
        cx<T> y[2];
        call(fft_loop<T>, x, &f, y, {1, 2, 1, 0, 0, 0, sizeof(cx<T>), sizeof(cx<T>)},
             direction(sign));
        EXPECT_EQ(y[0], cx<T>(T(1), T(-1.5)));
        // With an input length of 0 the pointer may be null: the loop must give zero without
        // reading from it.
        call(fft_loop<T>, nullptr, &f, y + 1, {1, 0, 1, 0, 0, 0, sizeof(cx<T>), sizeof(cx<T>)},
             direction(sign));
        EXPECT_EQ(y[1], cx<T>(T(0), T(0)));
    }
}

TYPED_TEST(FftLoop, ContiguousRowsAreTransformedWhereTheyStand) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const size_t n = 12;
    for (vkl_intp rows : {1, 5, 19}) {
        for (bool per_row : {false, true}) {
            auto buf = random_complex<T>(rows * n, 3);
            // The call overwrites its own input, so the oracle needs a copy taken beforehand.
            const auto original = buf;
            const auto f = factors<T>(rows);
            // Input and output share the pointer, the row step and the element step, so each row
            // is replaced by its own transform. With a shared factor and 5 or 19 rows, float and
            // double do this in the batched path.
            call(fft_loop<T>, buf.data(), f.data(), buf.data(),
                 {rows, vkl_intp(n), vkl_intp(n), vkl_intp(n) * E,
                  per_row ? vkl_intp(sizeof(T)) : 0, vkl_intp(n) * E, E, E},
                 direction(-1));
            for (vkl_intp r = 0; r < rows; ++r) {
                auto want = naive_dft(widen(original.data() + r * n, n), n, -1);
                for (auto &w : want) w *= LD(f[per_row ? r : 0]);
                EXPECT_LE(relative_error(buf.data() + r * n, want, n), scaled_tolerance<T>(n));
            }
        }
    }
}

// The output is the contiguous start of a row whose input is read with a
// stride, or that is shorter than the output: the input must still be
// gathered and the padding written.
TYPED_TEST(FftLoop, OverlappingOutputStillGathersAndPads) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const vkl_intp rows = 3;
    const size_t row = 16;
    const auto f = factors<T>(rows);
    {
        auto buf = random_complex<T>(rows * row, 5);
        const auto original = buf;
        // Eight elements are read at stride 2 and written densely to the start of the same row.
        // Output element 2 lands where input element 1 stood, so writing results before the whole
        // row is gathered would corrupt the input. The factor step is non-zero, which keeps the
        // call on the row-by-row path.
        call(fft_loop<T>, buf.data(), f.data(), buf.data(),
             {rows, 8, 8, vkl_intp(row) * E, sizeof(T), vkl_intp(row) * E, 2 * E, E},
             direction(-1));
        for (vkl_intp r = 0; r < rows; ++r) {
            auto want = naive_dft(widen(original.data() + r * row, 8, 2), 8, -1);
            for (auto &w : want) w *= LD(f[r]);
            EXPECT_LE(relative_error(buf.data() + r * row, want, 8), scaled_tolerance<T>(8));
        }
    }
    {
        auto buf = random_complex<T>(rows * row, 6);
        const auto original = buf;
        // Four inputs become eight outputs in the same row. Elements 4 to 7 hold random data
        // before the call and must count as zeros; treating the row as already in place would
        // transform that data as well.
        call(fft_loop<T>, buf.data(), f.data(), buf.data(),
             {rows, 4, 8, vkl_intp(row) * E, sizeof(T), vkl_intp(row) * E, E, E}, direction(+1));
        for (vkl_intp r = 0; r < rows; ++r) {
            auto want = naive_dft(widen(original.data() + r * row, 4), 8, +1);
            for (auto &w : want) w *= LD(f[r]);
            EXPECT_LE(relative_error(buf.data() + r * row, want, 8), scaled_tolerance<T>(8));
        }
    }
}

TYPED_TEST(FftLoop, ZeroOutputLengthFailsUnlessTheBatchedPathRuns) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const T f[8] = {};
    const cx<T> x[8] = {};
    // A marker value: neither the quiet batched call nor the failing ones may touch the output.
    cx<T> y[1] = {cx<T>(T(7), T(7))};
    const bool has_batched_path = !std::is_same<T, long double>::value;
    if (has_batched_path) {
        // With a shared factor and enough rows, a zero output length is accepted silently and
        // nothing is written.
        call(fft_loop<T>, x, f, y, {vector_rows<T>, 1, 0, E, 0, 0, E, E}, direction(-1));
        EXPECT_EQ(y[0], cx<T>(T(7), T(7)));
    }
    // The layouts are a factor per row, a single row, no rows at all, and a batched-size call with
    // a wider output step. The call with no rows must fail too, so the length is checked even when
    // there is no work.
    for (const Layout &l :
         {Layout{vector_rows<T>, 1, 0, E, sizeof(T), 0, E, E}, Layout{1, 1, 0, E, 0, 0, E, E},
          Layout{0, 1, 0, E, 0, 0, E, E}, Layout{vector_rows<T>, 1, 0, E, 0, 0, E, 2 * E}}) {
        // Leaves out layouts that would enter the batched path, where no exception is promised.
        // Here that is the last one, for float and double; long double checks all four.
        if (has_batched_path && l.sf == 0 && l.n_outer >= vector_rows<T>) continue;
        expect_runtime_error([&] { call(fft_loop<T>, x, f, y, l, direction(-1)); },
                             "zero-length FFT requested");
    }
    EXPECT_EQ(y[0], cx<T>(T(7), T(7)));
}

TYPED_TEST(FftLoop, BatchedCallInPlaceWithOtherStridesIsRefused) {
    using T = TypeParam;
    if (std::is_same<T, long double>::value) GTEST_SKIP() << "no batched path";
    constexpr vkl_intp E = sizeof(cx<T>);
    // Each row has 8 elements. Four outputs at a step of two elements span the same row as the
    // input read at a step of one, so source and destination overlap with different strides.
    auto buf = random_complex<T>(vector_rows<T> * 8, 9);
    const auto original = buf;
    const T f = 1;
    expect_runtime_error(
        [&] {
            call(fft_loop<T>, buf.data(), &f, buf.data(),
                 {vector_rows<T>, 8, 4, 8 * E, 0, 8 * E, E, 2 * E}, direction(-1));
        },
        "stride mismatch");
    // The refusal has to come before any write, so the caller's data survives the exception.
    EXPECT_EQ(buf, original);
}

TYPED_TEST(FftLoop, LargeAndPrimeLengthsMatchFftw) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    // 1009 and 65537 are prime, 4096 is a power of two and 2310 is 2 * 3 * 5 * 7 * 11. At these
    // sizes the naive sum would be too slow, so FFTW is the reference.
    for (size_t n : {1009, 4096, 2310, 65537}) {
        // One row goes row by row, four reach the batched threshold of both float and double, and
        // nine leave a remainder after groups of 2, 4 or 8.
        for (vkl_intp rows : {1, 4, 9}) {
            const auto x = random_complex<T>(rows * n, unsigned(n));
            std::vector<cx<T>> y(rows * n);
            const T f = 1;
            call(fft_loop<T>, x.data(), &f, y.data(),
                 {rows, vkl_intp(n), vkl_intp(n), vkl_intp(n) * E, 0, vkl_intp(n) * E, E, E},
                 direction(-1));
            for (vkl_intp r = 0; r < rows; ++r) {
                const auto want = Fftw<T>::c2c({x.begin() + r * n, x.begin() + (r + 1) * n}, -1);
                EXPECT_LE(relative_error(y.data() + r * n, want, n), scaled_tolerance<T>(n))
                    << "n " << n << " rows " << rows;
            }
        }
    }
}

// ---- large calls -----------------------------------------------------------

// Calls of many MiB, as the core gives when a run is larger than a last-level
// cache: the batched path then writes its results past the caches.  Every
// row against FFTW, with output rows that start on and off a 16-byte
// boundary (an offset of one real), in place too for the complex transform.
constexpr size_t large_points = 2048;
// For double this makes 259 * 2048 * 16 = 8,486,912 bytes of complex output, about 8 MiB.
// Shrinking either constant may drop the call below the size at which results bypass the caches,
// and the tests would then pass without covering that code.
constexpr vkl_intp large_rows = 259;  // 16 groups of 16 and three rows over

// Output rows of `row` elements of type E at a byte offset into zeroed memory.
template <typename E>
struct OffsetRows {
    // Must stay declared before rows: members are initialized in declaration order, and rows is
    // computed from this buffer's address.
    std::vector<unsigned char> bytes;
    // Points into bytes and owns nothing. Keep the object where it was built, since a copy would
    // still point into the first object's buffer.
    E *rows;
    // The 16 spare bytes are the room for the offset, so offset may not exceed 16 and must be a
    // multiple of the alignment of E.
    OffsetRows(size_t count, size_t offset)
        : bytes(count * sizeof(E) + 16, 0), rows(reinterpret_cast<E *>(bytes.data() + offset)) {}
};

template <typename T>
std::vector<size_t> large_offsets() {
    // One real is 4 bytes for float and 8 for double, which moves the rows off a 16-byte boundary
    // while keeping each element aligned. Where long double takes 16 bytes, the second offset
    // stays on such a boundary.
    return {0, sizeof(T)};
}

TYPED_TEST(FftLoop, LargeCallsMatchFftwAtAnyOutputAlignment) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const size_t n = large_points;
    const auto x = random_complex<T>(large_rows * n, 11);
    const T f = T(0.5);
    // One layout serves the aligned, offset and in-place calls, because input and output rows have
    // the same length and steps.
    const Layout l{large_rows, vkl_intp(n), vkl_intp(n), vkl_intp(n) * E, 0, vkl_intp(n) * E, E, E};
    // Recomputes the reference from x, which must therefore stay unmodified; the in-place case
    // works on its own copy.
    auto check = [&](const cx<T> *y, const char *what) {
        for (vkl_intp r = 0; r < large_rows; ++r) {
            auto want = Fftw<T>::c2c({x.begin() + r * n, x.begin() + (r + 1) * n}, -1);
            for (auto &w : want) w *= f;
            EXPECT_LE(relative_error(y + r * n, want, n), scaled_tolerance<T>(n))
                << what << " row " << r;
        }
    };
    for (size_t offset : large_offsets<T>()) {
        OffsetRows<cx<T>> y(large_rows * n, offset);
        call(fft_loop<T>, x.data(), &f, y.rows, l, direction(-1));
        check(y.rows, offset ? "offset output" : "aligned output");
    }
    auto in_place = x;
    call(fft_loop<T>, in_place.data(), &f, in_place.data(), l, direction(-1));
    check(in_place.data(), "in place");
    // An odd output length in rows of the input's stride: truncated.
    std::vector<cx<T>> y(large_rows * n);
    // Each row yields 2047 elements but rows remain 2048 apart, so one element separates
    // consecutive output rows. The loop must drop the last input and step over that gap.
    call(fft_loop<T>, x.data(), &f, y.data(),
         {large_rows, vkl_intp(n), vkl_intp(n - 1), vkl_intp(n) * E, 0, vkl_intp(n) * E, E, E},
         direction(-1));
    for (vkl_intp r = 0; r < large_rows; ++r) {
        // The end iterator stops one element early to give FFTW the same truncated row of 2047
        // inputs.
        auto want = Fftw<T>::c2c({x.begin() + r * n, x.begin() + (r + 1) * n - 1}, -1);
        for (auto &w : want) w *= f;
        EXPECT_LE(relative_error(y.data() + r * n, want, n - 1), scaled_tolerance<T>(n))
            << "odd truncated row " << r;
    }
}

// ---- real forward transforms -----------------------------------------------

template <typename T>
void check_rfft(size_t npts, size_t nin, vkl_intp rows, bool per_row_factor, size_t in_stride = 1,
                size_t out_stride = 1) {
    constexpr vkl_intp E = sizeof(cx<T>);
    const bool even = npts % 2 == 0;
    // The loop is told the output length, not the point count, and that length is ambiguous: 8 and
    // 9 points both give 5 outputs. The choice of loop supplies the parity, 2 * (5 - 1) = 8 for
    // the even one and 2 * 5 - 1 = 9 for the odd one.
    const HostLoopFn loop = even ? rfft_n_even_loop<T> : rfft_n_odd_loop<T>;
    const size_t nout = npts / 2 + 1;
    // Needs the floor of 1 for empty inputs; the output row does not, since npts / 2 + 1 is at
    // least 1.
    const size_t in_row = std::max<size_t>(nin * in_stride, 1);
    const size_t out_row = nout * out_stride;
    const auto x = random_real<T>(rows * in_row, unsigned(npts * 7 + nin));
    const auto f = factors<T>(rows);
    std::vector<cx<T>> y(rows * out_row, cx<T>(T(7), T(7)));
    call(loop, x.data(), f.data(), y.data(),
         {rows, vkl_intp(nin), vkl_intp(nout), vkl_intp(in_row * sizeof(T)),
          per_row_factor ? vkl_intp(sizeof(T)) : 0, vkl_intp(out_row) * E,
          vkl_intp(in_stride * sizeof(T)), vkl_intp(out_stride) * E});
    for (vkl_intp r = 0; r < rows; ++r) {
        auto want = naive_dft(widen_real(x.data() + r * in_row, nin, in_stride), npts, -1);
        // The oracle computes the full spectrum. For real input the upper half is the conjugate of
        // the lower, so the loop stores just the first npts / 2 + 1 terms.
        want.resize(nout);
        for (auto &w : want) w *= LD(f[per_row_factor ? r : 0]);
        std::vector<cx<T>> got(nout);
        for (size_t k = 0; k < nout; ++k) got[k] = y[r * out_row + k * out_stride];
        EXPECT_LE(relative_error(got, want, nout), scaled_tolerance<T>(npts))
            << "npts " << npts << " nin " << nin << " rows " << rows << " row " << r;
        // Term 0 is a sum of real numbers, so its imaginary part has to be exactly zero, not
        // merely within the tolerance.
        EXPECT_EQ(got[0].imag(), T(0)) << "npts " << npts;
        // For an even count the last term is its own conjugate as well (k = 4 for 8 points) and
        // must be exactly real. For an odd count the last term is in general complex, so nothing
        // is asserted.
        if (even) {
            EXPECT_EQ(got[nout - 1].imag(), T(0)) << "npts " << npts;
        }
    }
}

TYPED_TEST(RfftLoop, SmallLengthsMatchTheNaiveTransformWithExactZeros) {
    for (size_t npts : small_lengths)
        for (vkl_intp rows : row_counts)
            for (bool per_row : {false, true}) check_rfft<TypeParam>(npts, npts, rows, per_row);
}

TYPED_TEST(RfftLoop, TruncatesAndZeroPadsTheInput) {
    for (size_t npts : {9, 10})
        for (size_t nin : {0, 1, 3, 9, 10, 15})
            for (vkl_intp rows : {1, 4, 5, 19})
                for (bool per_row : {false, true}) check_rfft<TypeParam>(npts, nin, rows, per_row);
}

TYPED_TEST(RfftLoop, StridedRowsMatchContiguousOnes) {
    for (size_t npts : {9, 10})
        for (vkl_intp rows : {1, 4, 19})
            for (bool per_row : {false, true})
                check_rfft<TypeParam>(npts, npts, rows, per_row, 2, 3);
}

TYPED_TEST(RfftLoop, OneAndTwoPointTransforms) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const T x[] = {T(3), T(-5)};
    const T f = T(0.5);
    cx<T> y[2];
    // An output length of 1 means one point in the odd loop: 3 * 0.5 = 1.5, with the second input
    // ignored. The next call passes a null input of length 0 and expects zero.
    call(rfft_n_odd_loop<T>, x, &f, y, {1, 2, 1, 0, 0, 0, sizeof(T), E});
    EXPECT_EQ(y[0], cx<T>(T(1.5), T(0)));
    call(rfft_n_odd_loop<T>, nullptr, &f, y, {1, 0, 1, 0, 0, 0, sizeof(T), E});
    EXPECT_EQ(y[0], cx<T>(T(0), T(0)));
    // Two outputs in the even loop mean two points: (3 - 5) * 0.5 = -1 and (3 + 5) * 0.5 = 4. Both
    // are self-conjugate terms, hence the exact zero imaginary parts.
    call(rfft_n_even_loop<T>, x, &f, y, {1, 2, 2, 0, 0, 0, sizeof(T), E});
    EXPECT_EQ(y[0], cx<T>(T(-1), T(0)));
    EXPECT_EQ(y[1], cx<T>(T(4), T(0)));
}

TYPED_TEST(RfftLoop, ZeroPointEvenTransformFailsUnlessTheBatchedPathRuns) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const T x[8] = {};
    const T f[8] = {};
    std::vector<cx<T>> y(8, cx<T>(T(7), T(7)));
    const auto untouched = y;
    const bool has_batched_path = !std::is_same<T, long double>::value;
    if (has_batched_path) {
        // One output element gives the even loop 2 * (1 - 1) = 0 points. The batched path then
        // returns quietly and leaves the output element of each row as it was.
        call(rfft_n_even_loop<T>, x, f, y.data(),
             {vector_rows<T>, 1, 1, sizeof(T), 0, E, sizeof(T), E});
        EXPECT_EQ(y, untouched);
    }
    for (const Layout &l : {Layout{vector_rows<T>, 1, 1, sizeof(T), sizeof(T), E, sizeof(T), E},
                            Layout{1, 1, 1, sizeof(T), 0, E, sizeof(T), E},
                            Layout{0, 1, 1, sizeof(T), 0, E, sizeof(T), E}}) {
        if (has_batched_path && l.sf == 0 && l.n_outer >= vector_rows<T>) continue;
        expect_runtime_error([&] { call(rfft_n_even_loop<T>, x, f, y.data(), l); },
                             "zero-length FFT requested");
    }
    EXPECT_EQ(y, untouched);
}

// With no output element the point count would be negative: both loops refuse
// before reading or writing anything.
TYPED_TEST(RfftLoop, EmptyOutputRowIsRefused) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const T f[8] = {};
    // Null input and output pointers prove the order of the checks: a loop that touched a row
    // before refusing would crash. The row counts and factor steps cover calls with no work, the
    // row-by-row path and the batched path.
    for (auto loop : {rfft_n_even_loop<T>, rfft_n_odd_loop<T>}) {
        for (vkl_intp rows : {vkl_intp(0), vkl_intp(1), vector_rows<T>}) {
            for (vkl_intp sf : {vkl_intp(0), vkl_intp(sizeof(T))}) {
                expect_runtime_error(
                    [&] {
                        call(loop, nullptr, f, nullptr,
                             {rows, 16, 0, 16 * sizeof(T), sf, 0, sizeof(T), E});
                    },
                    "rfft output row is empty: at least one element is needed");
            }
        }
    }
}

TYPED_TEST(RfftLoop, LargeAndPrimeLengthsMatchFftw) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    // An odd prime, twice that prime and a power of two, so both loops are reached; 2018 points
    // also give the even loop a half length that is prime.
    for (size_t npts : {1009, 2018, 4096}) {
        const size_t nout = npts / 2 + 1;
        const vkl_intp rows = 9;
        const auto x = random_real<T>(rows * npts, unsigned(npts));
        std::vector<cx<T>> y(rows * nout);
        const T f = 1;
        call(npts % 2 ? rfft_n_odd_loop<T> : rfft_n_even_loop<T>, x.data(), &f, y.data(),
             {rows, vkl_intp(npts), vkl_intp(nout), vkl_intp(npts * sizeof(T)), 0,
              vkl_intp(nout) * E, sizeof(T), E});
        for (vkl_intp r = 0; r < rows; ++r) {
            const auto want = Fftw<T>::r2c({x.begin() + r * npts, x.begin() + (r + 1) * npts});
            EXPECT_LE(relative_error(y.data() + r * nout, want, nout), scaled_tolerance<T>(npts))
                << "npts " << npts;
        }
    }
}

TYPED_TEST(RfftLoop, LargeCallsMatchFftwAtAnyOutputAlignment) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    // Both counts give 1025 output elements, so the even and odd loops write buffers of the same
    // shape and differ just in how they treat the last term.
    for (size_t npts : {large_points, large_points + 1}) {
        const size_t nout = npts / 2 + 1;
        const auto x = random_real<T>(large_rows * npts, unsigned(npts));
        const T f = T(0.5);
        for (size_t offset : large_offsets<T>()) {
            OffsetRows<cx<T>> y(large_rows * nout, offset);
            call(npts % 2 ? rfft_n_odd_loop<T> : rfft_n_even_loop<T>, x.data(), &f, y.rows,
                 {large_rows, vkl_intp(npts), vkl_intp(nout), vkl_intp(npts * sizeof(T)), 0,
                  vkl_intp(nout) * E, sizeof(T), E});
            for (vkl_intp r = 0; r < large_rows; ++r) {
                auto want = Fftw<T>::r2c({x.begin() + r * npts, x.begin() + (r + 1) * npts});
                for (auto &w : want) w *= f;
                const cx<T> *got = y.rows + r * nout;
                EXPECT_LE(relative_error(got, want, nout), scaled_tolerance<T>(npts))
                    << "npts " << npts << " offset " << offset << " row " << r;
                // The self-conjugate terms are real, exactly.
                EXPECT_EQ(got[0].imag(), T(0));
                if (npts % 2 == 0) {
                    EXPECT_EQ(got[nout - 1].imag(), T(0));
                }
            }
        }
    }
}

// ---- real backward transform -----------------------------------------------

template <typename T>
void check_irfft(size_t nout, size_t nin, vkl_intp rows, bool per_row_factor, size_t in_stride = 1,
                 size_t out_stride = 1) {
    constexpr vkl_intp E = sizeof(cx<T>);
    // No floor of 1 here: the loop refuses an empty input row, so callers of this helper must pass
    // nin of at least 1.
    const size_t in_row = nin * in_stride;
    const size_t out_row = std::max<size_t>(nout * out_stride, 1);
    const auto x = random_complex<T>(rows * in_row, unsigned(nout * 11 + nin));
    const auto f = factors<T>(rows);
    std::vector<T> y(rows * out_row, T(7));
    // One loop serves both parities, because the output length is itself the number of points.
    call(irfft_loop<T>, x.data(), f.data(), y.data(),
         {rows, vkl_intp(nin), vkl_intp(nout), vkl_intp(in_row) * E,
          per_row_factor ? vkl_intp(sizeof(T)) : 0, vkl_intp(out_row * sizeof(T)),
          vkl_intp(in_stride) * E, vkl_intp(out_stride * sizeof(T))});
    for (vkl_intp r = 0; r < rows; ++r) {
        // The oracle takes the half spectrum and the wanted length, and applies its own padding or
        // cutting to the nin terms it is given.
        auto want = naive_hermitian_inverse(widen(x.data() + r * in_row, nin, in_stride), nout);
        for (auto &w : want) w *= LD(f[per_row_factor ? r : 0]);
        std::vector<T> got(nout);
        for (size_t j = 0; j < nout; ++j) got[j] = y[r * out_row + j * out_stride];
        EXPECT_LE(relative_error(got, want, nout), scaled_tolerance<T>(nout))
            << "nout " << nout << " nin " << nin << " rows " << rows << " row " << r;
    }
}

// The random input has non-zero imaginary parts in the self-conjugate terms;
// the oracle ignores them, so these tests also show the loop does.
TYPED_TEST(IrfftLoop, SmallLengthsMatchTheNaiveTransform) {
    for (size_t n : small_lengths)
        for (vkl_intp rows : row_counts)
            for (bool per_row : {false, true}) check_irfft<TypeParam>(n, n / 2 + 1, rows, per_row);
}

TYPED_TEST(IrfftLoop, ShortRowsArePaddedAndLongRowsCut) {
    for (size_t n : {9, 10})
        for (size_t nin : {1, 2, 5, 6, 7, 12})
            for (vkl_intp rows : {1, 4, 5, 19})
                for (bool per_row : {false, true}) check_irfft<TypeParam>(n, nin, rows, per_row);
}

TYPED_TEST(IrfftLoop, StridedRowsMatchContiguousOnes) {
    for (size_t n : {9, 10})
        for (vkl_intp rows : {1, 4, 19})
            for (bool per_row : {false, true})
                check_irfft<TypeParam>(n, n / 2 + 1, rows, per_row, 2, 3);
}

TYPED_TEST(IrfftLoop, OneAndTwoPointTransforms) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    // The imaginary parts of 9 sit in terms that count as real for these lengths; if the loop used
    // them, the exact comparisons below would fail.
    const cx<T> x[] = {{T(3), T(9)}, {T(-5), T(9)}};
    const T f = T(0.5);
    T y[2];
    call(irfft_loop<T>, x, &f, y, {1, 2, 1, 0, 0, 0, E, sizeof(T)});
    EXPECT_EQ(y[0], T(1.5));
    // Two points from two terms: (3 - 5) * 0.5 = -1 at index 0 and (3 + 5) * 0.5 = 4 at index 1.
    call(irfft_loop<T>, x, &f, y, {1, 2, 2, 0, 0, 0, E, sizeof(T)});
    EXPECT_EQ(y[0], T(-1));
    EXPECT_EQ(y[1], T(4));
    // The second term is now absent and counts as zero, so both outputs equal 3 * 0.5 = 1.5.
    call(irfft_loop<T>, x, &f, y, {1, 1, 2, 0, 0, 0, E, sizeof(T)});
    EXPECT_EQ(y[0], T(1.5));
    EXPECT_EQ(y[1], T(1.5));
}

TYPED_TEST(IrfftLoop, RoundTripThroughTheForwardTransforms) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    for (size_t npts : {1, 2, 7, 8, 15, 64, 101}) {
        const vkl_intp rows = 5;
        const size_t nout = npts / 2 + 1;
        const auto x = random_real<T>(rows * npts, unsigned(npts));
        std::vector<cx<T>> spectrum(rows * nout);
        std::vector<T> back(rows * npts);
        // Neither direction normalizes by itself: forward then backward multiplies the data by
        // npts. The factor of the second call undoes this, for example 1/8 for 8 points.
        const T one = 1, inverse = T(1) / T(npts);
        call(npts % 2 ? rfft_n_odd_loop<T> : rfft_n_even_loop<T>, x.data(), &one, spectrum.data(),
             {rows, vkl_intp(npts), vkl_intp(nout), vkl_intp(npts * sizeof(T)), 0,
              vkl_intp(nout) * E, sizeof(T), E});
        call(irfft_loop<T>, spectrum.data(), &inverse, back.data(),
             {rows, vkl_intp(nout), vkl_intp(npts), vkl_intp(nout) * E, 0,
              vkl_intp(npts * sizeof(T)), E, sizeof(T)});
        EXPECT_LE(relative_error(back, x, x.size()), scaled_tolerance<T>(npts)) << "npts " << npts;
    }
}

TYPED_TEST(IrfftLoop, ZeroOutputLengthFailsUnlessTheBatchedPathRuns) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    const cx<T> x[8] = {};
    const T f[8] = {};
    const bool has_batched_path = !std::is_same<T, long double>::value;
    if (has_batched_path) {
        // The null output pointer shows that the batched path writes nothing for a zero length.
        call(irfft_loop<T>, x, f, nullptr, {vector_rows<T>, 1, 0, E, 0, 0, E, sizeof(T)});
    }
    // The last layout has both lengths zero and still expects the zero-length message, which fixes
    // the order of the checks: the output length is tested before the empty input row.
    for (const Layout &l :
         {Layout{vector_rows<T>, 1, 0, E, sizeof(T), 0, E, sizeof(T)},
          Layout{1, 1, 0, E, 0, 0, E, sizeof(T)}, Layout{0, 1, 0, E, 0, 0, E, sizeof(T)},
          Layout{1, 0, 0, 0, 0, 0, E, sizeof(T)}}) {
        if (has_batched_path && l.sf == 0 && l.n_outer >= vector_rows<T>) continue;
        expect_runtime_error([&] { call(irfft_loop<T>, x, f, nullptr, l); },
                             "zero-length FFT requested");
    }
}

// Every row starts from element 0: an empty input row is refused before
// anything is read or written.
TYPED_TEST(IrfftLoop, EmptyInputRowIsRefused) {
    using T = TypeParam;
    const T f[8] = {};
    std::vector<T> y(8 * 8, T(7));
    const auto untouched = y;
    for (vkl_intp rows : {vkl_intp(0), vkl_intp(1), vector_rows<T>}) {
        for (vkl_intp sf : {vkl_intp(0), vkl_intp(sizeof(T))}) {
            // The loop has to refuse for dense output and for a doubled element step alike, so
            // neither layout may slip past the check. Four outputs at the doubled step fill the 8
            // reals set aside per row.
            for (vkl_intp step_out : {vkl_intp(sizeof(T)), vkl_intp(2 * sizeof(T))}) {
                expect_runtime_error(
                    [&] {
                        call(irfft_loop<T>, nullptr, f, y.data(),
                             {rows, 0, 4, 0, sf, 8 * sizeof(T), sizeof(cx<T>), step_out});
                    },
                    "irfft input row is empty: at least one element is needed");
            }
        }
    }
    EXPECT_EQ(y, untouched);
}

TYPED_TEST(IrfftLoop, LargeAndPrimeLengthsMatchFftw) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    for (size_t n : {1009, 2018, 4096}) {
        const size_t nin = n / 2 + 1;
        const vkl_intp rows = 9;
        auto x = random_complex<T>(rows * nin, unsigned(n));
        for (vkl_intp r = 0; r < rows; ++r) {
            // FFTW takes the self-conjugate terms as real.
            x[r * nin] = {x[r * nin].real(), T(0)};
            // The last stored term is self-conjugate just for even n, where its index is n / 2.
            // For odd n it has a real imaginary part that contributes to the result and must be
            // kept.
            if (n % 2 == 0) x[r * nin + nin - 1] = {x[r * nin + nin - 1].real(), T(0)};
        }
        std::vector<T> y(rows * n);
        const T f = 1;
        call(irfft_loop<T>, x.data(), &f, y.data(),
             {rows, vkl_intp(nin), vkl_intp(n), vkl_intp(nin) * E, 0, vkl_intp(n * sizeof(T)), E,
              sizeof(T)});
        for (vkl_intp r = 0; r < rows; ++r) {
            // The length is passed separately because the number of terms does not determine it:
            // 1025 terms can stand for 2048 or 2049 points.
            const auto want = Fftw<T>::c2r({x.begin() + r * nin, x.begin() + (r + 1) * nin}, n);
            EXPECT_LE(relative_error(y.data() + r * n, want, n), scaled_tolerance<T>(n))
                << "n " << n;
        }
    }
}

TYPED_TEST(IrfftLoop, LargeCallsMatchFftwAtAnyOutputAlignment) {
    using T = TypeParam;
    constexpr vkl_intp E = sizeof(cx<T>);
    for (size_t n : {large_points, large_points + 1}) {
        const size_t nin = n / 2 + 1;
        // The spectrum is built once per length and serves both output offsets, so a difference
        // between the two runs can come from the output alignment alone.
        auto x = random_complex<T>(large_rows * nin, unsigned(n));
        for (vkl_intp r = 0; r < large_rows; ++r) {
            // FFTW takes the self-conjugate terms as real.
            x[r * nin] = {x[r * nin].real(), T(0)};
            if (n % 2 == 0) x[r * nin + nin - 1] = {x[r * nin + nin - 1].real(), T(0)};
        }
        const T f = T(0.5);
        for (size_t offset : large_offsets<T>()) {
            // Here the rows hold reals, so consecutive rows of the odd length start at changing
            // positions relative to a 16-byte boundary for float and double, even with an offset
            // of 0.
            OffsetRows<T> y(large_rows * n, offset);
            call(irfft_loop<T>, x.data(), &f, y.rows,
                 {large_rows, vkl_intp(nin), vkl_intp(n), vkl_intp(nin) * E, 0,
                  vkl_intp(n * sizeof(T)), E, sizeof(T)});
            for (vkl_intp r = 0; r < large_rows; ++r) {
                auto want = Fftw<T>::c2r({x.begin() + r * nin, x.begin() + (r + 1) * nin}, n);
                for (auto &w : want) w *= f;
                EXPECT_LE(relative_error(y.rows + r * n, want, n), scaled_tolerance<T>(n))
                    << "n " << n << " offset " << offset << " row " << r;
            }
        }
    }
}

}  // namespace
