// tests/sorting/test_partition_vector.cpp: the partition pass of every build
// this CPU runs, against a naive count and a sorted copy of the input:
// the front holds exactly the elements the predicate takes, the whole is a
// permutation, also when a stop interrupts the pass.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <type_traits>
#include <vector>

#include "partition_vector.h"

namespace {

using vkl_sorting::Front;
using vkl_sorting::PartitionPass;
using vkl_sorting::PartitionPasses;

// One row of the table that check_all_targets walks. The passes of a row whose runs is false must
// not be called: they may use instructions this CPU lacks.
struct Build {
    const char *name;
    const PartitionPasses *passes;
    bool runs;
};

// The builds and whether this CPU (and its OS) runs them.
std::vector<Build> builds() {
    // Fills in the CPU data that __builtin_cpu_supports reads; repeating it on later calls is
    // harmless.
    __builtin_cpu_init();
    const bool v3 = __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") &&
                    __builtin_cpu_supports("bmi2");
    // Starting from v3 makes the levels nest: x86_v4 is run only where x86_v3 is run too.
    const bool v4 = v3 && __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
                    __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl");
    return {{"baseline", &vkl_sorting::baseline::partition_passes, true},
            {"x86_v3", &vkl_sorting::x86_v3::partition_passes, v3},
            {"x86_v4", &vkl_sorting::x86_v4::partition_passes, v4}};
}

template <class T>
PartitionPass<T> pass_of(const PartitionPasses &p) {
    // The members differ in type, so the tests must be if constexpr: the branches not chosen are
    // discarded and need not convert to PartitionPass<T>. T has to be one of these six types, or
    // no return is left.
    if constexpr (std::is_same_v<T, std::int16_t>) return p.i16;
    if constexpr (std::is_same_v<T, std::uint16_t>) return p.u16;
    if constexpr (std::is_same_v<T, std::int32_t>) return p.i32;
    if constexpr (std::is_same_v<T, std::uint32_t>) return p.u32;
    if constexpr (std::is_same_v<T, std::int64_t>) return p.i64;
    if constexpr (std::is_same_v<T, std::uint64_t>) return p.u64;
}

struct Stream {
    std::uint64_t s;
    // The arithmetic wraps modulo 2^64. In such a sequence the low bits repeat soonest (the lowest
    // just alternates), and values() uses low bits through T(u) and the remainder, so seven are
    // shifted out.
    std::uint64_t next() {
        s = s * 6364136223846793005u + 1442695040888963407u;
        return s >> 7;
    }
};

// The plain scalar predicate the passes are judged by. The strict and non-strict forms differ only
// for elements equal to p.
template <class T>
bool takes(Front f, T x, T p) {
    switch (f) {
    case Front::less:
        return x < p;
    case Front::less_equal:
        return x <= p;
    case Front::greater:
        return x > p;
    case Front::greater_equal:
        return x >= p;
    }
    return false;
}

// Counts the work reported; stops at call number `stop_at` (never when 0).
struct Counter {
    std::ptrdiff_t work = 0;
    int calls = 0, stop_at = 0;
    // Static, with the Counter handed over as void *, so that it can be passed as a plain function
    // pointer with a context.
    static bool check(void *c, std::ptrdiff_t work) {
        auto *self = static_cast<Counter *>(c);
        self->work += work;
        // The count goes up before the comparison, so the first call is number 1 and a stop_at of
        // 0 is not met.
        return ++self->calls == self->stop_at;
    }
};

// Values spread over the whole type, or drawn from `distinct` of them
// (including both extremes).
template <class T>
std::vector<T> values(std::size_t n, std::uint64_t seed, int distinct) {
    Stream r{seed};
    std::vector<T> v(n);
    for (auto &x : v) {
        const std::uint64_t u = r.next();
        if (distinct == 0) {
            x = T(u);
        } else {
            const int k = int(u % std::uint64_t(distinct));
            // With distinct 3, k = 2 gives 2 - 1 = 1. With 40, k = 2 .. 39 gives -18 .. 19; in
            // unsigned types the negative ones wrap to the top of the range, -18 to 65518 in 16
            // bits.
            x = k == 0   ? std::numeric_limits<T>::min()
                : k == 1 ? std::numeric_limits<T>::max()
                         : T(k - distinct / 2);
        }
    }
    return v;
}

template <class T>
void check_all_targets() {
    const Front fronts[] = {Front::less, Front::less_equal, Front::greater, Front::greater_equal};
    for (const Build &build : builds()) {
        if (!build.runs) continue;
        SCOPED_TRACE(build.name);
        const PartitionPass<T> partition_vector = pass_of<T>(*build.passes);
        // Restarted for each build, so all of them are given the same inputs.
        std::uint64_t seed = 1;
        for (std::size_t n : {0, 1, 7, 31, 64, 65, 127, 128, 129, 255, 1000, 4099, 1100001}) {
            // Past one signal check: once.
            for (int distinct : {0, 3, 40}) {
                if (n > 4099 && distinct != 3) continue;
                const std::vector<T> input = values<T>(n, ++seed, distinct);
                std::vector<T> sorted_input = input;
                std::sort(sorted_input.begin(), sorted_input.end());
                // A present value, the least and the greatest of the type.
                std::vector<T> pivots = {std::numeric_limits<T>::min(),
                                         std::numeric_limits<T>::max()};
                // An empty input has no element to take, so n = 0 is tried with the two extremes
                // only.
                if (n > 0) pivots.push_back(input[n / 3]);
                if (n > 4099) pivots = {input[n / 3]};
                for (T p : pivots) {
                    for (Front f : fronts) {
                        SCOPED_TRACE(testing::Message() << "n " << n << " distinct " << distinct
                                                        << " front " << int(f) << " pivot " << +p);
                        // The pass rearranges in place, so each pivot and front starts from a
                        // fresh copy.
                        std::vector<T> v = input;
                        Counter c;
                        const std::ptrdiff_t k =
                            partition_vector(v.data(), std::ptrdiff_t(n), p, f, Counter::check, &c);
                        std::ptrdiff_t want = 0;
                        for (T x : input) want += takes(f, x, p);
                        // The extreme pivots give the one-sided results: nothing is less than the
                        // minimum (0), everything is greater than or equal to it (n).
                        ASSERT_EQ(k, want);
                        // Checks both sides at once: elements before k must satisfy the predicate,
                        // those from k on must not.
                        for (std::ptrdiff_t i = 0; i < std::ptrdiff_t(n); ++i)
                            ASSERT_EQ(takes(f, v[std::size_t(i)], p), i < k) << "at " << i;
                        // Sorting destroys the partition, so it comes after the check of the
                        // front. Equal sorted copies show that no element was lost or duplicated,
                        // which the count alone would miss.
                        std::sort(v.begin(), v.end());
                        ASSERT_EQ(v, sorted_input);
                        // The amounts reported over all calls must add up to n exactly, and to 0
                        // for the empty input.
                        ASSERT_EQ(c.work, std::ptrdiff_t(n));
                    }
                }
            }
        }
        // Stopped at the first check: still a permutation.
        const std::size_t n = 1100001;
        const std::vector<T> input = values<T>(n, 99, 0);
        std::vector<T> v = input, sorted_input = input;
        Counter c;
        c.stop_at = 1;
        // -1 cannot be mistaken for a count. Where the elements stand after a stop is left open;
        // only their permutation is checked.
        ASSERT_EQ(partition_vector(v.data(), std::ptrdiff_t(n), input[5], Front::less,
                                   Counter::check, &c),
                  -1);
        std::sort(v.begin(), v.end());
        std::sort(sorted_input.begin(), sorted_input.end());
        ASSERT_EQ(v, sorted_input);
    }
}

TEST(PartitionVector, Int16) { check_all_targets<std::int16_t>(); }
TEST(PartitionVector, Uint16) { check_all_targets<std::uint16_t>(); }
TEST(PartitionVector, Int32) { check_all_targets<std::int32_t>(); }
TEST(PartitionVector, Uint32) { check_all_targets<std::uint32_t>(); }
TEST(PartitionVector, Int64) { check_all_targets<std::int64_t>(); }
TEST(PartitionVector, Uint64) { check_all_targets<std::uint64_t>(); }

}  // namespace
