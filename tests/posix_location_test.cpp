// Where code.c goes on POSIX: beside the program, however deep and however started.
// Started by name, through PATH, through a link, by exec -a with another copy
// earlier on PATH, from bash's table of programs (hash -p), and with /proc
// hidden in a mount namespace.
#include "code_file.h"
#include "support/cannot_run_here.h"
#include "support/emulation.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <unistd.h>
#include <vector>

// AddressSanitizer's runtime reads /proc as the program starts.
#if defined(__SANITIZE_ADDRESS__)
#define NEEDS_PROC 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NEEDS_PROC 1
#endif
#endif
#ifdef NEEDS_PROC
constexpr bool PROGRAM_NEEDS_PROC = true;
#else
constexpr bool PROGRAM_NEEDS_PROC = false;
#endif

namespace {

TEST(PosixPaths, BackslashIsPartOfAName) {
    EXPECT_EQ(symbol_stem("/art/odd\\name.bmp"), "odd\\name");
    EXPECT_EQ(output_path_for("/tools/sub\\bmp2planes"), "/tools/code.c");
}

class LongPaths : public InTemporaryFolder {
  protected:
    // A copy of the program, and x.bmp beside it, in folders whose path is
    // longer than a first guess of a path's length.
    std::string program_deep_in_folders() {
        deep = folder / std::string(200, 'd') / std::string(200, 'e');
        std::filesystem::create_directories(deep);
        const std::string program = utf8_path(deep / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
        write_file(deep / "x.bmp", one_row_bitmap());
        return program;
    }

    std::filesystem::path deep;
};

TEST_F(LongPaths, ProgramDeepInFoldersWritesBesideItself) {
    const std::string program = program_deep_in_folders();

    const RunResult result =
        run_program(program, {program, utf8_path(deep / "x.bmp")}, utf8_path(folder));
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(deep / "code.c"), one_row_code("x"));
}

// Started by a name that PATH does not find, the program asks the system
// for its path, which is longer than a first guess of its length.
TEST_F(LongPaths, ProgramDeepInFoldersStartedByAnUnknownName) {
    const std::string program = program_deep_in_folders();

    const RunResult result =
        run_program("/bin/bash", {"bash", "-c", "exec -a no-such-program \"$0\" x.bmp", program},
                    utf8_path(deep));
    EXPECT_FALSE(result.timed_out);
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(deep / "code.c"), one_row_code("x"));
}

// A shell starts the program by name, as PATH or its own table of programs
// finds it, or by its full path under some other name (exec -a).
struct NameCase {
    const char* name;
    const char* script; // run by bash in start_in, with $0 the test's folder
    bool without_proc;
    const char* start_in;
    const char* written_in; // nullptr: nothing may be written anywhere
};

std::vector<NameCase> name_cases() {
    std::vector<NameCase> cases = {
        // A link keeps its own folder, although the system reports its target.
        {"link_on_path", "PATH=\"$0/decoy:$0/bin\"; bmp2planes \"$0/art/x.bmp\"", false, "work",
         "bin"},
        {"link_in_a_middle_entry", "PATH=\"$0/decoy:$0/bin:$0/work\"; bmp2planes \"$0/art/x.bmp\"",
         false, "work", "bin"},
        // Entries written with a ~ that no shell expanded, as bash reads them.
        {"link_in_a_tilde_entry",
         "HOME=\"$0\"; PATH=\"~/decoy:~/bin\"; bmp2planes \"$0/art/x.bmp\"", false, "work", "bin"},
        {"link_in_a_bare_tilde_entry", "HOME=\"$0/bin\"; PATH=\"~\"; bmp2planes \"$0/art/x.bmp\"",
         false, "work", "bin"},
        // An empty HOME makes the entry empty: the current folder.
        {"link_in_a_tilde_entry_with_home_empty", "HOME=; PATH=\"~\"; bmp2planes \"$0/art/x.bmp\"",
         false, "bin", "bin"},
        // With HOME unset, ~ is a folder of that name in the current folder.
        {"tilde_entry_with_home_unset",
         "mkdir \"~\" && ln -s \"$0/real/bmp2planes\" \"~/bmp2planes\" && unset HOME && "
         "PATH=\"~\" && exec -a bmp2planes \"$0/real/bmp2planes\" \"$0/art/x.bmp\"",
         false, "work", "work/~"},
        // ~bin is the home of the user named bin, not $HOME followed by "bin".
        {"another_users_tilde_entry",
         "HOME=\"$0/\"; PATH=\"~bin:$0/real\"; bmp2planes \"$0/art/x.bmp\"", false, "work", "real"},
        // A folder of the program's name is no program.
        {"folder_of_its_name_earlier_on_path",
         "PATH=\"$0/named:$0/bin\"; bmp2planes \"$0/art/x.bmp\"", false, "work", "bin"},
        // With standard input closed, code.c's temporary file gets descriptor 0.
        {"standard_input_closed", "\"$0/real/bmp2planes\" \"$0/art/x.bmp\" <&-", false, "work",
         "real"},
        // Another copy that PATH finds first is not the program that runs.
        {"another_copy_earlier_on_path",
         "PATH=\"$0/other:$0/real\"; exec -a bmp2planes \"$0/real/bmp2planes\" \"$0/art/x.bmp\"",
         false, "work", "real"},
        // bash runs the copy its table remembers, which PATH no longer finds first.
        {"copy_from_the_shells_table",
         "PATH=\"$0/other:$0/real\"; hash -p \"$0/real/bmp2planes\" bmp2planes; "
         "bmp2planes \"$0/art/x.bmp\"",
         false, "work", "real"},
        {"on_path_without_proc", "PATH=\"$0/decoy:$0/real\"; bmp2planes \"$0/art/x.bmp\"", true,
         "work", "real"},
        // An empty entry is the current folder.
        {"current_folder_on_path", "PATH=\"$0/decoy:\"; bmp2planes \"$0/art/x.bmp\"", true, "real",
         "real"},
        // Nothing on PATH by that name: the system knows where the program is.
        {"name_of_nothing",
         "PATH=\"$0/bin\"; exec -a no-such-program \"$0/real/bmp2planes\" \"$0/art/x.bmp\"", false,
         "work", "real"},
        {"name_of_nothing_without_proc",
         "PATH=\"$0/bin\"; exec -a no-such-program \"$0/real/bmp2planes\" \"$0/art/x.bmp\"", true,
         "work", nullptr},
    };
    if (PROGRAM_NEEDS_PROC) {
        // A sanitized program cannot start without /proc: those runs are
        // left out of a sanitized build.
        cases.erase(std::remove_if(cases.begin(), cases.end(),
                                   [](const NameCase& c) { return c.without_proc; }),
                    cases.end());
    }
    return cases;
}

// real/ holds the program, other/ another copy, bin/ a link to the program,
// decoy/ a file of its name that is not executable, named/ a folder of its
// name; work/ is a current folder and art/ holds the image.
class StartedByName : public InTemporaryFolder, public ::testing::WithParamInterface<NameCase> {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        for (const char* name : FOLDERS) {
            std::filesystem::create_directory(folder / name);
        }
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, folder / "real" / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, folder / "other" / "bmp2planes");
        std::filesystem::create_symlink(folder / "real" / "bmp2planes",
                                        folder / "bin" / "bmp2planes");
        write_file(folder / "decoy" / "bmp2planes", "#!/bin/sh\n");
        write_file(folder / "art" / "x.bmp", one_row_bitmap());
        std::filesystem::create_directory(folder / "named" / "bmp2planes");
    }

    static constexpr const char* FOLDERS[] = {"real", "other", "bin",  "decoy",
                                              "work", "art",   "named"};
};

TEST_P(StartedByName, WritesIntoTheFolderItWasFoundIn) {
    const NameCase& c = GetParam();
    if (std::string(c.name) == "name_of_nothing_without_proc" && under_emulation()) {
        GTEST_SKIP() << "qemu-user answers /proc/self/exe itself, also with /proc hidden";
    }
    const std::vector<std::string> arguments{"bash", "-c", c.script, utf8_path(folder)};
    const std::string start_in = utf8_path(folder / c.start_in);
    const RunResult result = c.without_proc
                                 ? run_program_without_proc("/bin/bash", arguments, start_in)
                                 : run_program("/bin/bash", arguments, start_in);
    if (result.not_started == "hiding /proc") {
        CANNOT_RUN_HERE("the right to hide /proc in a mount namespace");
    }
    ASSERT_EQ(result.not_started, "");
    EXPECT_FALSE(result.timed_out);
    if (c.written_in != nullptr) {
        EXPECT_EQ(result.status, 0);
        EXPECT_EQ(result.output, "");
    } else {
        EXPECT_EQ(result.status, 1);
        EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    }
    for (const char* name : FOLDERS) {
        if (c.written_in == nullptr || std::string(name) != c.written_in) {
            EXPECT_EQ(read_file(folder / name / "code.c"), "<missing>") << name;
        }
    }
    if (c.written_in != nullptr) {
        EXPECT_EQ(read_file(folder / c.written_in / "code.c"), one_row_code("x"));
    }
}

INSTANTIATE_TEST_SUITE_P(Runs, StartedByName, ::testing::ValuesIn(name_cases()), CaseName());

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
