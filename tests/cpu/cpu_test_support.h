// tests/cpu/cpu_test_support.h: fake register sources and Python helpers for the CPU-feature tests.
#ifndef VKL_CPU_TEST_SUPPORT_H
#define VKL_CPU_TEST_SUPPORT_H

#include "vkl_cpu_features.h"
#include "vkl_cpu_registers.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace cpu_test {

// Fakes the processor and wraps the Python and environment state that the CPU-feature tests depend
// on. A test builds or edits a fake register source, hands it to the init code, then reads the
// outcome from the global feature table and from the interpreter's pending exception. The warning
// helpers keep their Python objects as names in __main__, and the environment helper undoes its
// change when its scope ends. The Python helpers need an initialised interpreter with the GIL
// held.
enum Reg { EAX, EBX, ECX, EDX };

// A processor made of explicit CPUID leaves; unlisted leaves read as zeros.
class FakeCpu final : public VklCpuRegisterSource {
public:
    // Logs the query before answering it, so a test can check which leaves were read. The log is
    // not cleared between inits and keeps growing when one fake serves several.
    VklCpuidRegs cpuid(std::uint32_t leaf, std::uint32_t subleaf) const override {
        asked.emplace_back(leaf, subleaf);
        auto it = leaves_.find({leaf, subleaf});
        return it == leaves_.end() ? VklCpuidRegs{0, 0, 0, 0} : it->second;
    }

    // Counted so that a test can require zero calls where the OS has not enabled XSAVE.
    std::uint64_t xgetbv(std::uint32_t xcr) const override {
        ++xgetbv_calls;
        return xcr == 0 ? xcr0 : 0;
    }

    // Returns a reference into the map, creating the leaf on first use, so one call serves both
    // for writing a whole register and for changing a single bit.
    std::uint32_t &reg(std::uint32_t leaf, std::uint32_t subleaf, Reg r) {
        VklCpuidRegs &regs = leaves_[{leaf, subleaf}];
        switch (r) {
        case EAX:
            return regs.eax;
        case EBX:
            return regs.ebx;
        case ECX:
            return regs.ecx;
        default:
            return regs.edx;
        }
    }
    void set_bit(std::uint32_t leaf, std::uint32_t subleaf, Reg r, int bit) {
        reg(leaf, subleaf, r) |= (1u << bit);
    }
    void clear_bit(std::uint32_t leaf, std::uint32_t subleaf, Reg r, int bit) {
        // The unsigned 1u matters for bit 31, which the AVX512VL case clears.
        reg(leaf, subleaf, r) &= ~(1u << bit);
    }
    bool was_asked(std::uint32_t leaf, std::uint32_t subleaf) const {
        for (const auto &q : asked) {
            if (q.first == leaf && q.second == subleaf) {
                return true;
            }
        }
        return false;
    }

    std::uint64_t xcr0 = 0;
    mutable int xgetbv_calls = 0;
    // Mutable, like the call counter, because the register reads are const in the base class.
    mutable std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;

private:
    std::map<std::pair<std::uint32_t, std::uint32_t>, VklCpuidRegs> leaves_;
};

// Every CPUID bit set and all register state enabled by the OS.
inline FakeCpu everything() {
    FakeCpu cpu;
    // Leaf 0 EAX is the highest basic leaf, and 7 is the smallest value that still covers leaf 7.
    cpu.reg(0, 0, EAX) = 7;
    for (Reg r : {EAX, EBX, ECX, EDX}) {
        cpu.reg(1, 0, r) = 0xFFFFFFFFu;
        cpu.reg(7, 0, r) = 0xFFFFFFFFu;
        cpu.reg(7, 1, r) = 0xFFFFFFFFu;
        cpu.reg(0x80000001u, 0, r) = 0xFFFFFFFFu;
    }
    // 0xE7 sets bits 0 to 2 (x87, SSE, AVX) and bits 5 to 7 (the three AVX-512 parts).
    cpu.xcr0 = 0xE7;
    return cpu;
}

// Registers read from a 4th-generation server processor (in a VM).
inline FakeCpu recorded_server() {
    FakeCpu cpu;
    const struct {
        std::uint32_t leaf, sub, eax, ebx, ecx, edx;
    } rec[] = {
        {0, 0, 0x00000024, 0x756e6547, 0x6c65746e, 0x49656e69},
        {1, 0, 0x000a0671, 0x01020800, 0xfffa3203, 0x1f8bfbff},
        {7, 0, 0x00000002, 0xf1bf2ffb, 0x1a415f46, 0x23c14010},
        {7, 1, 0x00001c30, 0x00000000, 0x00000000, 0x00084000},
        {0x80000001u, 0, 0x00000000, 0x00000000, 0x00000121, 0x2c100800},
    };
    for (const auto &r : rec) {
        cpu.reg(r.leaf, r.sub, EAX) = r.eax;
        cpu.reg(r.leaf, r.sub, EBX) = r.ebx;
        cpu.reg(r.leaf, r.sub, ECX) = r.ecx;
        cpu.reg(r.leaf, r.sub, EDX) = r.edx;
    }
    // 0xE7 again, plus bits 17 and 18 for the AMX state, which the AVX checks have to tolerate.
    cpu.xcr0 = 0x600e7;
    return cpu;
}

// The ids whose table byte is nonzero.
inline std::vector<int> set_ids() {
    std::vector<int> ids;
    for (int id = 0; id <= VKL_CPU_MAX; ++id) {
        if (vkl__cpu_have[id]) {
            ids.push_back(id);
        }
    }
    return ids;
}

// Takes the pending exception: (type name, message); ("", "") when none.
inline std::pair<std::string, std::string> take_error() {
    // Takes ownership and clears the error indicator, so a second call returns the empty pair.
    PyObject *exc = PyErr_GetRaisedException();
    if (exc == nullptr) {
        return {"", ""};
    }
    std::pair<std::string, std::string> out{Py_TYPE(exc)->tp_name, ""};
    if (PyObject *s = PyObject_Str(exc)) {
        if (const char *text = PyUnicode_AsUTF8(s)) {
            out.second = text;
        }
        Py_DECREF(s);
    }
    Py_DECREF(exc);
    // Drops an error that turning the exception into text may itself have raised.
    PyErr_Clear();
    return out;
}

inline std::vector<std::string> string_items(PyObject *seq) {
    std::vector<std::string> out;
    for (Py_ssize_t i = 0; i < PySequence_Size(seq); ++i) {
        PyObject *item = PySequence_GetItem(seq, i);
        out.emplace_back(PyUnicode_AsUTF8(item));
        Py_DECREF(item);
    }
    return out;
}

// Runs Python code without disturbing a pending exception.
inline void run_python(const char *code) {
    // Python code must not start with an exception set, so it is put aside and handed back; null
    // works both ways. Names the code assigns land in __main__ and outlive the call.
    PyObject *pending = PyErr_GetRaisedException();
    PyRun_SimpleString(code);
    PyErr_SetRaisedException(pending);
}

// Records the warnings issued during its lifetime (all of them, always).
class WarningRecorder {
public:
    WarningRecorder() {
        // The filter changes after __enter__, so __exit__ undoes it too. 'always' lets through
        // repeats and ImportWarning, which the default filters hide. Use one recorder at a time,
        // since the names are shared.
        run_python(
            "import warnings\n"
            "_cpu_test_ctx = warnings.catch_warnings(record=True)\n"
            "_cpu_test_log = _cpu_test_ctx.__enter__()\n"
            "warnings.simplefilter('always')\n");
    }
    ~WarningRecorder() { run_python("_cpu_test_ctx.__exit__(None, None, None)\n"); }
    // A copy would run __exit__ a second time.
    WarningRecorder(const WarningRecorder &) = delete;
    WarningRecorder &operator=(const WarningRecorder &) = delete;

    // (category name, message) of every recorded warning.
    std::vector<std::pair<std::string, std::string>> messages() const {
        std::vector<std::pair<std::string, std::string>> out;
        PyObject *pending = PyErr_GetRaisedException();
        // The module and the list items are borrowed references; the attributes and the string are
        // new ones and must be released.
        PyObject *main = PyImport_AddModule("__main__");
        PyObject *log = PyObject_GetAttrString(main, "_cpu_test_log");
        for (Py_ssize_t i = 0; log != nullptr && i < PyList_Size(log); ++i) {
            PyObject *w = PyList_GetItem(log, i);
            PyObject *cat = PyObject_GetAttrString(w, "category");
            PyObject *msg = PyObject_GetAttrString(w, "message");
            PyObject *text = PyObject_Str(msg);
            out.emplace_back(reinterpret_cast<PyTypeObject *>(cat)->tp_name,
                             PyUnicode_AsUTF8(text));
            Py_DECREF(text);
            Py_DECREF(msg);
            Py_DECREF(cat);
        }
        Py_XDECREF(log);
        PyErr_SetRaisedException(pending);
        return out;
    }
};

// Sets (or unsets, with nullptr) an environment variable for one scope.
class ScopedEnv {
public:
    ScopedEnv(const char *name, const char *value) : name_(name) {
        if (const char *old = std::getenv(name)) {
            had_ = true;
            // Copied, because a later setenv may invalidate the pointer from getenv.
            old_ = old;
        }
        if (value) {
            setenv(name, value, 1);
        } else {
            unsetenv(name);
        }
    }
    ~ScopedEnv() {
        // had_ tells a variable that held an empty string from one that was not set, so either is
        // restored as it was.
        if (had_) {
            setenv(name_.c_str(), old_.c_str(), 1);
        } else {
            unsetenv(name_.c_str());
        }
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    std::string name_;
    std::string old_;
    bool had_ = false;
};

// Neither control variable set.
struct CleanEnv {
    ScopedEnv enable{"VKL_ENABLE_CPU_FEATURES", nullptr};
    ScopedEnv disable{"VKL_DISABLE_CPU_FEATURES", nullptr};
};

}  // namespace cpu_test

#endif  // VKL_CPU_TEST_SUPPORT_H
