// cpu/vkl_cpu_env.cpp: narrows the dispatch targets from VKL_ENABLE/DISABLE_CPU_FEATURES.
#include "vkl_cpu_features.h"

#include <cstring>

namespace {

// The longest accepted value is therefore 1023 characters.
constexpr std::size_t env_limit = 1024;  // bytes, terminating NUL included
// strtok_r treats a run of these as one break, so "X86_V3, X86_V4" yields two names and no empty
// one.
constexpr const char *separators = ", \t\v\r\n\f";

// Action word, variable name and message head, each for mode 0 then mode 1.
const char *const mode_texts[6] = {
    "enable",
    "disable",
    "VKL_ENABLE_CPU_FEATURES",
    "VKL_DISABLE_CPU_FEATURES",
    "During parsing environment variable: 'VKL_ENABLE_CPU_FEATURES':\n",
    "During parsing environment variable: 'VKL_DISABLE_CPU_FEATURES':\n",
};

struct DispatchTarget {
    const char *name;
    int id;
};

// The only names a setting can switch. The warning text in check_env spells out the same list by
// hand, so change both together.
const DispatchTarget dispatch_targets[] = {
    {"X86_V3", VKL_CPU_X86_V3},
    {"X86_V4", VKL_CPU_X86_V4},
    {"AVX512_ICL", VKL_CPU_AVX512_ICL},
    {"AVX512_SPR", VKL_CPU_AVX512_SPR},
};

// A blank-separated list of names in a fixed buffer.  The value it is cut
// from has fewer than env_limit characters, so the bound only guards a
// mistake, never real input.
class NameList {
public:
    void append(const char *name) {
        const std::size_t len = std::strlen(name);
        const std::size_t gap = used_ ? 1 : 0;
        // Using >= keeps one byte free for the terminating NUL. A name that does not fit is left
        // out whole, never cut.
        if (used_ + gap + len >= sizeof text_) {
            return;
        }
        if (gap) {
            text_[used_++] = ' ';
        }
        std::memcpy(text_ + used_, name, len);
        used_ += len;
        text_[used_] = '\0';
    }
    bool empty() const { return used_ == 0; }
    const char *c_str() const { return text_; }

private:
    char text_[env_limit] = {};
    std::size_t used_ = 0;
};

// Exact, case-sensitive match; null when the name is not a dispatch target.
const DispatchTarget *find_target(const char *name) {
    for (const DispatchTarget &t : dispatch_targets) {
        if (std::strcmp(t.name, name) == 0) {
            return &t;
        }
    }
    return nullptr;
}

}  // namespace

namespace {

// Edits the table entries of the targets named in env: disable clears them, enable keeps only
// them. Groups are not recomputed, so disabling X86_V3 leaves the AVX512_ICL entry as it was.
// Returns 0, or -1 with a Python exception set; the table may already have been changed by then.
int check_env(int disable, const char *env, bool warn) {
    const int mode = disable ? 1 : 0;
    const char *action = mode_texts[mode];
    const char *var_name = mode_texts[mode + 2];
    const char *head = mode_texts[mode + 4];

    const std::size_t var_len = std::strlen(env) + 1;
    if (var_len > env_limit) {
        PyErr_Format(PyExc_RuntimeError,
                     "Length of environment variable '%s' is %zu, only %zu accepted", var_name,
                     var_len, env_limit);
        return -1;
    }

    // strtok_r writes NULs into its input, and the string from getenv must not be modified. The
    // length check above ensures that the copy fits.
    char work[env_limit];
    std::memcpy(work, env, var_len);
    NameList not_dispatched;
    NameList not_supported;

    char *save = nullptr;
    for (char *tok = strtok_r(work, separators, &save); tok != nullptr;
         tok = strtok_r(nullptr, separators, &save)) {
        // The baseline is always compiled in, so enabling it is a no-op and disabling it is an
        // error.
        if (std::strcmp(tok, "X86_V2") == 0) {
            if (!mode) {
                continue;
            }
            PyErr_Format(PyExc_RuntimeError,
                         "%sYou cannot disable CPU feature '%s', since it is part of "
                         "the baseline optimizations:\n(X86_V2).",
                         head, tok);
            return -1;
        }
        const DispatchTarget *target = find_target(tok);
        if (target == nullptr) {
            not_dispatched.append(tok);
        } else if (vkl__cpu_have[target->id]) {
            // The 2 separates a named target from one that was merely detected. A repeated name
            // just stores 2 again.
            vkl__cpu_have[target->id] = mode ? 0 : 2;
        } else {
            not_supported.append(tok);
        }
    }

    if (!mode) {
        // Named targets were marked 2: they end at 1, every other one at 0.
        for (const DispatchTarget &t : dispatch_targets) {
            // The test stops an unsigned 0 from wrapping to 255. With X86_V3 and X86_V4 both
            // detected and only X86_V3 enabled, X86_V3 goes 1, 2, 1 and X86_V4 goes 1, 0.
            if (vkl__cpu_have[t.id]) {
                --vkl__cpu_have[t.id];
            }
        }
    }

    // PyErr_WarnFormat returns a negative value when the warning filters turn the warning into an
    // exception, which must then be passed on.
    if (warn && !not_dispatched.empty() &&
        PyErr_WarnFormat(PyExc_ImportWarning, 1,
                         "%sYou cannot %s CPU features (%s), since they are not part "
                         "of the dispatched optimizations\n"
                         "(X86_V3 X86_V4 AVX512_ICL AVX512_SPR).",
                         head, action, not_dispatched.c_str()) < 0) {
        return -1;
    }

    // Only enabling can fail this way; disabling a target the machine lacks changes nothing and is
    // accepted silently.
    if (!mode && !not_supported.empty()) {
        PyErr_Format(PyExc_RuntimeError,
                     "%sYou cannot %s CPU features (%s), since they are not supported "
                     "by your machine.",
                     head, "enable", not_supported.c_str());
        return -1;
    }
    return 0;
}

}  // namespace

int vkl__cpu_check_env(int disable, const char *env) { return check_env(disable, env, true); }

int vkl__cpu_check_env_quiet(int disable, const char *env) {
    return check_env(disable, env, false);
}

// Tells whether name is one of the separated words in env. Whole words are compared, so "AVX2" is
// not found in "AVX512_ICL" or "AVX2X". The table is neither read nor changed.
bool vkl__cpu_env_names(const char *env, const char *name) {
    // Values too long for check_env never get this far.
    char work[env_limit];
    const std::size_t len = std::strlen(env);
    if (len >= env_limit) {
        return false;
    }
    std::memcpy(work, env, len + 1);
    char *save = nullptr;
    for (char *tok = strtok_r(work, separators, &save); tok != nullptr;
         tok = strtok_r(nullptr, separators, &save)) {
        if (std::strcmp(tok, name) == 0) {
            return true;
        }
    }
    return false;
}
