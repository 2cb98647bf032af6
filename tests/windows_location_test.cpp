// The Windows program's own path, as the platform layer asks the system for it.
#include "platform.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>

namespace {

std::string with_backslashes(std::string path) {
    std::replace(path.begin(), path.end(), '/', '\\');
    return path;
}

// Where the test program runs: where CMake built it, or the copy that
// tests/windows_deep_own_path.sh starts from a folder deeper than MAX_PATH,
// whose path it passes in BMP2PLANES_TESTS_COPY.
TEST(OwnPath, IsWhereTheProgramRuns) {
    const char* copy = std::getenv("BMP2PLANES_TESTS_COPY");
    const std::string expected = copy != nullptr ? copy : BMP2PLANES_TESTS_PROGRAM;
    EXPECT_EQ(with_backslashes(executable_path()), with_backslashes(expected));
}

} // namespace
