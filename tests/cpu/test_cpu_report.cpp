// tests/cpu/test_cpu_report.cpp: the Python-facing reports of the feature table.
#include "cpu_test_support.h"

#include <string>
#include <vector>

using namespace cpu_test;

namespace {

// DictionaryFollowsTheTableInNameOrder compares this with PyDict_Keys as a vector. Dicts keep
// insertion order, so a moved name fails as surely as an added or dropped one, and a change to the
// feature table has to be mirrored here.
const std::vector<std::string> report_order = {
    "MMX",        "SSE",          "SSE2",         "SSE3",
    "SSSE3",      "SSE41",        "POPCNT",       "SSE42",
    "X86_V2",     "AVX",          "F16C",         "XOP",
    "FMA4",       "FMA3",         "AVX2",         "LAHF",
    "CX16",       "MOVBE",        "BMI",          "BMI2",
    "LZCNT",      "GFNI",         "VPCLMULQDQ",   "VAES",
    "X86_V3",     "AVX512F",      "AVX512CD",     "AVX512ER",
    "AVX512PF",   "AVX5124FMAPS", "AVX5124VNNIW", "AVX512VPOPCNTDQ",
    "AVX512VL",   "AVX512BW",     "AVX512DQ",     "AVX512VNNI",
    "AVX512IFMA", "AVX512VBMI",   "AVX512VBMI2",  "AVX512BITALG",
    "AVX512FP16", "AVX512BF16",   "AVX512_KNL",   "AVX512_KNM",
    "AVX512_SKX", "X86_V4",       "AVX512_CLX",   "AVX512_CNL",
    "AVX512_ICL", "AVX512_SPR",   "VSX",          "VSX2",
    "VSX3",       "VSX4",         "VX",           "VXE",
    "VXE2",       "NEON",         "NEON_FP16",    "NEON_VFPV4",
    "ASIMD",      "FPHP",         "ASIMDHP",      "ASIMDDP",
    "ASIMDFHM",   "SVE",          "RVV",          "LSX"};

// The tail of report_order, from VSX on. These names must be present as keys and yet read False in
// all three parameter cases.
const std::vector<std::string> other_families = {
    "VSX",        "VSX2",  "VSX3", "VSX4",    "VX",      "VXE",      "VXE2", "NEON", "NEON_FP16",
    "NEON_VFPV4", "ASIMD", "FPHP", "ASIMDHP", "ASIMDDP", "ASIMDFHM", "SVE",  "RVV",  "LSX"};

// The looked-up value is a borrowed reference, so there is nothing to release. A missing key
// records a failure and then reads as false, and the comparison is by identity: an integer 1 would
// count as false too.
bool flag(PyObject *dict, const std::string &key) {
    PyObject *v = PyDict_GetItemString(dict, key.c_str());
    EXPECT_NE(v, nullptr) << key;
    return v == Py_True;
}

class CpuReport : public ::testing::TestWithParam<int> {};

// 0: everything; 1: the recorded server with X86_V4 disabled; 2: highest leaf 0.
TEST_P(CpuReport, DictionaryFollowsTheTableInNameOrder) {
    FakeCpu cpu = everything();
    // Stays null in cases 0 and 2; case 1 alone names a feature to disable.
    const char *disable = nullptr;
    if (GetParam() == 1) {
        cpu = recorded_server();
        disable = "X86_V4";
    } else if (GetParam() == 2) {
        cpu.reg(0, 0, EAX) = 0;
    }
    // Both variables are set up before vkl__cpu_init_from runs, so the run starts from a known
    // setting of each.
    ScopedEnv enable_env("VKL_ENABLE_CPU_FEATURES", nullptr);
    ScopedEnv disable_env("VKL_DISABLE_CPU_FEATURES", disable);
    ASSERT_EQ(vkl__cpu_init_from(cpu), 0);

    PyObject *dict = vkl_cpu_features_dict();
    ASSERT_NE(dict, nullptr);
    PyObject *keys = PyDict_Keys(dict);
    EXPECT_EQ(string_items(keys), report_order);
    Py_DECREF(keys);

    // Case 1 disables just X86_V4 by name, yet AVX512_SKX has to go False with it; in case 0 both
    // are True, in case 2 both False.
    EXPECT_EQ(flag(dict, "AVX512_SKX"), flag(dict, "X86_V4"));
    EXPECT_EQ(flag(dict, "X86_V4"), GetParam() == 0);
    for (const std::string &name : other_families) {
        EXPECT_FALSE(flag(dict, name)) << name;
    }
    EXPECT_TRUE(flag(dict, "X86_V2"));
    // AVX2 is a CPUID leaf 7 feature, so it drops out when the highest leaf is 0, while X86_V2
    // above must hold in all three cases.
    EXPECT_EQ(flag(dict, "AVX2"), GetParam() != 2);
    EXPECT_EQ(flag(dict, "AVX512ER"), GetParam() == 0);
    Py_DECREF(dict);
}

INSTANTIATE_TEST_SUITE_P(Machines, CpuReport, ::testing::Values(0, 1, 2));

TEST(CpuReportLists, BaselineAndDispatchTargets) {
    PyObject *baseline = vkl_cpu_baseline_list();
    ASSERT_NE(baseline, nullptr);
    // The exact list type is asserted before string_items walks the object.
    ASSERT_TRUE(PyList_CheckExact(baseline));
    EXPECT_EQ(string_items(baseline), std::vector<std::string>{"X86_V2"});
    Py_DECREF(baseline);

    PyObject *dispatch = vkl_cpu_dispatch_list();
    ASSERT_NE(dispatch, nullptr);
    ASSERT_TRUE(PyList_CheckExact(dispatch));
    EXPECT_EQ(string_items(dispatch),
              (std::vector<std::string>{"X86_V3", "X86_V4", "AVX512_ICL", "AVX512_SPR"}));
    Py_DECREF(dispatch);
}

}  // namespace
