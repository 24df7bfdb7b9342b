// tests/cpu/test_cpu_detect.cpp: feature decisions on recorded and made-up register values.
#include "cpu_test_support.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <string>
#include <vector>

using namespace cpu_test;

namespace {

// Feeds made-up CPUID and XCR0 values to the feature detection and checks which ids end up set. A
// typical test takes a FakeCpu from everything() or recorded_server(), clears bits or replaces
// xcr0, runs init() and then reads the result through vkl_cpu_have(), set_ids() or vkl__cpu_have
// itself. That table is global and each init rebuilds it, so a check speaks for the latest init
// only. FakeCpu also records the leaves asked for and the XGETBV calls, which lets tests check
// what detection did not touch. A refused processor leaves a Python exception that the test has to
// take.
constexpr std::uint32_t EXT = 0x80000001u;

// With the enum values used below these are ids 101 to 107, in this order. X86_V4 needs no entry
// of its own because it shares its id with AVX512_SKX.
std::vector<int> avx512_group_ids() {
    return {VKL_CPU_AVX512_KNL, VKL_CPU_AVX512_KNM, VKL_CPU_AVX512_SKX, VKL_CPU_AVX512_CLX,
            VKL_CPU_AVX512_CNL, VKL_CPU_AVX512_ICL, VKL_CPU_AVX512_SPR};
}

// The guard lives until the return and so covers the whole init call. The init also reads the two
// feature variables, and a value set in the developer's shell would change the table.
int init(const FakeCpu &cpu) {
    CleanEnv env;
    return vkl__cpu_init_from(cpu);
}

// The X86_V2 group is set here although members such as SSSE3 and SSE42 are not, so in this one
// case the group does not imply its members.
TEST(CpuDetect, HighestLeafZeroAssumesTheBaselineOnly) {
    FakeCpu cpu = everything();
    cpu.reg(0, 0, EAX) = 0;
    ASSERT_EQ(init(cpu), 0);
    EXPECT_EQ(set_ids(), (std::vector<int>{VKL_CPU_MMX, VKL_CPU_SSE, VKL_CPU_SSE2, VKL_CPU_SSE3,
                                           VKL_CPU_X86_V2}));
    // A single query means detection stops after reading leaf 0 and reads neither feature leaves
    // nor XCR0.
    EXPECT_EQ(cpu.asked.size(), 1u);
    EXPECT_EQ(cpu.xgetbv_calls, 0);
}

TEST(CpuDetect, RecordedServerProcessor) {
    FakeCpu cpu = recorded_server();
    ASSERT_EQ(init(cpu), 0);
    // The vectors are compared element by element, so this list has to stay in ascending id order.
    // XOP, FMA4, the four Knights-only AVX-512 features and the KNL and KNM groups are absent.
    const std::vector<int> expected = {
        VKL_CPU_MMX,        VKL_CPU_SSE,        VKL_CPU_SSE2,        VKL_CPU_SSE3,
        VKL_CPU_SSSE3,      VKL_CPU_SSE41,      VKL_CPU_POPCNT,      VKL_CPU_SSE42,
        VKL_CPU_AVX,        VKL_CPU_F16C,       VKL_CPU_FMA3,        VKL_CPU_AVX2,
        VKL_CPU_LAHF,       VKL_CPU_CX16,       VKL_CPU_MOVBE,       VKL_CPU_BMI,
        VKL_CPU_BMI2,       VKL_CPU_LZCNT,      VKL_CPU_GFNI,        VKL_CPU_VAES,
        VKL_CPU_VPCLMULQDQ, VKL_CPU_AVX512F,    VKL_CPU_AVX512CD,    VKL_CPU_AVX512VPOPCNTDQ,
        VKL_CPU_AVX512BW,   VKL_CPU_AVX512DQ,   VKL_CPU_AVX512VL,    VKL_CPU_AVX512IFMA,
        VKL_CPU_AVX512VBMI, VKL_CPU_AVX512VNNI, VKL_CPU_AVX512VBMI2, VKL_CPU_AVX512BITALG,
        VKL_CPU_AVX512FP16, VKL_CPU_AVX512BF16, VKL_CPU_AVX512_SKX,  VKL_CPU_AVX512_CLX,
        VKL_CPU_AVX512_CNL, VKL_CPU_AVX512_ICL, VKL_CPU_AVX512_SPR,  VKL_CPU_X86_V2,
        VKL_CPU_X86_V3};
    EXPECT_EQ(set_ids(), expected);
    EXPECT_EQ(cpu.xgetbv_calls, 1);
}

TEST(CpuDetect, MadeUpProcessorWithEverything) {
    FakeCpu cpu = everything();
    ASSERT_EQ(init(cpu), 0);
    // The ids have gaps: 23 plain features, 17 AVX-512 features and 9 groups make 49 entries in
    // all. A new feature or group has to extend these ranges.
    std::vector<int> expected;
    for (int id = 1; id <= 23; ++id) {
        expected.push_back(id);
    }
    for (int id = 30; id <= 46; ++id) {
        expected.push_back(id);
    }
    for (int id = 101; id <= 109; ++id) {
        expected.push_back(id);
    }
    EXPECT_EQ(set_ids(), expected);
    // Leaf 7 subleaf 1 is where the AVX512BF16 bit is read from.
    EXPECT_TRUE(cpu.was_asked(7, 1));
}

// Each row: where POPCNT is reported; whether the processor then has it.
struct PopcntCase {
    bool leaf1_bit23;
    bool ext_bit5;
    bool expected;
};

class CpuDetectPopcnt : public ::testing::TestWithParam<PopcntCase> {};

// The result of init is kept instead of asserted at once, because the row with both bits clear
// must fail and its table is still inspected afterwards.
TEST_P(CpuDetectPopcnt, ReportedThroughEitherBit) {
    const PopcntCase c = GetParam();
    FakeCpu cpu = everything();
    if (!c.leaf1_bit23) {
        cpu.clear_bit(1, 0, ECX, 23);
    }
    if (!c.ext_bit5) {
        cpu.clear_bit(EXT, 0, ECX, 5);
    }
    const int rc = init(cpu);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_POPCNT), c.expected ? 1 : 0);
    // LZCNT depends on the extended bit alone. In the row {true, false, true} POPCNT therefore
    // stays on while LZCNT goes off.
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_LZCNT), c.ext_bit5 ? 1 : 0);
    EXPECT_EQ(rc, c.expected ? 0 : -1);  // POPCNT belongs to the baseline
    // The failing row leaves a RuntimeError set; taking it here keeps it from leaking into the
    // next test.
    take_error();
}

INSTANTIATE_TEST_SUITE_P(Bits, CpuDetectPopcnt,
                         ::testing::Values(PopcntCase{true, true, true},
                                           PopcntCase{true, false, true},
                                           PopcntCase{false, true, true},
                                           PopcntCase{false, false, false}));

// No usable AVX state: AVX and what builds on it go, FMA3 and F16C stay.
class CpuDetectNoAvxState : public ::testing::TestWithParam<int> {};

TEST_P(CpuDetectNoAvxState, AvxDependentsOffFmaF16cFollowCpuid) {
    FakeCpu cpu = everything();
    // 0 is not an XCR0 value here but selects the case with the OSXSAVE bit cleared; any other
    // value is loaded into XCR0 as it stands.
    const int variant = GetParam();
    if (variant == 0) {
        cpu.clear_bit(1, 0, ECX, 27);  // OS does not use XSAVE
    } else {
        cpu.xcr0 = variant;  // 0xE5 lacks bit 1, 0xE3 lacks bit 2
    }
    ASSERT_EQ(init(cpu), 0);
    // The CPUID bits of all these features are still set, so only the missing register state can
    // have switched them off.
    for (int id : {VKL_CPU_AVX, VKL_CPU_AVX2, VKL_CPU_XOP, VKL_CPU_FMA4, VKL_CPU_X86_V3,
                   VKL_CPU_AVX512F, VKL_CPU_AVX512_SKX, VKL_CPU_AVX512_KNL}) {
        EXPECT_EQ(vkl_cpu_have(id), 0) << "id " << id;
    }
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_FMA3), 1);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_F16C), 1);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_X86_V2), 1);
    // XGETBV faults when the operating system has not enabled XSAVE, so detection must test the
    // OSXSAVE bit before it executes the instruction.
    EXPECT_EQ(cpu.xgetbv_calls, variant == 0 ? 0 : 1);

    // Bits 12 and 29 report FMA3 and F16C. Clearing them and running init again shows that the two
    // ones above came from CPUID and not from a default.
    cpu.clear_bit(1, 0, ECX, 12);
    cpu.clear_bit(1, 0, ECX, 29);
    ASSERT_EQ(init(cpu), 0);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_FMA3), 0);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_F16C), 0);
}

INSTANTIATE_TEST_SUITE_P(Variants, CpuDetectNoAvxState, ::testing::Values(0, 0xE5, 0xE3));

// The operating system saves none, or only part, of the opmask and ZMM state
// (XCR0 bits 5, 6, 7): no AVX-512, and no code built for X86_V4.
TEST(CpuDetect, NoAvx512StateClearsEveryAvx512Feature) {
    // 0x07 has none of the three bits, 0xC7 lacks bit 5, 0xA7 lacks bit 6 and 0x67 lacks bit 7.
    // Bits 1 and 2 are set in each value, which is why X86_V3 must survive.
    for (const std::uint64_t xcr0 : {0x07, 0xC7, 0xA7, 0x67}) {
        FakeCpu cpu = everything();
        cpu.xcr0 = xcr0;
        ASSERT_EQ(init(cpu), 0) << xcr0;
        for (int id = 30; id <= 46; ++id) {
            EXPECT_EQ(vkl_cpu_have(id), 0) << "id " << id << " xcr0 " << xcr0;
        }
        for (int id : avx512_group_ids()) {
            EXPECT_EQ(vkl_cpu_have(id), 0) << "id " << id << " xcr0 " << xcr0;
        }
        EXPECT_EQ(vkl_cpu_have(VKL_CPU_X86_V3), 1) << xcr0;
        EXPECT_TRUE(vkl_cpu_x86_v3_allowed()) << xcr0;
        EXPECT_FALSE(vkl_cpu_x86_v4_allowed()) << xcr0;
        // Without usable AVX-512 state the subleaf with AVX512BF16 is not even queried.
        EXPECT_FALSE(cpu.was_asked(7, 1)) << xcr0;
    }
    // With the whole state saved, the same processor runs X86_V4 code.
    FakeCpu cpu = everything();
    ASSERT_EQ(init(cpu), 0);
    EXPECT_TRUE(vkl_cpu_x86_v4_allowed());
}

// MOVBE is a member of X86_V3, and the groups from SKX upwards build on X86_V3, so they all fall
// with it. KNL and KNM do not build on X86_V3 and stay.
TEST(CpuDetect, Avx512WithoutMovbeKeepsOnlyTheKnightsGroups) {
    FakeCpu cpu = everything();
    cpu.clear_bit(1, 0, ECX, 22);
    ASSERT_EQ(init(cpu), 0);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX512F), 1);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX512_KNL), 1);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX512_KNM), 1);
    for (int id : {VKL_CPU_MOVBE, VKL_CPU_X86_V3, VKL_CPU_X86_V4, VKL_CPU_AVX512_CLX,
                   VKL_CPU_AVX512_CNL, VKL_CPU_AVX512_ICL, VKL_CPU_AVX512_SPR}) {
        EXPECT_EQ(vkl_cpu_have(id), 0) << "id " << id;
    }

    // KNM follows its own bits: without the 4FMAPS bit only KNL is left.
    cpu.clear_bit(7, 0, EDX, 3);
    ASSERT_EQ(init(cpu), 0);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX512_KNL), 1);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX512_KNM), 0);
}

// One single feature bit each, and which group it must take down with it.
struct BitCase {
    const char *name;
    std::uint32_t leaf, sub;
    Reg reg;
    int bit;
    std::vector<int> gone;  // ids that must become 0
};

// GoogleTest finds this overload by argument type and prints the name in failure messages instead
// of the raw bytes of the struct.
void PrintTo(const BitCase &c, std::ostream *os) { *os << c.name; }

class CpuDetectBit : public ::testing::TestWithParam<BitCase> {};

// Compares the complete set of lost ids, so a feature that falls without being listed fails the
// test just like one that wrongly stays. The init must succeed, which limits the cases to bits
// outside the baseline.
TEST_P(CpuDetectBit, ClearingTheBitClearsTheFeatureAndItsGroups) {
    const BitCase &c = GetParam();
    FakeCpu cpu = everything();
    cpu.clear_bit(c.leaf, c.sub, c.reg, c.bit);
    ASSERT_EQ(init(cpu), 0) << c.name;
    std::vector<int> gone;
    for (int id = 1; id <= 109; ++id) {
        // Ids 24 to 29 and 47 to 100 are zero even with everything set. Without this filter they
        // would count as lost in each case.
        if (!vkl__cpu_have[id] && ((id >= 1 && id <= 23) || (id >= 30 && id <= 46) || id >= 101)) {
            gone.push_back(id);
        }
    }
    // The ids in gone were collected in ascending order, while with() appends its extras at the
    // end, so the expected list needs sorting before the comparison.
    std::vector<int> expected = c.gone;
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(gone, expected) << c.name;
}

// Ids 103 to 107 are SKX, CLX, CNL, ICL and SPR. Losing X86_V3 takes all five down: clearing F16C,
// for example, loses F16C, X86_V3 and 103 to 107, while AVX512F stays set.
const std::vector<int> from_v3 = {VKL_CPU_X86_V3, 103, 104, 105, 106, 107};
// For bits that SKX needs and X86_V3 does not, such as AVX512BW, the chain starts one step later
// and X86_V3 survives.
const std::vector<int> from_skx = {103, 104, 105, 106, 107};

// The list is taken by value, so the shared constants above stay unchanged.
std::vector<int> with(std::vector<int> ids, std::initializer_list<int> more) {
    ids.insert(ids.end(), more);
    return ids;
}

// The lists follow the group memberships, not a plain chain: clearing AVX512VNNI loses 42, 104,
// 106 and 107 but leaves CNL (105), which does not need it. Some features also depend on others,
// so clearing AVX takes AVX2, XOP and FMA4 along, and clearing BMI takes BMI2. The lambda turns
// each name into a part of the test name, so names must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Bits, CpuDetectBit,
    ::testing::Values(
        BitCase{"MMX", 1, 0, EDX, 23, {VKL_CPU_MMX}},
        BitCase{"F16C", 1, 0, ECX, 29, with(from_v3, {VKL_CPU_F16C})},
        BitCase{"FMA3", 1, 0, ECX, 12, with(from_v3, {VKL_CPU_FMA3})},
        BitCase{"AVX", 1, 0, ECX, 28,
                with(from_v3, {VKL_CPU_AVX, VKL_CPU_AVX2, VKL_CPU_XOP, VKL_CPU_FMA4})},
        BitCase{"AVX2", 7, 0, EBX, 5, with(from_v3, {VKL_CPU_AVX2})},
        BitCase{"XOP", EXT, 0, ECX, 11, {VKL_CPU_XOP}},
        BitCase{"FMA4", EXT, 0, ECX, 16, {VKL_CPU_FMA4}},
        BitCase{"BMI", 7, 0, EBX, 3, with(from_v3, {VKL_CPU_BMI, VKL_CPU_BMI2})},
        BitCase{"BMI2", 7, 0, EBX, 8, with(from_v3, {VKL_CPU_BMI2})},
        BitCase{"GFNI", 7, 0, ECX, 8, {VKL_CPU_GFNI, 106, 107}},
        BitCase{"VAES", 7, 0, ECX, 9, {VKL_CPU_VAES, 106, 107}},
        BitCase{"VPCLMULQDQ", 7, 0, ECX, 10, {VKL_CPU_VPCLMULQDQ, 106, 107}},
        BitCase{"AVX512F", 7, 0, EBX, 16, {30, 31, 32, 33, 34, 35,  36,  37,  38,  39,  40,  41,
                                           42, 43, 44, 45, 46, 101, 102, 103, 104, 105, 106, 107}},
        BitCase{"AVX512CD", 7, 0, EBX, 28, with(from_skx, {31, 101, 102})},
        BitCase{"AVX512ER", 7, 0, EBX, 27, {32, 101, 102}},
        BitCase{"AVX512PF", 7, 0, EBX, 26, {33, 101, 102}},
        BitCase{"AVX5124FMAPS", 7, 0, EDX, 3, {34, 102}},
        BitCase{"AVX5124VNNIW", 7, 0, EDX, 2, {35, 102}},
        BitCase{"AVX512VPOPCNTDQ", 7, 0, ECX, 14, {36, 102, 106, 107}},
        BitCase{"AVX512BW", 7, 0, EBX, 30, with(from_skx, {37})},
        BitCase{"AVX512DQ", 7, 0, EBX, 17, with(from_skx, {38})},
        BitCase{"AVX512VL", 7, 0, EBX, 31, with(from_skx, {39})},
        BitCase{"AVX512IFMA", 7, 0, EBX, 21, {40, 105, 106, 107}},
        BitCase{"AVX512VBMI", 7, 0, ECX, 1, {41, 105, 106, 107}},
        BitCase{"AVX512VNNI", 7, 0, ECX, 11, {42, 104, 106, 107}},
        BitCase{"AVX512VBMI2", 7, 0, ECX, 6, {43, 106, 107}},
        BitCase{"AVX512BITALG", 7, 0, ECX, 12, {44, 106, 107}},
        BitCase{"AVX512FP16", 7, 0, EDX, 23, {45, 107}},
        BitCase{"AVX512BF16", 7, 1, EAX, 5, {46, 107}}),
    [](const ::testing::TestParamInfo<BitCase> &info) { return std::string(info.param.name); });

// Every member of the baseline group except POPCNT (covered above).
class CpuDetectBaseline : public ::testing::TestWithParam<const char *> {};

TEST_P(CpuDetectBaseline, MissingMemberRefusesTheProcessorBeforeTheEnvironment) {
    const std::string name = GetParam();
    FakeCpu cpu = everything();
    // A parameter that matched none of these names would clear no bit, and the init would then end
    // in the ImportError described below instead of the expected RuntimeError.
    if (name == "SSE") cpu.clear_bit(1, 0, EDX, 25);
    if (name == "SSE2") cpu.clear_bit(1, 0, EDX, 26);
    if (name == "SSE3") cpu.clear_bit(1, 0, ECX, 0);
    if (name == "SSSE3") cpu.clear_bit(1, 0, ECX, 9);
    if (name == "SSE41") cpu.clear_bit(1, 0, ECX, 19);
    if (name == "SSE42") cpu.clear_bit(1, 0, ECX, 20);
    if (name == "CX16") cpu.clear_bit(1, 0, ECX, 13);
    if (name == "LAHF") cpu.clear_bit(EXT, 0, ECX, 0);

    // Both variables set would be an ImportError; the baseline error wins.
    ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "X86_V3");
    ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "X86_V3");
    EXPECT_EQ(vkl__cpu_init_from(cpu), -1);
    // The message names the group X86_V2 and not the missing member, so the same text fits all
    // eight parameters.
    EXPECT_EQ(take_error(),
              std::make_pair(std::string("RuntimeError"),
                             std::string("Vorkal was built with baseline optimizations: \n"
                                         "(X86_V2) but your machine doesn't support:\n"
                                         "(X86_V2).")));
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_X86_V2), 0);
}

INSTANTIATE_TEST_SUITE_P(Members, CpuDetectBaseline,
                         ::testing::Values("SSE", "SSE2", "SSE3", "SSSE3", "SSE41", "SSE42", "CX16",
                                           "LAHF"));

// The first init sets 49 entries and the second has to leave five. Any entry surviving from the
// first would raise the count.
TEST(CpuDetect, SecondInitStartsFromAZeroedTable) {
    ASSERT_EQ(init(everything()), 0);
    FakeCpu low = everything();
    low.reg(0, 0, EAX) = 0;
    ASSERT_EQ(init(low), 0);
    EXPECT_EQ(set_ids().size(), 5u);
}

TEST(CpuHave, OutOfRangeIdsAreZero) {
    ASSERT_EQ(init(everything()), 0);
    // 501 is the first id past the end and 0 belongs to no feature; the two extremes check that
    // the range test copes with any int.
    for (int id : {0, -1, 501, INT_MIN, INT_MAX}) {
        EXPECT_EQ(vkl_cpu_have(id), 0) << "id " << id;
    }
    EXPECT_EQ(vkl_cpu_have(500), 0);  // LSX: a real entry, never set on x86-64
    // Writing the entry directly shows that id 500 is really looked up and not rejected by the
    // range check. It is reset because the table outlives this test.
    vkl__cpu_have[500] = 1;
    EXPECT_EQ(vkl_cpu_have(500), 1);
    vkl__cpu_have[500] = 0;
}

// Runs detection on the real processor, so it fails on a machine below X86_V2. It does not go
// through init() above and needs its own CleanEnv.
TEST(CpuDetect, ThisMachineMeetsTheBaseline) {
    CleanEnv env;
    ASSERT_EQ(vkl_cpu_init(), 0);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_X86_V2), 1);
    for (int id = 0; id <= VKL_CPU_MAX; ++id) {
        EXPECT_LE(vkl__cpu_have[id], 1) << "id " << id;
    }
    // A group never outlives a member.
    if (vkl_cpu_have(VKL_CPU_X86_V3)) {
        EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX2), 1);
    }
}

}  // namespace
