// tests/engine/test_small_vec.cpp: the inline-first vector of the call path:
// contents survive growth, and every element made is destroyed exactly once.
#include "small_vec.h"

#include <gtest/gtest.h>

#include <numeric>
#include <string>
#include <vector>

namespace {

using vkl_engine::SmallVec;

// Counts live objects, so that a missed or doubled destructor shows.
struct Tracked {
    // One counter shared by all instances: each constructor adds one, the destructor takes one
    // away. A moved-from object still counts until it is destroyed.
    static int live;
    std::string value;
    explicit Tracked(std::string v = "") : value(std::move(v)) { ++live; }
    Tracked(const Tracked &o) : value(o.value) { ++live; }
    Tracked(Tracked &&o) noexcept : value(std::move(o.value)) { ++live; }
    // Assignment starts and ends no lifetime, so the count stays put.
    Tracked &operator=(const Tracked &) = default;
    ~Tracked() { --live; }
};
int Tracked::live = 0;

TEST(SmallVec, ValuesSurviveGrowthPastTheInlineRoom) {
    SmallVec<long, 4> v;
    // Taken while the vector is empty, to tell the inline room from later storage.
    const long *inline_data = v.data();
    for (long i = 0; i < 4; ++i) v.push_back(i);
    EXPECT_EQ(v.data(), inline_data);
    for (long i = 4; i < 100; ++i) v.push_back(i);
    EXPECT_NE(v.data(), inline_data);
    std::vector<long> want(100);
    std::iota(want.begin(), want.end(), 0L);
    EXPECT_EQ(std::vector<long>(v.begin(), v.end()), want);
    // Shrinking keeps 0, 1, 2; the append then adds want[10] and want[11], giving five values.
    v.resize(3);
    v.append(want.begin() + 10, want.begin() + 12);
    EXPECT_EQ(std::vector<long>(v.begin(), v.end()), (std::vector<long>{0, 1, 2, 10, 11}));
}

TEST(SmallVec, EveryElementIsDestroyedOnce) {
    {
        SmallVec<Tracked, 2> v;
        for (int i = 0; i < 9; ++i) v.emplace_back(std::to_string(i));
        EXPECT_EQ(Tracked::live, 9);
        v.resize(4);
        EXPECT_EQ(Tracked::live, 4);
        // The temporary dies with the statement, so six remain: four old elements and two copies
        // of "x".
        v.resize(6, Tracked("x"));
        EXPECT_EQ(Tracked::live, 6);
        SmallVec<Tracked, 2> copy(v);
        EXPECT_EQ(Tracked::live, 12);
        EXPECT_EQ(copy[5].value, "x");
        EXPECT_EQ(copy[3].value, "3");
        // Six elements of v plus the single "y" make seven.
        copy.assign(1, Tracked("y"));
        EXPECT_EQ(Tracked::live, 7);
    }
    // Checked after the inner block, once v and copy are gone.
    EXPECT_EQ(Tracked::live, 0);
}

TEST(SmallVec, PushingItsOwnElementWhileGrowing) {
    SmallVec<Tracked, 2> v;
    v.emplace_back("first");
    v.emplace_back("second");
    // Size 2 fills the inline room, so this push must grow while its argument refers to an old
    // element.
    v.push_back(v[0]);  // the source lives in the storage that moves
    v.push_back(v[1]);
    ASSERT_EQ(v.size(), 4u);
    EXPECT_EQ(v[2].value, "first");
    EXPECT_EQ(v[3].value, "second");
}

}  // namespace
