// tests/cpu/test_cpu_env.cpp: the environment control on tables the tests fill.
#include "cpu_test_support.h"

#include <cstring>
#include <string>
#include <vector>

using namespace cpu_test;

namespace {

// Checks how the enable and disable variables change a feature table and which Python errors and
// warnings they cause. The CpuEnv tests write the global table with fill(), hand a string straight
// to vkl__cpu_check_env() and compare the four dispatch targets, the error and the warnings. The
// CpuInitEnv tests set real environment variables and run the whole init on a recorded processor.
// Enabling keeps only the named targets, disabling clears the named ones, and entries outside the
// four targets must not change. Each test refills the table or runs an init first, since the table
// is shared.
const char *const enable_head = "During parsing environment variable: 'VKL_ENABLE_CPU_FEATURES':\n";
const char *const disable_head =
    "During parsing environment variable: 'VKL_DISABLE_CPU_FEATURES':\n";

// The list holds the rejected names in the order given, joined by single spaces whatever
// separators the variable used. The second line spells out the dispatch targets, so adding a
// target means changing this text too.
std::string not_dispatched(const char *head, const char *action, const std::string &list) {
    return std::string(head) + "You cannot " + action + " CPU features (" + list +
           "), since they are not part of the dispatched optimizations\n"
           "(X86_V3 X86_V4 AVX512_ICL AVX512_SPR).";
}

// There is no disable counterpart, because disabling a target the machine lacks is accepted
// silently.
std::string not_supported(const std::string &list) {
    return std::string(enable_head) + "You cannot enable CPU features (" + list +
           "), since they are not supported by your machine.";
}

// The four dispatch targets, in table order V3, V4 (= SKX), ICL, SPR.
struct Targets {
    // The table entries are unsigned char; held as int they print as numbers instead of characters
    // in failure messages.
    int v3, v4, icl, spr;
    bool operator==(const Targets &o) const {
        return v3 == o.v3 && v4 == o.v4 && icl == o.icl && spr == o.spr;
    }
};

// EXPECT_EQ uses this operator to print both sides when two Targets differ.
std::ostream &operator<<(std::ostream &os, const Targets &t) {
    return os << "{V3 " << t.v3 << ", V4 " << t.v4 << ", ICL " << t.icl << ", SPR " << t.spr << "}";
}

// A table as a test wants it: some unrelated features set, plus the targets.
void fill(const Targets &t) {
    // The whole table is cleared first, so nothing from an earlier test or init remains. The
    // combination need not exist on a real processor, since the parser works on the entries alone.
    std::memset(vkl__cpu_have, 0, sizeof vkl__cpu_have);
    // AVX512_CLX and X86_V2 are groups but not dispatch targets, and they are here to show that
    // the parser leaves such groups alone. expect_others_untouched() repeats this list, and the
    // two must stay in step.
    for (int id :
         {VKL_CPU_SSE42, VKL_CPU_AVX2, VKL_CPU_AVX512F, VKL_CPU_X86_V2, VKL_CPU_AVX512_CLX}) {
        vkl__cpu_have[id] = 1;
    }
    vkl__cpu_have[VKL_CPU_X86_V3] = static_cast<unsigned char>(t.v3);
    vkl__cpu_have[VKL_CPU_X86_V4] = static_cast<unsigned char>(t.v4);
    vkl__cpu_have[VKL_CPU_AVX512_ICL] = static_cast<unsigned char>(t.icl);
    vkl__cpu_have[VKL_CPU_AVX512_SPR] = static_cast<unsigned char>(t.spr);
}

Targets targets() {
    return {vkl__cpu_have[VKL_CPU_X86_V3], vkl__cpu_have[VKL_CPU_X86_V4],
            vkl__cpu_have[VKL_CPU_AVX512_ICL], vkl__cpu_have[VKL_CPU_AVX512_SPR]};
}

// Nothing but the four targets may change.
void expect_others_untouched() {
    for (int id = 0; id <= VKL_CPU_MAX; ++id) {
        // The four targets are skipped because targets() compares them against each case's own
        // expectation.
        if (id == VKL_CPU_X86_V3 || id == VKL_CPU_X86_V4 || id == VKL_CPU_AVX512_ICL ||
            id == VKL_CPU_AVX512_SPR) {
            continue;
        }
        const bool was_set = id == VKL_CPU_SSE42 || id == VKL_CPU_AVX2 || id == VKL_CPU_AVX512F ||
                             id == VKL_CPU_X86_V2 || id == VKL_CPU_AVX512_CLX;
        EXPECT_EQ(vkl__cpu_have[id], was_set ? 1 : 0) << "id " << id;
    }
}

const Targets all_four{1, 1, 1, 1};
// Stands for a machine without AVX512_SPR, for cases that name a target the processor does not
// have.
const Targets no_spr{1, 1, 1, 0};
const Targets none{0, 0, 0, 0};

// One parser run: mode, value, table before, expected table, result,
// expected error (type, text) and expected ImportWarning texts.
struct EnvCase {
    const char *label;
    // 0 parses the value as the enable variable, 1 as the disable variable.
    int mode;
    std::string value;
    // The state handed to fill() and the state wanted afterwards. Failing cases state the second
    // one too, because the parser may already have changed the table when it fails.
    Targets before;
    Targets after;
    int rc;
    std::string error_type;
    std::string error_text;
    std::vector<std::string> warnings;
};

void PrintTo(const EnvCase &c, std::ostream *os) { *os << c.label; }

class CpuEnv : public ::testing::TestWithParam<EnvCase> {};

TEST_P(CpuEnv, Parses) {
    const EnvCase &c = GetParam();
    fill(c.before);
    std::vector<std::pair<std::string, std::string>> warned;
    int rc;
    {
        // The recorder covers just the parser call. Its messages are copied out inside the block
        // because the recorder is gone after it.
        WarningRecorder recorder;
        rc = vkl__cpu_check_env(c.mode, c.value.c_str());
        warned = recorder.messages();
    }
    EXPECT_EQ(rc, c.rc);
    EXPECT_EQ(take_error(), std::make_pair(c.error_type, c.error_text));
    EXPECT_EQ(targets(), c.after);
    std::vector<std::pair<std::string, std::string>> expected_warnings;
    for (const std::string &w : c.warnings) {
        expected_warnings.emplace_back("ImportWarning", w);
    }
    // Comparing the whole list also catches surplus warnings. A run gives at most one, which
    // collects all rejected names.
    EXPECT_EQ(warned, expected_warnings);
    expect_others_untouched();
}

// The limit counts the terminating zero: 6 characters plus 1017 spaces are 1023, or 1024 with the
// terminator, which is just accepted. One more space gives the 1025 quoted in the error text.
const std::string long_ok = "X86_V3" + std::string(1023 - 6, ' ');
const std::string long_bad = "X86_V3" + std::string(1024 - 6, ' ');
// 512 one-letter names filling all 1023 characters: the warning lists them all.
const std::string many_names = "B" + [] {
    std::string s;
    // One character plus 511 times two makes 1023. Single spaces between the names make the list
    // in the warning identical to the value itself, and the repeated A is listed each time.
    for (int i = 0; i < 511; ++i) {
        s += " A";
    }
    return s;
}();

// The table after a failure shows the order of work. Enabling "AVX2,AVX512_SPR,X86_V3,GFNI"
// without SPR support first warns about AVX2 and GFNI, then fails on SPR, yet leaves {1, 0, 0, 0}
// because X86_V3 was kept. Disabling "X86_V3 X86_V2 X86_V4 NOPE" clears X86_V3, stops at the
// baseline name X86_V2, and so neither clears X86_V4 nor warns about NOPE. A value that is too
// long is refused before anything changes.
INSTANTIATE_TEST_SUITE_P(
    Cases, CpuEnv,
    ::testing::Values(
        EnvCase{"EnableOneKeepsOnlyIt", 0, "X86_V3", all_four, {1, 0, 0, 0}, 0, "", "", {}},
        EnvCase{"EnableTwoNoTiesBetweenTargets",
                0,
                "X86_V3,AVX512_ICL",
                all_four,
                {1, 0, 1, 0},
                0,
                "",
                "",
                {}},
        EnvCase{"EnableBlankSwitchesAllOff", 0, " ", all_four, none, 0, "", "", {}},
        EnvCase{"EnableBaselineSkippedOthersWarned",
                0,
                "X86_V2 AVX2 NOT_A_FEATURE",
                all_four,
                none,
                0,
                "",
                "",
                {not_dispatched(enable_head, "enable", "AVX2 NOT_A_FEATURE")}},
        EnvCase{"EnableMissingTargetFailsAfterClearing",
                0,
                "AVX512_SPR",
                no_spr,
                none,
                -1,
                "RuntimeError",
                not_supported("AVX512_SPR"),
                {}},
        EnvCase{"EnableAllSeparators",
                0,
                "\tX86_V3\n\vX86_V4,\f\rAVX512_ICL ,, ",
                all_four,
                {1, 1, 1, 0},
                0,
                "",
                "",
                {}},
        EnvCase{"EnableLowerCaseIsNotATarget",
                0,
                "x86_v3",
                all_four,
                none,
                0,
                "",
                "",
                {not_dispatched(enable_head, "enable", "x86_v3")}},
        EnvCase{"EnableRepeatedName", 0, "X86_V4 X86_V4", all_four, {0, 1, 0, 0}, 0, "", "", {}},
        EnvCase{"EnableWarnsBeforeItFails",
                0,
                "AVX2,AVX512_SPR,X86_V3,GFNI",
                no_spr,
                {1, 0, 0, 0},
                -1,
                "RuntimeError",
                not_supported("AVX512_SPR"),
                {not_dispatched(enable_head, "enable", "AVX2 GFNI")}},
        EnvCase{"EnableListsEveryMissingTarget",
                0,
                "AVX512_ICL X86_V4 AVX512_SPR",
                {1, 0, 0, 0},
                none,
                -1,
                "RuntimeError",
                not_supported("AVX512_ICL X86_V4 AVX512_SPR"),
                {}},
        EnvCase{"DisableOneKeepsTheRest", 1, "X86_V3", all_four, {0, 1, 1, 1}, 0, "", "", {}},
        EnvCase{
            "DisableKeepsDetectedValues", 1, "X86_V3", {1, 0, 1, 0}, {0, 0, 1, 0}, 0, "", "", {}},
        EnvCase{"DisableWarnsAboutNonTargets",
                1,
                "AVX512_ICL AVX2",
                all_four,
                {1, 1, 0, 1},
                0,
                "",
                "",
                {not_dispatched(disable_head, "disable", "AVX2")}},
        EnvCase{"DisableMissingTargetIsSilent", 1, "AVX512_SPR", no_spr, no_spr, 0, "", "", {}},
        EnvCase{"DisableRepeatedNameIsSilent",
                1,
                "X86_V3\tX86_V3",
                all_four,
                {0, 1, 1, 1},
                0,
                "",
                "",
                {}},
        EnvCase{"DisableBaselineStopsAtOnce",
                1,
                "X86_V3 X86_V2 X86_V4 NOPE",
                all_four,
                {0, 1, 1, 1},
                -1,
                "RuntimeError",
                std::string(disable_head) +
                    "You cannot disable CPU feature 'X86_V2', since it is part of the "
                    "baseline optimizations:\n(X86_V2).",
                {}},
        EnvCase{"LongestValueIsParsed", 0, long_ok, all_four, {1, 0, 0, 0}, 0, "", "", {}},
        EnvCase{"TooLongEnable",
                0,
                long_bad,
                all_four,
                all_four,
                -1,
                "RuntimeError",
                "Length of environment variable 'VKL_ENABLE_CPU_FEATURES' is 1025, only 1024 "
                "accepted",
                {}},
        EnvCase{"TooLongDisable",
                1,
                long_bad,
                all_four,
                all_four,
                -1,
                "RuntimeError",
                "Length of environment variable 'VKL_DISABLE_CPU_FEATURES' is 1025, only "
                "1024 accepted",
                {}},
        EnvCase{"FullLengthListOfNames",
                1,
                many_names,
                all_four,
                all_four,
                0,
                "",
                "",
                {not_dispatched(disable_head, "disable", many_names)}}),
    [](const ::testing::TestParamInfo<EnvCase> &info) { return std::string(info.param.label); });

TEST(CpuEnvWarnings, AnErrorFilterTurnsTheWarningIntoTheFailure) {
    fill(all_four);
    // The context manager is entered and left by hand because the filter has to stay active across
    // a C++ call between two separate pieces of Python code.
    run_python(
        "import warnings\n"
        "_cpu_test_ctx = warnings.catch_warnings()\n"
        "_cpu_test_ctx.__enter__()\n"
        "warnings.simplefilter('error')\n");
    const int rc = vkl__cpu_check_env(0, "X86_V4 AVX2");
    run_python("_cpu_test_ctx.__exit__(None, None, None)\n");
    EXPECT_EQ(rc, -1);
    EXPECT_EQ(take_error(), std::make_pair(std::string("ImportWarning"),
                                           not_dispatched(enable_head, "enable", "AVX2")));
    // The table is already narrowed to X86_V4 when the warning is raised, so a failure caused by
    // the filter does not restore the earlier entries.
    EXPECT_EQ(targets(), (Targets{0, 1, 0, 0}));
}

// The variables as vkl_cpu_init reads them.
class CpuInitEnv : public ::testing::Test {
protected:
    // GoogleTest builds a new fixture for each test, so each starts from an unmodified processor.
    // The init fills the table from it, which makes fill() unnecessary here.
    FakeCpu cpu = recorded_server();  // has all four targets
};

// The two variables name different targets, so the error comes from both being set and not from a
// contradiction between them. It is an ImportError, while the parser's own failures are
// RuntimeErrors.
TEST_F(CpuInitEnv, BothSetIsAnImportError) {
    ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "X86_V3");
    ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "AVX512_SPR");
    EXPECT_EQ(vkl__cpu_init_from(cpu), -1);
    EXPECT_EQ(take_error(),
              std::make_pair(std::string("ImportError"),
                             std::string("Both VKL_DISABLE_CPU_FEATURES and "
                                         "VKL_ENABLE_CPU_FEATURES environment variables "
                                         "cannot be set simultaneously.")));
}

TEST_F(CpuInitEnv, EmptyValueCountsAsUnset) {
    {
        // ScopedEnv objects in separate blocks keep the three combinations apart. Here the disable
        // variable alone takes effect: X86_V3 goes and the other three targets stay.
        ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "");
        ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "X86_V3");
        ASSERT_EQ(vkl__cpu_init_from(cpu), 0);
        EXPECT_EQ(targets(), (Targets{0, 1, 1, 1}));
    }
    {
        ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "AVX512_ICL");
        ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "");
        ASSERT_EQ(vkl__cpu_init_from(cpu), 0);
        // The reverse case: the enable variable alone applies, so only the named AVX512_ICL is
        // left.
        EXPECT_EQ(targets(), (Targets{0, 0, 1, 0}));
    }
    {
        ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "");
        ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "");
        ASSERT_EQ(vkl__cpu_init_from(cpu), 0);
        EXPECT_EQ(targets(), all_four);
    }
    EXPECT_EQ(take_error().first, "");
}

// X86_V2 is part of the baseline and cannot be disabled, which makes it a simple way to let the
// parser fail. Its -1 and its exception must both come through the init.
TEST_F(CpuInitEnv, ParserFailureFailsTheInit) {
    ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", nullptr);
    ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "X86_V2");
    EXPECT_EQ(vkl__cpu_init_from(cpu), -1);
    EXPECT_EQ(take_error().first, "RuntimeError");
}

TEST_F(CpuInitEnv, TableHoldsOnlyZerosAndOnesAfterEnabling) {
    ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "X86_V3 X86_V4");
    ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", nullptr);
    ASSERT_EQ(vkl__cpu_init_from(cpu), 0);
    // Looks at the whole table, so a stray value written outside the four targets would show as
    // well.
    for (int id = 0; id <= VKL_CPU_MAX; ++id) {
        EXPECT_LE(vkl__cpu_have[id], 1) << "id " << id;
    }
    // ICL and SPR were detected but not named, so enabling the other two switches them off.
    EXPECT_EQ(targets(), (Targets{1, 1, 0, 0}));
    // Groups that are not dispatch targets keep their detected value.
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_AVX512_CLX), 1);
    EXPECT_EQ(vkl_cpu_have(VKL_CPU_X86_V2), 1);
}

}  // namespace

// The quiet init of a module that follows the probe module's choice: the same
// table and errors, never the warning; AVX2 and FMA3 also rule out X86_V3
// code, they and the AVX-512 members of X86_V4 rule out X86_V4 code.
TEST_F(CpuInitEnv, QuietInitAppliesTheEnvironmentWithoutWarning) {
    // With this filter a warning would become an exception. An init that returns 0 with no error
    // pending has therefore issued none.
    run_python(
        "import warnings\n"
        "_cpu_test_ctx = warnings.catch_warnings()\n"
        "_cpu_test_ctx.__enter__()\n"
        "warnings.simplefilter('error')\n");
    struct Case {
        // The code flags are expected separately from the table, because a disabled feature can
        // forbid running code without being a dispatch target that has an entry to clear.
        const char *disable;
        Targets after;
        bool v3_code;
        bool v4_code;
    };
    // Disabling AVX2 leaves all four targets set and still rules out both code levels, while
    // AVX512VL rules out X86_V4 code alone. Disabling X86_V3 keeps the X86_V4 entry at 1 but
    // forbids its code. In the last row AVX2x must not be taken for AVX2: names count only as
    // whole words, so both levels stay allowed.
    for (const Case &c :
         {Case{"AVX2", all_four, false, false}, Case{"SSE42, FMA3", all_four, false, false},
          Case{"X86_V3", Targets{0, 1, 1, 1}, false, false},
          Case{"X86_V4", Targets{1, 0, 1, 1}, true, false}, Case{"AVX512VL", all_four, true, false},
          Case{"AVX512F,AVX512BW", all_four, true, false},
          Case{"AVX512_SPR AVX2x", Targets{1, 1, 1, 0}, true, true}}) {
        ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", nullptr);
        ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", c.disable);
        // Passing false selects the quiet init; the calls above without this argument are the ones
        // that may warn.
        EXPECT_EQ(vkl__cpu_init_from(cpu, false), 0) << c.disable;
        EXPECT_EQ(take_error().first, "") << c.disable;
        EXPECT_EQ(targets(), c.after) << c.disable;
        EXPECT_EQ(vkl_cpu_x86_v3_allowed(), c.v3_code) << c.disable;
        EXPECT_EQ(vkl_cpu_x86_v4_allowed(), c.v4_code) << c.disable;
    }
    {
        // Keeping only X86_V4 keeps its code, which holds X86_V3's.
        ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "X86_V4");
        ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", nullptr);
        EXPECT_EQ(vkl__cpu_init_from(cpu, false), 0);
        // X86_V3 is 0 and X86_V4 is 1 here, just as after disabling X86_V3, yet X86_V4 code is
        // allowed now. The answer therefore depends on which variable was used and cannot be
        // derived from these two entries.
        EXPECT_EQ(targets(), (Targets{0, 1, 0, 0}));
        EXPECT_FALSE(vkl_cpu_x86_v3_allowed());
        EXPECT_TRUE(vkl_cpu_x86_v4_allowed());
    }
    {
        // Quiet drops the warning only. Setting both variables is still an error, even where they
        // name the same target.
        ScopedEnv enable("VKL_ENABLE_CPU_FEATURES", "X86_V3");
        ScopedEnv disable("VKL_DISABLE_CPU_FEATURES", "X86_V3");
        EXPECT_EQ(vkl__cpu_init_from(cpu, false), -1);
        EXPECT_EQ(take_error().first, "ImportError");
    }
    // Restores the warning filters after the last init, so later tests do not run with warnings
    // turned into errors.
    run_python("_cpu_test_ctx.__exit__(None, None, None)\n");
}
