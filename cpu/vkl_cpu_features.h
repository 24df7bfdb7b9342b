// cpu/vkl_cpu_features.h: run-time x86-64 feature detection, linked into each module that dispatches.
//
// vkl_cpu_init() fills the byte table vkl__cpu_have once, while the module
// loads; afterwards vkl_cpu_have() is a range test and one byte load, safe on
// any thread because nothing writes the table again.
#ifndef VKL_CPU_FEATURES_H
#define VKL_CPU_FEATURES_H

#include <Python.h>

// Feature ids: indices into vkl__cpu_have.  Groups (101..109) are computed
// from the single features; AVX512_SKX and the dispatch target X86_V4 share 103.
enum VklCpuFeature : int {
    VKL_CPU_NONE = 0,
    VKL_CPU_MMX = 1,
    VKL_CPU_SSE = 2,
    VKL_CPU_SSE2 = 3,
    VKL_CPU_SSE3 = 4,
    VKL_CPU_SSSE3 = 5,
    VKL_CPU_SSE41 = 6,
    VKL_CPU_POPCNT = 7,
    VKL_CPU_SSE42 = 8,
    VKL_CPU_AVX = 9,
    VKL_CPU_F16C = 10,
    VKL_CPU_XOP = 11,
    VKL_CPU_FMA4 = 12,
    VKL_CPU_FMA3 = 13,
    VKL_CPU_AVX2 = 14,
    VKL_CPU_LAHF = 15,
    VKL_CPU_CX16 = 16,
    VKL_CPU_MOVBE = 17,
    VKL_CPU_BMI = 18,
    VKL_CPU_BMI2 = 19,
    VKL_CPU_LZCNT = 20,
    VKL_CPU_GFNI = 21,
    VKL_CPU_VAES = 22,
    VKL_CPU_VPCLMULQDQ = 23,
    VKL_CPU_AVX512F = 30,
    VKL_CPU_AVX512CD = 31,
    VKL_CPU_AVX512ER = 32,
    VKL_CPU_AVX512PF = 33,
    VKL_CPU_AVX5124FMAPS = 34,
    VKL_CPU_AVX5124VNNIW = 35,
    VKL_CPU_AVX512VPOPCNTDQ = 36,
    VKL_CPU_AVX512BW = 37,
    VKL_CPU_AVX512DQ = 38,
    VKL_CPU_AVX512VL = 39,
    VKL_CPU_AVX512IFMA = 40,
    VKL_CPU_AVX512VBMI = 41,
    VKL_CPU_AVX512VNNI = 42,
    VKL_CPU_AVX512VBMI2 = 43,
    VKL_CPU_AVX512BITALG = 44,
    VKL_CPU_AVX512FP16 = 45,
    VKL_CPU_AVX512BF16 = 46,
    VKL_CPU_AVX512_KNL = 101,
    VKL_CPU_AVX512_KNM = 102,
    VKL_CPU_AVX512_SKX = 103,
    VKL_CPU_X86_V4 = 103,
    VKL_CPU_AVX512_CLX = 104,
    VKL_CPU_AVX512_CNL = 105,
    VKL_CPU_AVX512_ICL = 106,
    VKL_CPU_AVX512_SPR = 107,
    VKL_CPU_X86_V2 = 108,
    VKL_CPU_X86_V3 = 109,
    // Other processor families: named in the report, never set on x86-64.
    VKL_CPU_VSX = 200,
    VKL_CPU_VSX2 = 201,
    VKL_CPU_VSX3 = 202,
    VKL_CPU_VSX4 = 203,
    VKL_CPU_NEON = 300,
    VKL_CPU_NEON_FP16 = 301,
    VKL_CPU_NEON_VFPV4 = 302,
    VKL_CPU_ASIMD = 303,
    VKL_CPU_FPHP = 304,
    VKL_CPU_ASIMDHP = 305,
    VKL_CPU_ASIMDDP = 306,
    VKL_CPU_ASIMDFHM = 307,
    VKL_CPU_SVE = 308,
    VKL_CPU_VX = 350,
    VKL_CPU_VXE = 351,
    VKL_CPU_VXE2 = 352,
    VKL_CPU_RVV = 400,
    VKL_CPU_LSX = 500,
    VKL_CPU_MAX = 500,
};

// One byte per id, 0 or 1 once vkl_cpu_init has returned.
extern unsigned char vkl__cpu_have[VKL_CPU_MAX + 1];

// Probes the processor, checks the X86_V2 baseline and applies the
// environment control.  0, or -1 with an exception set.
int vkl_cpu_init(void);

// vkl_cpu_init without the ImportWarning about names that are no dispatch
// target: the probe module issues it, and a process should see it once
// however many modules read the environment.  Errors are still raised.
int vkl_cpu_init_quiet(void);

// After either init: whether code built for X86_V3 may run.  The processor
// has the group, the environment left it on, and VKL_DISABLE_CPU_FEATURES
// names neither AVX2 nor FMA3 (what such code is built for, though not
// dispatch targets themselves).
bool vkl_cpu_x86_v3_allowed(void);

// After either init: whether code built for X86_V4 (x86-64-v4: AVX-512 F,
// CD, BW, DQ, VL) may run.  The processor and the operating system (opmask
// and ZMM state) give the group, the environment left X86_V4 on, and
// VKL_DISABLE_CPU_FEATURES names neither X86_V3 nor any feature such code
// is built for (AVX2, FMA3, AVX512F, AVX512CD, AVX512BW, AVX512DQ, AVX512VL).
bool vkl_cpu_x86_v4_allowed(void);

// Which build of its code a module runs, kept per interpreter for the
// reports: records {module: build} (0, or -1 with an exception set), and
// returns a new dict of every record.
int vkl_cpu_record_build(const char *module, const char *build);
PyObject *vkl_cpu_recorded_builds(void);

// Table byte of `feature_id`; 0 outside 1..500.
int vkl_cpu_have(int feature_id);

// Applies one environment value to the dispatch targets: mode 0 keeps only
// the named ones, mode 1 switches the named ones off.  0, or -1 with an
// exception set.
// The _quiet form leaves out the ImportWarning.
int vkl__cpu_check_env(int disable, const char *env);
int vkl__cpu_check_env_quiet(int disable, const char *env);

// Whether the environment value `env` lists `name` as one of its words.
bool vkl__cpu_env_names(const char *env, const char *name);

// Reports: a new dict {name: bool} over every known name, and new lists of
// the baseline and of the dispatch targets.  Null with an exception set.
PyObject *vkl_cpu_features_dict(void);
PyObject *vkl_cpu_baseline_list(void);
PyObject *vkl_cpu_dispatch_list(void);

#endif  // VKL_CPU_FEATURES_H
