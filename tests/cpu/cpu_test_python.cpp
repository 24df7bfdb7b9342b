// tests/cpu/cpu_test_python.cpp: an embedded interpreter for the CPU-feature tests.
//
// The component raises Python exceptions and warnings, so every test runs
// with an initialised interpreter holding the GIL.
#include <Python.h>
#include <gtest/gtest.h>

namespace {

class EmbeddedPython : public ::testing::Environment {
public:
    void SetUp() override {
        if (!Py_IsInitialized()) {
            Py_InitializeEx(0);
        }
    }
    void TearDown() override {
        if (Py_IsInitialized()) {
            Py_FinalizeEx();
        }
    }
};

[[maybe_unused]] ::testing::Environment *const embedded_python =
    ::testing::AddGlobalTestEnvironment(new EmbeddedPython);

}  // namespace
