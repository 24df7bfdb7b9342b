// tests/linalg/test_python_xerbla.cpp: name and message handling of the LAPACK error hook.
#include <Python.h>
#include <gtest/gtest.h>

#include <climits>
#include <string>
#include <vector>

#include "python_xerbla.h"

namespace {

class EmbeddedPython : public ::testing::Environment {
public:
    void SetUp() override {
        PyConfig config;
        PyConfig_InitIsolatedConfig(&config);
        const PyStatus status = Py_InitializeFromConfig(&config);
        PyConfig_Clear(&config);
        ASSERT_FALSE(PyStatus_Exception(status)) << (status.err_msg ? status.err_msg : "");
    }
    void TearDown() override { Py_FinalizeEx(); }
};

const auto *const embedded_python = ::testing::AddGlobalTestEnvironment(new EmbeddedPython);

// Takes the pending exception; its message if it is exactly ValueError.
std::string take_value_error() {
    PyObject *raised = PyErr_GetRaisedException();
    if (raised == nullptr) {
        return "<no exception>";
    }
    std::string text = "<not ValueError>";
    if (Py_IS_TYPE(raised, reinterpret_cast<PyTypeObject *>(PyExc_ValueError))) {
        PyObject *str = PyObject_Str(raised);
        if (str != nullptr) {
            text = PyUnicode_AsUTF8(str);
            Py_DECREF(str);
        }
    }
    Py_DECREF(raised);
    return text;
}

// Reports `field` (exactly these bytes, no terminator added) with the lock held.
std::string report(const std::string &field, int position) {
    const std::vector<char> name(field.begin(), field.end());
    xerbla_(name.data(), &position);
    return take_value_error();
}

std::string message(const std::string &name, const std::string &position) {
    return "On entry to " + name + " parameter number " + position + " had an illegal value";
}

struct NameCase {
    std::string field;  // the bytes LAPACK passes
    std::string printed;
};

class XerblaName : public ::testing::TestWithParam<NameCase> {};

TEST_P(XerblaName, PrintsAtMostSixCharactersWithoutTrailingBlanks) {
    EXPECT_EQ(report(GetParam().field, 3), message(GetParam().printed, "3"));
}

using namespace std::string_literals;

INSTANTIATE_TEST_SUITE_P(
    Fields, XerblaName,
    ::testing::Values(NameCase{"DGEQRF", "DGEQRF"},        // exactly six, unterminated
                      NameCase{"ZUNGQRXYZ", "ZUNGQR"},     // longer field is cut
                      NameCase{"DGELSD      ", "DGELSD"},  // blank padding beyond six
                      NameCase{"ZUN   QR", "ZUN"},         // cut that ends in blanks
                      NameCase{"AB  \0"s, "AB"},           // two letters, two blanks
                      NameCase{"A B   Q", "A B"},          // inner blanks stay
                      NameCase{"AB\0CDEFG"s, "AB"},        // NUL before the sixth
                      NameCase{"      ", ""},              // blanks only
                      NameCase{"\0"s, ""}));               // empty name

TEST(Xerbla, EmptyNameLeavesTwoBlanks) {
    EXPECT_EQ(report("\0"s, 7), "On entry to  parameter number 7 had an illegal value");
}

TEST(Xerbla, LongestMessageIsCutToSixtySevenCharacters) {
    const std::string full = message("DGEQRF", std::to_string(INT_MIN));
    ASSERT_EQ(full.size(), 68u);
    EXPECT_EQ(report("DGEQRF", INT_MIN), full.substr(0, 67));
    EXPECT_EQ(report("ZGELSD", INT_MAX), message("ZGELSD", std::to_string(INT_MAX)));
}

TEST(Xerbla, ReturnsZeroAndReplacesPendingException) {
    PyErr_SetString(PyExc_RuntimeError, "earlier");
    const int position = -1;
    EXPECT_EQ(xerbla_("test", &position), 0);
    EXPECT_EQ(take_value_error(), message("test", "-1"));
}

TEST(Xerbla, TakesTheLockWhenTheCallerReleasedIt) {
    const int position = 12;
    PyThreadState *saved = PyEval_SaveThread();
    const int result = xerbla_("DGELSD", &position);
    PyEval_RestoreThread(saved);
    EXPECT_EQ(result, 0);
    EXPECT_EQ(take_value_error(), message("DGELSD", "12"));
}

}  // namespace
