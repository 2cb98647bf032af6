// The one rule for a test that this machine cannot run, for want of a tool
// or a right: outside CI it is skipped, and in CI (CI=true), where every test
// must run, it fails.
#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

inline bool every_test_must_run() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::string(ci) == "true";
}

// Ends the test, or its SetUp, with `reason`. A macro, as GTEST_SKIP is:
// both return from the function they are written in.
#define CANNOT_RUN_HERE(reason)                                                                    \
    if (every_test_must_run()) {                                                                   \
        GTEST_FAIL() << "CI needs " << reason;                                                     \
    } else                                                                                         \
        GTEST_SKIP() << "needs " << reason
