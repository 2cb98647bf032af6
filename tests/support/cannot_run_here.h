// The one rule for a test that this machine cannot run, for want of a tool
// or a right, as the C++ tests follow it (cannot_run_here.sh is the scripts'):
// outside CI it is skipped, and in CI, where every test must run, it fails.
// CI is on when CI is set to anything but "", "0" or "false", as
// CMakeLists.txt reads it too.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string>

inline bool every_test_must_run() {
    const char* value = std::getenv("CI");
    std::string ci = value == nullptr ? "" : value;
    std::transform(ci.begin(), ci.end(), ci.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return !ci.empty() && ci != "0" && ci != "false";
}

// Ends the test, or its SetUp, with `reason`. A macro, as GTEST_SKIP is:
// both return from the function they are written in.
#define CANNOT_RUN_HERE(reason)                                                                    \
    if (every_test_must_run()) {                                                                   \
        GTEST_FAIL() << "CI needs " << reason;                                                     \
    } else                                                                                         \
        GTEST_SKIP() << "needs " << reason
