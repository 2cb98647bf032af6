// The one rule for a test that this machine cannot run, for want of a tool
// or a right, as the C++ tests follow it (cannot_run_here.sh is the scripts'):
// outside CI it is skipped, and in CI, where every test must run, it fails.
// Whether this is CI, the build tree's configuration says (BMP2PLANES_CI,
// from cmake/ci.cmake).
#pragma once

#include <gtest/gtest.h>

inline bool every_test_must_run() {
    return BMP2PLANES_CI != 0;
}

// Ends the test, or its SetUp, with `reason`. A macro, as GTEST_SKIP is:
// both return from the function they are written in.
#define CANNOT_RUN_HERE(reason)                                                                    \
    if (every_test_must_run()) {                                                                   \
        GTEST_FAIL() << "CI needs " << reason;                                                     \
    } else                                                                                         \
        GTEST_SKIP() << "needs " << reason
