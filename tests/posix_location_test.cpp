// Where code.c goes on POSIX for a program started by name with PATH unset.
#include "support/cannot_run_here.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>
#include <vector>

namespace {

class WithoutPath : public InTemporaryFolder {};

// execvp then searches the system's own folders (/bin:/usr/bin), so the
// link goes into a folder mounted over /usr/bin in a mount namespace of the
// test's own, with a copy of env to start the program by name from there.
TEST_F(WithoutPath, LinkFoundInTheSystemsFoldersGetsCodeBesideIt) {
    if (geteuid() != 0) {
        CANNOT_RUN_HERE("root, to mount a folder over /usr/bin in a namespace of its own");
    }
    const std::filesystem::path links = folder / "links";
    const std::filesystem::path real = folder / "real";
    std::filesystem::create_directories(links);
    std::filesystem::create_directories(real);
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, real / "bmp2planes");
    std::filesystem::copy_file("/usr/bin/env", links / "env");
    std::filesystem::create_symlink(real / "bmp2planes", links / "bmp2planes");
    write_file(folder / "x.bmp", one_row_bitmap());

    const RunResult result =
        run_program("/usr/bin/unshare",
                    {"unshare", "-m", "/bin/sh", "-c",
                     "mount --bind \"$0\" /usr/bin && exec /usr/bin/env -u PATH bmp2planes x.bmp",
                     utf8_path(links)},
                    utf8_path(folder));
    if (result.status != 0 && result.output.find("unshare") != std::string::npos) {
        CANNOT_RUN_HERE("a mount namespace: " + result.output);
    }
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(links / "code.c"), one_row_code("x"));
    EXPECT_EQ(folder_entries(real), (std::vector<std::string>{"bmp2planes"}));
}

} // namespace
