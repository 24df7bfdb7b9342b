// tests/engine/test_walk.cpp: the core's strided walk: coalescing, broadcast
// strides and chunked runs that reproduce the whole walk.
#include "walk.h"

#include <gtest/gtest.h>

#include <thread>
#include <tuple>
#include <vector>

namespace {

using vkl_engine::Walk;
using WalkRun = std::tuple<std::vector<char *>, vkl_intp>;

std::vector<WalkRun> runs(const Walk &w, vkl_intp begin, vkl_intp end) {
    std::vector<WalkRun> out;
    w.run(begin, end, [&](char **p, vkl_intp n) {
        out.emplace_back(std::vector<char *>(p, p + w.nop()), n);
        return 0;
    });
    return out;
}

// Every element offset the walk visits, per operand, in visiting order.
std::vector<std::vector<vkl_intp>> offsets(const Walk &w, char *const *base) {
    std::vector<std::vector<vkl_intp>> out(std::size_t(w.nop()));
    for (const WalkRun &r : runs(w, 0, w.outer_count()))
        for (vkl_intp i = 0; i < std::get<1>(r); ++i)
            for (int k = 0; k < w.nop(); ++k)
                out[std::size_t(k)].push_back(std::get<0>(r)[std::size_t(k)] - base[k] +
                                              i * w.steps()[k]);
    return out;
}

char buf[1 << 12];

TEST(Walk, ContiguousOperandsBecomeOneRun) {
    const vkl_intp shape[] = {2, 3, 4};
    // Operand 0 is C-contiguous doubles, operand 1 a broadcast scalar.
    const vkl_intp strides[] = {96, 0, 32, 0, 8, 0};
    char *base[] = {buf, buf + 8};
    Walk w(2, 3, shape, strides, base);
    EXPECT_EQ(w.outer_count(), 1);
    EXPECT_EQ(w.inner(), 24);
    EXPECT_EQ(w.steps()[0], 8);
    EXPECT_EQ(w.steps()[1], 0);
}

TEST(Walk, VisitsElementsInCOrderWhateverTheStrides) {
    const vkl_intp shape[] = {3, 1, 4, 5};
    // One row of operand strides per axis: operand 0 transposed, operand 1
    // reversed on the last axis, operand 2 in C order; the extent-1 axis's
    // strides are never used.
    const vkl_intp strides[] = {8,   4,   160,  //
                                999, 999, 999,  //
                                40,  40,  20,   //
                                200, -8,  4};
    char *base[] = {buf, buf + 2048, buf + 64};
    Walk w(3, 4, shape, strides, base);
    const auto got = offsets(w, base);
    std::vector<std::vector<vkl_intp>> want(3);
    for (vkl_intp i = 0; i < 3; ++i)
        for (vkl_intp j = 0; j < 4; ++j)
            for (vkl_intp l = 0; l < 5; ++l)
                for (int k = 0; k < 3; ++k)
                    want[std::size_t(k)].push_back(i * strides[k] + j * strides[6 + k] +
                                                   l * strides[9 + k]);
    EXPECT_EQ(got, want);
}

TEST(Walk, ChunksTogetherRepeatTheWholeWalk) {
    const vkl_intp shape[] = {3, 4, 2, 5};
    const vkl_intp strides[] = {8, 480, 16, 0, 120, 8, 0, 60, 4, 0, 600, 0};
    char *base[] = {buf, buf + 100};
    Walk w(2, 4, shape, strides, base);
    const vkl_intp total = w.outer_count();
    ASSERT_EQ(total, 24);  // the last two axes of operand 1 do not merge
    const auto whole = runs(w, 0, total);
    for (vkl_intp cut1 = 0; cut1 <= total; ++cut1) {
        for (vkl_intp cut2 = cut1; cut2 <= total; cut2 += 3) {
            auto joined = runs(w, 0, cut1);
            for (const WalkRun &r : runs(w, cut1, cut2)) joined.push_back(r);
            for (const WalkRun &r : runs(w, cut2, total)) joined.push_back(r);
            EXPECT_EQ(joined, whole) << "cuts at " << cut1 << " and " << cut2;
        }
    }
    // Ranges past the end are clipped.
    EXPECT_TRUE(runs(w, total, total + 5).empty());
    EXPECT_EQ(runs(w, total - 1, total + 5).size(), 1u);
}

TEST(Walk, OneWalkRunsItsChunksOnThreadsAtOnce) {
    // Split runs share one const walk across threads: each chunk, written
    // into its own slice, must still repeat its part of the whole walk.
    const vkl_intp shape[] = {6, 7, 5};
    const vkl_intp strides[] = {280, 8, 40, 0, 8, 56};
    char *base[] = {buf, buf + 64};
    const Walk w(2, 3, shape, strides, base);
    const vkl_intp total = w.outer_count();
    const auto whole = runs(w, 0, total);
    std::vector<std::vector<WalkRun>> parts(static_cast<std::size_t>(total));
    std::vector<std::thread> threads;
    for (vkl_intp c = 0; c < total; ++c)
        threads.emplace_back([&, c] { parts[std::size_t(c)] = runs(w, c, c + 1); });
    for (std::thread &t : threads) t.join();
    std::vector<WalkRun> joined;
    for (const auto &part : parts) joined.insert(joined.end(), part.begin(), part.end());
    EXPECT_EQ(joined, whole);
}

TEST(Walk, EmptyAndZeroDimensionalShapes) {
    const vkl_intp empty[] = {3, 0, 2};
    const vkl_intp strides[] = {8, 8, 8, 8, 8, 8};
    char *base[] = {buf, buf};
    Walk e(2, 3, empty, strides, base);
    const auto er = runs(e, 0, e.outer_count());
    ASSERT_EQ(er.size(), 1u);  // one call of length 0
    EXPECT_EQ(std::get<1>(er[0]), 0);

    Walk z(2, 0, nullptr, nullptr, base);
    const auto zr = runs(z, 0, z.outer_count());
    ASSERT_EQ(zr.size(), 1u);
    EXPECT_EQ(std::get<1>(zr[0]), 1);
}

TEST(Walk, StopsAtTheFirstNonZeroResult) {
    const vkl_intp shape[] = {4, 3};
    const vkl_intp strides[] = {100, 8};
    char *base[] = {buf};
    Walk w(1, 2, shape, strides, base);
    int calls = 0;
    EXPECT_EQ(w.run([&](char **, vkl_intp) { return ++calls == 2 ? 7 : 0; }), 7);
    EXPECT_EQ(calls, 2);
}

TEST(BroadcastStrides, StretchesOnesAndMissingAxes) {
    const vkl_intp shape[] = {4, 3, 5};
    vkl_intp out[3];
    const vkl_intp dims[] = {3, 1};
    const vkl_intp strides[] = {24, 8};
    ASSERT_TRUE(vkl_engine::broadcast_strides(2, dims, strides, 3, shape, out));
    EXPECT_EQ(out[0], 0);
    EXPECT_EQ(out[1], 24);
    EXPECT_EQ(out[2], 0);

    const vkl_intp wrong[] = {2, 5};
    EXPECT_FALSE(vkl_engine::broadcast_strides(2, wrong, strides, 3, shape, out));
    const vkl_intp deeper[] = {1, 4, 3, 5};
    const vkl_intp strides4[] = {8, 8, 8, 8};
    EXPECT_FALSE(vkl_engine::broadcast_strides(4, deeper, strides4, 3, shape, out));
}

}  // namespace
