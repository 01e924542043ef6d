// Test helper: turns the engine's fatal errors into exceptions, so a test can
// check the code and message of a fatal path and carry on.
#ifndef OMBREL_TESTS_FATAL_TRAP_H
#define OMBREL_TESTS_FATAL_TRAP_H

#include <gtest/gtest.h>

#include <stdexcept>

#include "bklog.h"

struct FatalError : std::runtime_error {
    int code;
    FatalError(int c, const char* message) : std::runtime_error(message), code(c) {}
};

[[noreturn]] inline void throwFatalError(int code, const char* message) {
    throw FatalError(code, message);
}

// Fixture installing the throwing handler for the test's duration. Only for
// paths that do not raise inside a destructor.
class FatalErrorsThrow : public ::testing::Test {
protected:
    void SetUp() override {
        saved = bkFatalErrorHandler;
        bkFatalErrorHandler = throwFatalError;
    }
    void TearDown() override { bkFatalErrorHandler = saved; }
    BkFatalErrorHandlerFunc saved = nullptr;
};

#endif
