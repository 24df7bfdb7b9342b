// cpu/vkl_cpu_detect.cpp: fills the feature table from CPUID/XGETBV and checks the baseline.
#include "vkl_cpu_features.h"
#include "vkl_cpu_registers.h"

#include <cstdlib>
#include <cstring>
#include <initializer_list>

// Turns CPUID and XGETBV answers into a table with one byte per feature id, which the query
// functions at the end read. An init call zeroes the table, sets the single features, derives the
// groups from them, checks the X86_V2 baseline and applies the environment variables last. Each
// stage reads bytes written by the one before, so the order is fixed. The two build checks combine
// the table with a fresh look at the disable variable, so they are meaningful only after an init.
// Ids are sparse, and the gaps between them stay 0.
unsigned char vkl__cpu_have[VKL_CPU_MAX + 1];

namespace {

// Both masks need every one of their bits. An XCR0 of 0x07 passes this one (0x07 & 0x6 = 0x6) but
// fails the AVX-512 one (0x07 & 0xE6 = 0x06), while 0xE7 passes both.
constexpr std::uint32_t XCR0_AVX_STATE = 0x6;      // SSE and AVX registers
constexpr std::uint32_t XCR0_AVX512_STATE = 0xE6;  // plus opmask and ZMM state

constexpr const char *enable_env = "VKL_ENABLE_CPU_FEATURES";
constexpr const char *disable_env = "VKL_DISABLE_CPU_FEATURES";

// `n` must be 0 to 31, since a larger shift of a 32-bit value is undefined.
constexpr bool bit(std::uint32_t reg, int n) { return ((reg >> n) & 1u) != 0; }

void set(int id, bool on) { vkl__cpu_have[id] = on ? 1 : 0; }

// Reads the table as it stands now, so an id not yet set counts as missing. An empty list gives
// true.
bool all_of(std::initializer_list<int> ids) {
    for (int id : ids) {
        if (!vkl__cpu_have[id]) {
            return false;
        }
    }
    return true;
}

// Writes only single-feature bytes. The caller must have zeroed the table, because the AVX-512
// part can be left out.
void detect_single_features(const VklCpuRegisterSource &regs) {
    const VklCpuidRegs leaf1 = regs.cpuid(1, 0);

    // These stay false when the OS does not report XSAVE. AVX then becomes 0, and XOP, FMA4 and
    // AVX2, which test the AVX byte, follow it.
    bool avx_state = false;
    bool avx512_state = false;
    // Without this test XGETBV could raise an invalid-opcode fault.
    if (bit(leaf1.ecx, 27)) {  // OSXSAVE: XGETBV is usable
        const auto xcr0 = static_cast<std::uint32_t>(regs.xgetbv(0));
        avx_state = (xcr0 & XCR0_AVX_STATE) == XCR0_AVX_STATE;
        avx512_state = (xcr0 & XCR0_AVX512_STATE) == XCR0_AVX512_STATE;
    }

    const std::uint32_t ext_ecx = regs.cpuid(0x80000001u, 0).ecx;
    const VklCpuidRegs leaf7 = regs.cpuid(7, 0);

    set(VKL_CPU_MMX, bit(leaf1.edx, 23));
    set(VKL_CPU_SSE, bit(leaf1.edx, 25));
    set(VKL_CPU_SSE2, bit(leaf1.edx, 26));
    set(VKL_CPU_SSE3, bit(leaf1.ecx, 0));
    set(VKL_CPU_SSSE3, bit(leaf1.ecx, 9));
    set(VKL_CPU_SSE41, bit(leaf1.ecx, 19));
    // Some processors report POPCNT only through the LZCNT/ABM bit.
    set(VKL_CPU_POPCNT, bit(leaf1.ecx, 23) || bit(ext_ecx, 5));
    set(VKL_CPU_SSE42, bit(leaf1.ecx, 20));
    set(VKL_CPU_AVX, avx_state && bit(leaf1.ecx, 28));
    set(VKL_CPU_F16C, bit(leaf1.ecx, 29));
    set(VKL_CPU_XOP, vkl__cpu_have[VKL_CPU_AVX] && bit(ext_ecx, 11));
    set(VKL_CPU_FMA4, vkl__cpu_have[VKL_CPU_AVX] && bit(ext_ecx, 16));
    set(VKL_CPU_FMA3, bit(leaf1.ecx, 12));
    set(VKL_CPU_AVX2, vkl__cpu_have[VKL_CPU_AVX] && bit(leaf7.ebx, 5));
    set(VKL_CPU_LAHF, bit(ext_ecx, 0));
    set(VKL_CPU_CX16, bit(leaf1.ecx, 13));
    set(VKL_CPU_MOVBE, bit(leaf1.ecx, 22));
    set(VKL_CPU_BMI, bit(leaf7.ebx, 3));
    set(VKL_CPU_BMI2, bit(leaf7.ebx, 3) && bit(leaf7.ebx, 8));
    set(VKL_CPU_LZCNT, bit(ext_ecx, 5));
    set(VKL_CPU_GFNI, bit(leaf7.ecx, 8));
    set(VKL_CPU_VAES, bit(leaf7.ecx, 9));
    set(VKL_CPU_VPCLMULQDQ, bit(leaf7.ecx, 10));

    set(VKL_CPU_AVX512F, avx512_state && bit(leaf7.ebx, 16));
    // Also taken when the processor has AVX-512 but the OS does not save its registers, as
    // `avx512_state` is part of the AVX512F byte.
    if (!vkl__cpu_have[VKL_CPU_AVX512F]) {
        return;  // every other AVX-512 feature stays 0
    }
    // Subleaf 1 is needed for AVX512BF16 alone, so it is read only once AVX512F is known.
    const std::uint32_t leaf7_1_eax = regs.cpuid(7, 1).eax;
    set(VKL_CPU_AVX512CD, bit(leaf7.ebx, 28));
    set(VKL_CPU_AVX512ER, bit(leaf7.ebx, 27));
    set(VKL_CPU_AVX512PF, bit(leaf7.ebx, 26));
    set(VKL_CPU_AVX5124FMAPS, bit(leaf7.edx, 3));
    set(VKL_CPU_AVX5124VNNIW, bit(leaf7.edx, 2));
    set(VKL_CPU_AVX512VPOPCNTDQ, bit(leaf7.ecx, 14));
    set(VKL_CPU_AVX512BW, bit(leaf7.ebx, 30));
    set(VKL_CPU_AVX512DQ, bit(leaf7.ebx, 17));
    set(VKL_CPU_AVX512VL, bit(leaf7.ebx, 31));
    set(VKL_CPU_AVX512IFMA, bit(leaf7.ebx, 21));
    set(VKL_CPU_AVX512VBMI, bit(leaf7.ecx, 1));
    set(VKL_CPU_AVX512VNNI, bit(leaf7.ecx, 11));
    set(VKL_CPU_AVX512VBMI2, bit(leaf7.ecx, 6));
    set(VKL_CPU_AVX512BITALG, bit(leaf7.ecx, 12));
    set(VKL_CPU_AVX512FP16, bit(leaf7.edx, 23));
    set(VKL_CPU_AVX512BF16, bit(leaf7_1_eax, 5));
}

// Order matters: each group may name groups set before it.
void compute_groups(void) {
    set(VKL_CPU_X86_V2,
        all_of({VKL_CPU_SSE, VKL_CPU_SSE2, VKL_CPU_SSE3, VKL_CPU_SSSE3, VKL_CPU_SSE41,
                VKL_CPU_SSE42, VKL_CPU_POPCNT, VKL_CPU_CX16, VKL_CPU_LAHF}));
    set(VKL_CPU_X86_V3,
        all_of({VKL_CPU_X86_V2, VKL_CPU_AVX, VKL_CPU_AVX2, VKL_CPU_F16C, VKL_CPU_FMA3,
                VKL_CPU_MOVBE, VKL_CPU_LZCNT, VKL_CPU_BMI, VKL_CPU_BMI2}));
    set(VKL_CPU_AVX512_SKX, all_of({VKL_CPU_X86_V3, VKL_CPU_AVX512F, VKL_CPU_AVX512CD,
                                    VKL_CPU_AVX512BW, VKL_CPU_AVX512DQ, VKL_CPU_AVX512VL}));
    set(VKL_CPU_AVX512_CLX, all_of({VKL_CPU_AVX512_SKX, VKL_CPU_AVX512VNNI}));
    set(VKL_CPU_AVX512_CNL, all_of({VKL_CPU_AVX512_SKX, VKL_CPU_AVX512IFMA, VKL_CPU_AVX512VBMI}));
    set(VKL_CPU_AVX512_ICL,
        all_of({VKL_CPU_AVX512_CLX, VKL_CPU_AVX512_CNL, VKL_CPU_AVX512VBMI2, VKL_CPU_AVX512BITALG,
                VKL_CPU_AVX512VPOPCNTDQ, VKL_CPU_GFNI, VKL_CPU_VAES, VKL_CPU_VPCLMULQDQ}));
    set(VKL_CPU_AVX512_SPR, all_of({VKL_CPU_AVX512_ICL, VKL_CPU_AVX512FP16, VKL_CPU_AVX512BF16}));
    set(VKL_CPU_AVX512_KNL,
        all_of({VKL_CPU_AVX512F, VKL_CPU_AVX512CD, VKL_CPU_AVX512ER, VKL_CPU_AVX512PF}));
    set(VKL_CPU_AVX512_KNM, all_of({VKL_CPU_AVX512_KNL, VKL_CPU_AVX5124FMAPS, VKL_CPU_AVX5124VNNIW,
                                    VKL_CPU_AVX512VPOPCNTDQ}));
}

// A variable set to the empty string counts as unset, so it neither conflicts with the other
// variable nor reaches the parser.
bool env_is_set(const char *value) { return value != nullptr && value[0] != '\0'; }

// With neither variable set the table is left as detected. `warn` only picks between the two forms
// of the parser; any negative result becomes -1.
int apply_environment(bool warn) {
    const char *enable = std::getenv(enable_env);
    const char *disable = std::getenv(disable_env);
    if (env_is_set(enable) && env_is_set(disable)) {
        PyErr_SetString(PyExc_ImportError,
                        "Both VKL_DISABLE_CPU_FEATURES and VKL_ENABLE_CPU_FEATURES "
                        "environment variables cannot be set simultaneously.");
        return -1;
    }
    if (env_is_set(enable)) {
        return (warn ? vkl__cpu_check_env(0, enable) : vkl__cpu_check_env_quiet(0, enable)) < 0 ? -1
                                                                                                : 0;
    }
    if (env_is_set(disable)) {
        return (warn ? vkl__cpu_check_env(1, disable) : vkl__cpu_check_env_quiet(1, disable)) < 0
                   ? -1
                   : 0;
    }
    return 0;
}

}  // namespace

int vkl__cpu_init_from(const VklCpuRegisterSource &regs, bool warn) {
    // Lets a repeated init, such as a test with another register source, start without bytes from
    // the previous one.
    std::memset(vkl__cpu_have, 0, sizeof vkl__cpu_have);

    // EAX of leaf 0 is the highest standard leaf, so at 0 there is no leaf 1 to read. X86_V2 is
    // set directly here, which bypasses the baseline check, and the X86_V3 and X86_V4 bytes stay
    // 0.
    if (regs.cpuid(0, 0).eax == 0) {
        // No standard leaves beyond 0: assume the x86-64 minimum and our baseline.
        for (int id : {VKL_CPU_MMX, VKL_CPU_SSE, VKL_CPU_SSE2, VKL_CPU_SSE3, VKL_CPU_X86_V2}) {
            vkl__cpu_have[id] = 1;
        }
    } else {
        detect_single_features(regs);
        // Must follow detection. A processor lacking only MOVBE gets X86_V3 = 0, hence AVX512_SKX
        // and the groups built on it are 0 too, while AVX512_KNL does not depend on X86_V3.
        compute_groups();
        // One missing member of the X86_V2 group is enough to fail. The table is already filled by
        // then, but the environment has not been applied.
        if (!vkl__cpu_have[VKL_CPU_X86_V2]) {
            PyErr_Format(PyExc_RuntimeError,
                         "Vorkal was built with baseline optimizations: \n"
                         "(X86_V2) but your machine doesn't support:\n(%s).",
                         "X86_V2");
            return -1;
        }
    }
    return apply_environment(warn);
}

int vkl_cpu_init(void) { return vkl__cpu_init_from(vkl__cpu_hardware()); }

int vkl_cpu_init_quiet(void) { return vkl__cpu_init_from(vkl__cpu_hardware(), false); }

bool vkl_cpu_x86_v3_allowed(void) {
    if (!vkl__cpu_have[VKL_CPU_X86_V3]) {
        return false;
    }
    const char *disable = std::getenv(disable_env);
    // AVX2 and FMA3 are looked up by name because disabling them is not reflected in the X86_V3
    // byte tested above.
    return !(env_is_set(disable) &&
             (vkl__cpu_env_names(disable, "AVX2") || vkl__cpu_env_names(disable, "FMA3")));
}

bool vkl_cpu_x86_v4_allowed(void) {
    if (!vkl__cpu_have[VKL_CPU_X86_V4]) {
        return false;
    }
    const char *disable = std::getenv(disable_env);
    if (!env_is_set(disable)) {
        return true;
    }
    // X86_V4 itself is not listed, since switching it off already shows in its table byte. One
    // match is enough to refuse.
    for (const char *name :
         {"X86_V3", "AVX2", "FMA3", "AVX512F", "AVX512CD", "AVX512BW", "AVX512DQ", "AVX512VL"}) {
        if (vkl__cpu_env_names(disable, name)) return false;
    }
    return true;
}

int vkl_cpu_have(int feature_id) {
    // The range test keeps the index inside the table; id 0, VKL_CPU_NONE, is reported as absent.
    if (feature_id < 1 || feature_id > VKL_CPU_MAX) {
        return 0;
    }
    return vkl__cpu_have[feature_id];
}
