// tests/fft/test_loop_bridge.cpp: the exception bridge inside an embedded
// interpreter: which Python error each exception becomes, and that the
// interpreter lock is taken only to report one, from any thread.
#include "vkl_loop_bridge.h"
#include "spectra_loops.h"

#include "spectra_test_util.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace vkl_spectra::baseline;
using spectra_test::call;
using spectra_test::Layout;

// Loops that fail the way the FFT loops can.
void throws_bad_alloc(char **, const vkl_intp *, const vkl_intp *, void *) {
    throw std::bad_alloc();
}
void throws_bad_array_new_length(char **, const vkl_intp *, const vkl_intp *, void *) {
    throw std::bad_array_new_length();
}
void throws_runtime_error(char **, const vkl_intp *, const vkl_intp *, void *) {
    throw std::runtime_error("stride mismatch");
}
void throws_invalid_argument(char **, const vkl_intp *, const vkl_intp *, void *) {
    throw std::invalid_argument("bad axis number");
}
void throws_length_error(char **, const vkl_intp *, const vkl_intp *, void *) {
    throw std::length_error("vector::reserve");
}
void throws_overflow_error(char **, const vkl_intp *, const vkl_intp *, void *) {
    throw std::overflow_error("row count overflows");
}
void throws_non_standard(char **, const vkl_intp *, const vkl_intp *, void *) { throw 42; }
int calls = 0;
void succeeds(char **, const vkl_intp *, const vkl_intp *, void *) { ++calls; }

// The embedded interpreter, held by the test thread between tests.
class Interpreter : public ::testing::Environment {
public:
    void SetUp() override { Py_InitializeEx(0); }
    void TearDown() override { Py_FinalizeEx(); }
};
const auto *const interpreter = ::testing::AddGlobalTestEnvironment(new Interpreter);

// The pending error as "Type: message", cleared; "" when none is pending.
std::string take_error() {
    PyObject *exc = PyErr_GetRaisedException();
    if (exc == nullptr) return "";
    PyObject *text = PyObject_Str(exc);
    std::string out =
        std::string(Py_TYPE(exc)->tp_name) + ": " + (text ? PyUnicode_AsUTF8(text) : "?");
    Py_XDECREF(text);
    Py_DECREF(exc);
    return out;
}

// Runs the loop the way the host does: with the interpreter lock released on
// a thread that has an interpreter state.
std::string run_released(HostLoopFn loop, const Layout &l = {}, const void *data = nullptr,
                         const void *ip = nullptr, const void *fp = nullptr, void *op = nullptr) {
    PyThreadState *saved = PyEval_SaveThread();
    call(loop, ip, fp, op, l, data);
    PyEval_RestoreThread(saved);
    return take_error();
}

TEST(LoopBridge, MapsEachExceptionToItsPythonError) {
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_bad_alloc>), "MemoryError: ");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_bad_array_new_length>), "MemoryError: ");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_runtime_error>),
              "RuntimeError: stride mismatch");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_invalid_argument>),
              "ValueError: bad axis number");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_length_error>),
              "ValueError: vector::reserve");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_overflow_error>),
              "OverflowError: row count overflows");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<throws_non_standard>),
              "RuntimeError: unexpected C++ exception");
}

TEST(LoopBridge, ReportsAlsoWhenTheCallerHoldsTheLock) {
    call(wrap_legacy_cpp_ufunc<throws_runtime_error>, nullptr, nullptr, nullptr, {});
    EXPECT_EQ(take_error(), "RuntimeError: stride mismatch");
}

TEST(LoopBridge, RealLoopFailuresArrive) {
    const bool forward = true;
    const double f = 1;
    constexpr vkl_intp E = sizeof(std::complex<double>);
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<fft_loop<double>>, {1, 0, 0, 0, 0, 0, E, E},
                           &forward, nullptr, &f),
              "RuntimeError: zero-length FFT requested");
    // A plan far beyond the address space: its allocation fails.
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<fft_loop<double>>,
                           {1, 0, vkl_intp(1) << 50, 0, 0, 0, E, E}, &forward, nullptr, &f),
              "MemoryError: ");
    EXPECT_EQ(run_released(wrap_legacy_cpp_ufunc<rfft_n_odd_loop<float>>, {1, 4, 0, 0, 0, 0, 4, 8},
                           nullptr, nullptr, &f),
              "RuntimeError: rfft output row is empty: at least one element is needed");
}

// A loop that succeeds must not wait for the interpreter lock: run it on a
// thread without an interpreter state while this thread keeps the lock.
TEST(LoopBridge, SuccessTakesNoLock) {
    calls = 0;
    auto done = std::async(std::launch::async, [] {
        call(wrap_legacy_cpp_ufunc<succeeds>, nullptr, nullptr, nullptr, {});
    });
    ASSERT_EQ(done.wait_for(std::chrono::seconds(10)), std::future_status::ready)
        << "a successful loop waited for the interpreter lock";
    EXPECT_EQ(calls, 1);
    EXPECT_FALSE(PyErr_Occurred());
}

// The error of a loop on another thread, called there without the lock,
// reaches that thread's interpreter state; nobody deadlocks.
TEST(LoopBridge, ErrorFromAnotherThreadWithoutTheLockArrives) {
    std::string seen;
    PyThreadState *main_state = PyEval_SaveThread();
    std::thread worker([&seen] {
        const PyGILState_STATE state = PyGILState_Ensure();
        seen = run_released(wrap_legacy_cpp_ufunc<throws_runtime_error>);
        PyGILState_Release(state);
    });
    auto joined = std::async(std::launch::async, [&worker] { worker.join(); });
    const bool finished = joined.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    PyEval_RestoreThread(main_state);
    ASSERT_TRUE(finished) << "the bridge deadlocked";
    EXPECT_EQ(seen, "RuntimeError: stride mismatch");
    EXPECT_FALSE(PyErr_Occurred());
}

}  // namespace
