// Replacing code.c on POSIX: permissions, access lists, links, other users, kills, failing
// calls, full disks.
// strace kills a run at each of its system calls in turn, over an earlier
// code.c, which must be the earlier text or the new one, whole. A 0444
// code.c is refused and untouched; 0600 and 0640 are kept under any umask,
// and a new one follows umasks 022, 077 and 002. Owner, group and access
// list, as stat and getfacl show them: a new file's are those of a file that
// touch makes (a folder's default list included), a replaced one's those of
// the earlier file. As several users (root, with numeric ids through
// setpriv, and root of a user namespace), in folders others share, on
// volumes without permissions, with permissions that fail to be set or are
// refused, and under ulimit -f 1, where a large sprite gives CANNOT WRITE
// OUTPUT.
#include "code_file.h"
#include "declarations_writer.h"
#include "support/cannot_run_here.h"
#include "support/emulation.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Runs `script` with sh in `folder`, its arguments $0, $1 and so on.
RunResult shell(const std::filesystem::path& folder, const std::string& script,
                const std::vector<std::string>& arguments = {}) {
    std::vector<std::string> command{"sh", "-c", script};
    command.insert(command.end(), arguments.begin(), arguments.end());
    return run_program("/bin/sh", command, utf8_path(folder));
}

// Who owns a file, its bits and its access list, as stat and getfacl show
// them by number; "<none>" when either fails.
std::string permissions_of(const std::filesystem::path& file) {
    const RunResult shown =
        shell(file.parent_path(), "stat -c '%u:%g %a' -- \"$0\" && getfacl -n -c -E -p -- \"$0\"",
              {utf8_path(file)});
    return shown.status == 0 ? shown.output : "<none>";
}

std::string octal(int mode) {
    char text[8];
    (void)std::snprintf(text, sizeof text, "%o", static_cast<unsigned>(mode));
    return text;
}

bool access_lists_work(const std::filesystem::path& folder) {
    return shell(folder, "touch probe && setfacl -m u:5002:rw probe && rm probe").status == 0;
}

// The permission bits of a file, or -1 when it is missing.
int mode_of(const std::filesystem::path& path) {
    struct stat status {};
    return lstat(path.c_str(), &status) == 0 ? static_cast<int>(status.st_mode & 07777) : -1;
}

// Runs the program beside itself on x.bmp under the umask given, as a shell
// sets it.
RunResult run_under_umask(const std::filesystem::path& folder, const char* mask) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "x.bmp", one_row_bitmap());
    return run_program("/bin/sh", {"sh", "-c", "umask \"$1\" && exec \"$0\" x.bmp", program, mask},
                       utf8_path(folder));
}

// An earlier code.c's owner decides about the new one: a file protected from
// writing stays as it was, and a replaced one keeps its permissions whatever
// the umask. A new one takes the umask's, as any new file.
struct EarlierCode {
    const char* name;
    int earlier_mode; // -1: no code.c before the run
    const char* mask;
    const char* output;
    int mode;
};

class CodePermissions : public InTemporaryFolder,
                        public ::testing::WithParamInterface<EarlierCode> {};

TEST_P(CodePermissions, FollowTheEarlierFileOrTheUmask) {
    const EarlierCode& c = GetParam();
    const std::filesystem::path code = folder / "code.c";
    if (c.earlier_mode >= 0) {
        write_file(code, "earlier");
        ASSERT_EQ(chmod(code.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
    }

    const RunResult result = run_under_umask(folder, c.mask);
    EXPECT_EQ(result.output, c.output);
    const bool refused = std::string(c.output) == "CANNOT WRITE OUTPUT";
    EXPECT_EQ(result.status, refused ? 1 : 0);
    EXPECT_EQ(read_file(code), refused ? "earlier" : one_row_code("x"));
    EXPECT_EQ(mode_of(code), c.mode) << std::oct << mode_of(code);
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"bmp2planes", "code.c", "x.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Modes, CodePermissions,
    ::testing::Values(
        // Root may write any file: the owner's bits decide, not the right to write.
        EarlierCode{"protected_from_writing", 0444, "022", "CANNOT WRITE OUTPUT", 0444},
        EarlierCode{"private_stays_private", 0600, "022", "", 0600},
        EarlierCode{"group_readable_stays_so", 0640, "077", "", 0640},
        EarlierCode{"set_id_and_sticky_bits_dropped", 07755, "022", "", 0755},
        EarlierCode{"new_under_umask_022", -1, "022", "", 0644},
        EarlierCode{"new_under_umask_077", -1, "077", "", 0600},
        EarlierCode{"new_under_umask_002", -1, "002", "", 0664}),
    CaseName());

// A new code.c gets what touch gives a file in its folder, default access
// list included; a replaced one keeps the earlier one's list, as sed -i
// does, and one without a list gains none from the folder.
struct ListCase {
    const char* name;
    const char* folder_default; // given to setfacl -d -m; "": none
    const char* earlier_list;   // given to setfacl -m on an earlier 0640 code.c;
                                // "": a plain one; nullptr: none
};

class AccessLists : public InTemporaryFolder, public ::testing::WithParamInterface<ListCase> {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        if (shell(folder, "touch probe && setfacl -m u:nobody:rw probe && rm probe", {}).status !=
            0) {
            CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
        }
    }
};

TEST_P(AccessLists, AreThoseOfTouchOrTheEarlierFile) {
    const ListCase& c = GetParam();
    if (*c.folder_default != '\0') {
        ASSERT_EQ(shell(folder, "setfacl -d -m \"$0\" .", {c.folder_default}).status, 0);
    }
    const std::filesystem::path code = folder / "code.c";
    std::string expected;
    if (c.earlier_list != nullptr) {
        ASSERT_EQ(shell(folder,
                        "printf earlier >code.c && setfacl -b code.c && chmod 640 code.c && "
                        "{ [ -z \"$0\" ] || setfacl -m \"$0\" code.c; }",
                        {c.earlier_list})
                      .status,
                  0);
        expected = permissions_of(code);
    } else {
        ASSERT_EQ(shell(folder, "umask 022 && touch touched.c", {}).status, 0);
        expected = permissions_of(folder / "touched.c");
        std::filesystem::remove(folder / "touched.c");
    }

    const RunResult result = run_under_umask(folder, "022");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(code), one_row_code("x"));
    EXPECT_EQ(permissions_of(code), expected);
    EXPECT_NE(expected, "<none>");
}

INSTANTIATE_TEST_SUITE_P(Folders, AccessLists,
                         ::testing::Values(
                             // touch gives 0664 here, where the umask alone would give 0644.
                             ListCase{"new_under_a_default_list", "u::rw,g::rw,o::r", nullptr},
                             ListCase{"new_under_a_default_list_naming_a_user",
                                      "u::rw,u:nobody:rw,g::r,m::rw,o::-", nullptr},
                             // The mask is not the group's own access: the group may not write.
                             ListCase{"replaced_keeps_its_list", "", "u:nobody:rw,g::r,m::rw"},
                             ListCase{"replaced_keeps_its_list_under_a_default_list",
                                      "u::rw,g::rw,o::r", "u:nobody:r,g::-,m::r"},
                             // The text, made in a folder whose default list names a user, gives
                             // that user nothing the earlier file did not.
                             ListCase{"replaced_without_a_list_gains_none",
                                      "u::rw,u:nobody:rw,g::r,m::rw,o::-", ""}),
                         CaseName());

class OutputLink : public InTemporaryFolder {};

// The link goes, whatever its target's permissions, and the target stays.
TEST_F(OutputLink, LinkNamedCodeIsReplacedNotWrittenThrough) {
    write_file(folder / "elsewhere.c", "kept");
    ASSERT_EQ(chmod((folder / "elsewhere.c").c_str(), 0444), 0);
    std::filesystem::create_symlink("elsewhere.c", folder / "code.c");

    const RunResult result = run_under_umask(folder, "022");
    EXPECT_EQ(result.status, 0);
    EXPECT_FALSE(std::filesystem::is_symlink(folder / "code.c"));
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("x"));
    EXPECT_EQ(mode_of(folder / "code.c"), 0644);
    EXPECT_EQ(read_file(folder / "elsewhere.c"), "kept");
    EXPECT_EQ(mode_of(folder / "elsewhere.c"), 0444);
}

// One traced system call: its name and the whole line strace wrote for it.
struct TracedCall {
    std::string name;
    std::string line;
};

std::vector<TracedCall> traced_calls(const std::filesystem::path& trace) {
    std::vector<TracedCall> calls;
    std::ifstream in(trace);
    for (std::string line; std::getline(in, line);) {
        const std::size_t paren = line.find('(');
        // Lines such as "+++ exited with 0 +++" are not calls.
        if (paren != std::string::npos && paren > 0 && std::isalpha(line[0]) != 0) {
            calls.push_back({line.substr(0, paren), line});
        }
    }
    return calls;
}

// The name a run gives its temporary file: code.c.tmp<pid>_<n>.
bool is_temporary_name(const std::string& name) {
    const std::string prefix = "code.c.tmp";
    if (name.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    const std::string rest = name.substr(prefix.size());
    const std::size_t underscore = rest.find('_');
    const auto digits = [](const std::string& text) {
        return !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
    };
    return underscore != std::string::npos && digits(rest.substr(0, underscore)) &&
           digits(rest.substr(underscore + 1));
}

// The program in a folder of its own, bin/, run on an image beside it
// under strace.
class UnderStrace : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        const RunResult found = run_program("/bin/sh", {"sh", "-c", "command -v strace"}, "/");
        strace = found.output.substr(0, found.output.find('\n'));
        if (found.status != 0 || strace.empty()) {
            CANNOT_RUN_HERE("strace");
        }
        bin = folder / "bin";
        std::filesystem::create_directory(bin);
        program = utf8_path(bin / "bmp2planes");
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
        image = utf8_path(folder / "sprite.bmp");
        write_file(image, one_row_bitmap());
    }

    // As root, or as the user that the command `runner` makes the program,
    // which it then starts in the same traced process, as setpriv does.
    RunResult run_under_strace(const std::vector<std::string>& options,
                               const std::vector<std::string>& runner = {}) {
        // A sanitized build's leak check stops the program with ptrace,
        // which a program already traced cannot allow.
        std::vector<std::string> arguments{strace, "-qq", "-E", "LSAN_OPTIONS=detect_leaks=0"};
        arguments.insert(arguments.end(), options.begin(), options.end());
        arguments.emplace_back("--");
        if (!runner.empty()) {
            arguments.insert(arguments.end(), runner.begin(), runner.end());
            arguments.emplace_back("--");
        }
        arguments.insert(arguments.end(), {program, image});
        return run_program(strace, arguments, utf8_path(folder));
    }

    std::string strace, program, image;
    std::filesystem::path bin;
};

// The program killed by strace at each of its system calls in turn.
class KilledRun : public UnderStrace {};

TEST_F(KilledRun, CodeIsEarlierOrNewTextWholeAfterEveryKill) {
    const std::string earlier = one_row_code("earlier");
    const std::string fresh = one_row_code("sprite");
    const std::filesystem::path code = bin / "code.c";
    write_file(code, earlier);
    // Private: no step of a run may show its text to anyone else.
    ASSERT_EQ(chmod(code.c_str(), 0600), 0);
    const std::string trace = utf8_path(folder / "trace");
    const RunResult traced = run_under_strace({"-o", trace});
    const std::vector<TracedCall> calls = traced_calls(trace);
    if (calls.empty()) {
        CANNOT_RUN_HERE("strace to trace programs");
    }
    ASSERT_EQ(traced.status, 0);
    ASSERT_EQ(read_file(code), fresh);

    // The earlier file goes by one rename, which ext4 and btrfs order after
    // the new text's data; nothing unlinks it and no exchange of names hides it.
    std::size_t renames = 0;
    for (const TracedCall& call : calls) {
        renames += call.name.compare(0, 6, "rename") == 0 ? 1U : 0U;
        EXPECT_EQ(call.line.find("RENAME_EXCHANGE"), std::string::npos) << call.line;
        EXPECT_NE(call.name.compare(0, 6, "unlink"), 0) << call.line;
    }
    EXPECT_EQ(renames, 1u);

    // Under the emulator, the calls before the run's first look at code.c
    // are mostly qemu-user's own start: a kill there tells nothing of the
    // program, and hundreds of them outlast the test's time.
    const bool emulated = under_emulation();
    std::map<std::string, int> seen;
    bool looked = false;
    bool kept_earlier = false;
    bool replaced = false;
    for (const TracedCall& call : calls) {
        const std::string when = std::to_string(++seen[call.name]);
        looked = looked || call.line.find("code.c") != std::string::npos;
        if (emulated && !looked) {
            continue;
        }
        write_file(code, earlier);
        const RunResult result = run_under_strace(
            {"-o", "/dev/null", "-e", "inject=" + call.name + ":signal=SIGKILL:when=" + when});
        const std::string text = read_file(code);
        EXPECT_TRUE(text == earlier || text == fresh)
            << "killed at " << call.name << " #" << when << ": " << text;
        kept_earlier = kept_earlier || (result.status != 0 && text == earlier);
        replaced = replaced || text == fresh;

        // A run killed before its rename may leave its temporary file, by name.
        for (const std::string& name : folder_entries(bin)) {
            if (name != "bmp2planes" && name != "code.c") {
                EXPECT_TRUE(is_temporary_name(name)) << name;
                EXPECT_EQ(mode_of(bin / name) & 077, 0)
                    << name << " " << std::oct << mode_of(bin / name);
                std::filesystem::remove(bin / name);
            }
        }
    }
    EXPECT_TRUE(kept_earlier);
    EXPECT_TRUE(replaced);
}

// The modes that a traced run asked for in the opens that create a file.
std::vector<int> created_modes(const std::vector<TracedCall>& calls) {
    std::vector<int> modes;
    for (const TracedCall& call : calls) {
        const std::size_t end = call.line.rfind(") = ");
        const std::size_t start = call.line.rfind(", ", end);
        if (call.line.find("O_CREAT") != std::string::npos && end != std::string::npos &&
            start != std::string::npos) {
            modes.push_back(std::stoi(call.line.substr(start + 2, end - start - 2), nullptr, 8));
        }
    }
    return modes;
}

// The words of `text`, as the shell splits it.
std::vector<std::string> words(const std::string& text) {
    std::vector<std::string> found;
    std::istringstream in(text);
    for (std::string word; in >> word;) {
        found.push_back(word);
    }
    return found;
}

// A system call that fails, as on a network or FUSE volume that gives I/O
// errors, at each of its occurrences from the run's first look at code.c on,
// in turn: a code.c its owner protected stays as it was, a replaced one
// keeps its mode or the run fails and keeps it, and nothing is left beside
// it. An I/O error is no rule of the system's: where a call that gives the
// new file its owner, group, list or bits fails so, the run fails, and
// code.c keeps its text, owner, group, bits and list, as root over another
// user's file and as a member of a set-group-ID folder's group over a
// fellow member's. The call that ends the process is not failed: the run
// could not end.
struct FailingCallCase {
    const char* name;
    int earlier_mode;  // -1: no code.c before the run
    const char* calls; // words each failing call's name holds one of, each held; "": any call
    const char* error; // what each fails with
    const char* also;  // another fault, for the whole run, given to strace -e inject=; "": none
    const char* folder_owner;  // of the program's folder; "": as made, root's
    int folder_mode;           // the folder's, with its owner
    const char* earlier_owner; // of code.c, given to chown; "": root
    const char* earlier_list;  // given to setfacl -m on code.c; "": none
    const char* runner;        // the command that starts the program as another user; "": root
};

class FailingCall : public UnderStrace, public ::testing::WithParamInterface<FailingCallCase> {};

TEST_P(FailingCall, KeepsProtectedCodeAndLeavesNothing) {
    if (under_emulation()) {
        GTEST_SKIP() << "strace would fail qemu-user's own calls, not only the program's, "
                        "which then ends in ways that tell nothing of the program";
    }
    const FailingCallCase& c = GetParam();
    const std::filesystem::path code = bin / "code.c";
    const std::string earlier = one_row_code("earlier");
    if (*c.folder_owner != '\0' || *c.earlier_owner != '\0') {
        if (geteuid() != 0) {
            CANNOT_RUN_HERE("root, to run as several users");
        }
        // Other users must reach the image and the program's folder.
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
    }
    if (*c.folder_owner != '\0') {
        ASSERT_EQ(
            shell(bin, "chown \"$0\" . && chmod \"$1\" .", {c.folder_owner, octal(c.folder_mode)})
                .status,
            0);
    }
    if (*c.earlier_list != '\0' && !access_lists_work(folder)) {
        CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
    }
    const auto put_earlier = [&] {
        std::filesystem::remove(code);
        if (c.earlier_mode >= 0) {
            write_file(code, earlier);
            ASSERT_EQ(chmod(code.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
            ASSERT_EQ(shell(bin,
                            "{ [ -z \"$0\" ] || chown \"$0\" code.c; } && "
                            "{ [ -z \"$1\" ] || setfacl -m \"$1\" code.c; }",
                            {c.earlier_owner, c.earlier_list})
                          .status,
                      0);
        }
    };
    const bool protected_code = c.earlier_mode >= 0 && (c.earlier_mode & 0200) == 0;
    put_earlier();
    const std::string earlier_permissions = permissions_of(code);
    const std::vector<std::string> runner = words(c.runner);
    const std::string trace = utf8_path(folder / "trace");
    const RunResult traced = run_under_strace({"-o", trace}, runner);
    const std::vector<TracedCall> calls = traced_calls(trace);
    if (calls.empty()) {
        CANNOT_RUN_HERE("strace to trace programs");
    }
    ASSERT_EQ(traced.status, protected_code ? 1 : 0);
    const std::vector<std::string> names = words(c.calls);
    std::map<std::string, int> seen;
    std::map<std::string, int> named;
    std::vector<std::pair<std::string, int>> failures;
    bool looked = false;
    for (const TracedCall& call : calls) {
        ++seen[call.name];
        looked = looked || call.line.find("code.c") != std::string::npos;
        if (!looked || call.name == "exit_group") {
            continue;
        }
        bool chosen = names.empty();
        for (const std::string& part : names) {
            if (call.name.find(part) != std::string::npos) {
                chosen = true;
                ++named[part];
            }
        }
        if (chosen) {
            failures.emplace_back(call.name, seen[call.name]);
        }
    }
    ASSERT_FALSE(failures.empty());
    for (const std::string& part : names) {
        EXPECT_GT(named[part], 0) << "no call of the run's is " << part;
    }

    const mode_t mask = umask(0);
    (void)umask(mask);
    const int new_mode = c.earlier_mode >= 0 ? c.earlier_mode : static_cast<int>(0666 & ~mask);
    bool failed_once = false;
    for (const auto& failure : failures) {
        put_earlier();
        const std::string at = failure.first + " #" + std::to_string(failure.second);
        std::vector<std::string> options{"-o", trace, "-e",
                                         "inject=" + failure.first + ":error=" + c.error +
                                             ":when=" + std::to_string(failure.second)};
        if (*c.also != '\0') {
            options.insert(options.end(), {"-e", std::string("inject=") + c.also});
        }
        const RunResult result = run_under_strace(options, runner);
        const bool converted = result.status == 0;
        failed_once = failed_once || !converted;
        const bool sets_permissions = failure.first.find("chmod") != std::string::npos ||
                                      failure.first.find("chown") != std::string::npos ||
                                      failure.first.find("setxattr") != std::string::npos ||
                                      failure.first.find("removexattr") != std::string::npos;
        EXPECT_FALSE(converted && protected_code) << at;
        EXPECT_FALSE(converted && sets_permissions && std::string(c.error) == "EIO") << at;
        if (converted) {
            EXPECT_EQ(result.output, "") << at;
            EXPECT_EQ(read_file(code), one_row_code("sprite")) << at;
            EXPECT_EQ(mode_of(code), new_mode) << at << " " << std::oct << mode_of(code);
        } else {
            // Unless the message itself is what could not be written.
            bool message_lost = false;
            for (const TracedCall& call : traced_calls(trace)) {
                message_lost = message_lost || (call.line.compare(0, 8, "write(1,") == 0 &&
                                                call.line.find("(INJECTED)") != std::string::npos);
            }
            EXPECT_EQ(result.status, 1) << at;
            EXPECT_EQ(result.output, message_lost ? "" : "CANNOT WRITE OUTPUT") << at;
            EXPECT_EQ(permissions_of(code), earlier_permissions) << at;
            if (c.earlier_mode >= 0) {
                EXPECT_EQ(read_file(code), earlier) << at;
            }
        }
        const std::vector<std::string> left = c.earlier_mode >= 0 || converted
                                                  ? std::vector<std::string>{"bmp2planes", "code.c"}
                                                  : std::vector<std::string>{"bmp2planes"};
        EXPECT_EQ(folder_entries(bin), left) << at;
        for (const std::string& name : folder_entries(bin)) {
            if (name != "bmp2planes" && name != "code.c") {
                std::filesystem::remove(bin / name);
            }
        }
        // Text meant for a code.c that the run saw is never in a file that
        // others could open, even for a moment. Told that code.c is gone, the
        // run makes the file as touch would.
        if (c.earlier_mode >= 0 && std::string(c.error) != "ENOENT") {
            for (const int mode : created_modes(traced_calls(trace))) {
                EXPECT_EQ(mode & 077, 0) << at << " " << std::oct << mode;
            }
        }
    }
    EXPECT_TRUE(failed_once);
}

INSTANTIATE_TEST_SUITE_P(
    Calls, FailingCall,
    ::testing::Values(
        FailingCallCase{"protected_code", 0444, "", "EIO", "", "", 0, "", "", ""},
        FailingCallCase{"private_code", 0600, "", "EIO", "", "", 0, "", "", ""},
        FailingCallCase{"readable_code", 0644, "", "EIO", "", "", 0, "", "", ""},
        FailingCallCase{"no_code", -1, "", "EIO", "", "", 0, "", "", ""},
        // Told that a private code.c is gone, the new file is made as touch
        // makes one, and then its mode cannot be narrowed.
        FailingCallCase{"code_seen_gone_and_mode_not_set", 0600, "stat", "ENOENT",
                        "chmod,fchmod,fchmodat:error=EPERM", "", 0, "", "", ""},
        // Root gives the new file the earlier owner and group, then its bits
        // or its list.
        FailingCallCase{"permissions_of_another_users_code", 0644, "fchown fremovexattr fchmod",
                        "EIO", "", "", 0, "5001:6000", "", ""},
        FailingCallCase{"permissions_of_another_users_code_with_a_list", 0640, "fchown fsetxattr",
                        "EIO", "", "", 0, "5001:6000", "u:5002:r", ""},
        // The new file has the folder's group; giving it the earlier owner is
        // refused, and then the group is given alone.
        FailingCallCase{"permissions_in_a_set_group_id_folder", 0664, "fchown fremovexattr fchmod",
                        "EIO", "", "0:5000", 02775, "5002:5000", "",
                        "setpriv --reuid=5001 --regid=5001 --groups=5000"},
        FailingCallCase{"permissions_in_a_set_group_id_folder_with_a_list", 0664,
                        "fchown fsetxattr", "EIO", "", "0:5000", 02775, "5002:5000", "u:5003:r",
                        "setpriv --reuid=5001 --regid=5001 --groups=5000"}),
    CaseName());

// What someone who may write the folder does between the run's creating its
// temporary file and replacing code.c: moves the file aside and puts a link
// to the runner's private file, or a file of their own, at its name.
std::string swap_target;
bool swap_with_link = true;

void swap_temporary_file(const std::string& temporary_path) {
    (void)std::rename(temporary_path.c_str(), (temporary_path + ".aside").c_str());
    if (swap_with_link) {
        (void)symlink(swap_target.c_str(), temporary_path.c_str());
    } else {
        write_file(temporary_path, "theirs");
        (void)chmod(temporary_path.c_str(), 0600);
    }
}

struct SwapCase {
    const char* name;
    bool link;
    int earlier_mode;
    const char* earlier_list; // given to setfacl -m on the earlier code.c; "": none
};

class SwappedName : public InTemporaryFolder, public ::testing::WithParamInterface<SwapCase> {
  protected:
    void TearDown() override {
        before_replacing = nullptr;
        InTemporaryFolder::TearDown();
    }
};

TEST_P(SwappedName, NothingIsSetOnWhatTookItsPlaceAndNothingIsReplaced) {
    const SwapCase& c = GetParam();
    const std::filesystem::path code = folder / "code.c";
    const std::filesystem::path own = folder / "private";
    write_file(code, "earlier");
    ASSERT_EQ(chmod(code.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
    if (*c.earlier_list != '\0') {
        if (!access_lists_work(folder)) {
            CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
        }
        ASSERT_EQ(shell(folder, "setfacl -m \"$0\" code.c", {c.earlier_list}).status, 0);
    }
    write_file(own, "secret");
    ASSERT_EQ(chmod(own.c_str(), 0600), 0);
    const std::string own_before = permissions_of(own);
    const std::string code_before = permissions_of(code);
    ASSERT_NE(own_before, "<none>");
    swap_target = utf8_path(own);
    swap_with_link = c.link;
    before_replacing = swap_temporary_file;

    PlaneTable table;
    const WriteOutcome outcome =
        write_declarations(utf8_path(folder / "bmp2planes"), "x.bmp", ImageSize{8, 1}, table);

    EXPECT_EQ(outcome, WriteOutcome::cannot_write);
    EXPECT_EQ(read_file(own), "secret");
    EXPECT_EQ(permissions_of(own), own_before);
    EXPECT_EQ(read_file(code), "earlier");
    EXPECT_EQ(permissions_of(code), code_before);
    // What took the temporary file's place is left where it was put.
    const std::string swapped = utf8_path(folder / "code.c.tmp") + std::to_string(getpid()) + "_0";
    EXPECT_EQ(std::filesystem::is_symlink(swapped), c.link);
    EXPECT_EQ(read_file(swapped), c.link ? "secret" : "theirs");
}

INSTANTIATE_TEST_SUITE_P(Swaps, SwappedName,
                         ::testing::Values(SwapCase{"link_over_open_code", true, 0666, ""},
                                           SwapCase{"link_over_code_with_a_list", true, 0640,
                                                    "u:5002:rw"},
                                           SwapCase{"file_of_their_own", false, 0644, ""}),
                         CaseName());

// Runs as other users, given by number to setpriv; needs root.
class AsRoot : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        if (geteuid() != 0) {
            CANNOT_RUN_HERE("root, to run as several users and to mount file systems");
        }
        // Other users must reach the image and the program's folder.
        std::filesystem::permissions(folder, std::filesystem::perms(0755));
        write_file(folder / "x.bmp", one_row_bitmap());
    }
};

// Users of a shared machine, by number: those the cases below name, members
// of their groups, and one in none of them. `groups` is given to setpriv,
// the first of them the user's own.
struct OtherUser {
    const char* id;
    const char* groups;
};
const OtherUser OTHER_USERS[] = {{"5001", "5001"}, {"5002", "5002"}, {"5003", "5003"},
                                 {"5004", "6000"}, {"5005", "6001"}, {"5006", "5000"},
                                 {"5007", "5007"}};

// What each of them may do to `file`, as the system decides when they try:
// "r" and "w" for each, in order.
std::vector<std::string> access_of_others(const std::filesystem::path& file) {
    std::vector<std::string> access;
    for (const OtherUser& user : OTHER_USERS) {
        const RunResult tried =
            shell(file.parent_path(),
                  "exec setpriv --reuid=\"$1\" --regid=\"${2%%,*}\" --groups=\"$2\" -- sh -c "
                  "'test -r \"$0\" && printf r; test -w \"$0\" && printf w; exit 0' \"$0\"",
                  {utf8_path(file), user.id, user.groups});
        access.push_back(tried.status == 0 ? tried.output : "<none>");
    }
    return access;
}

// Who of them may do more to a file `after` than `before`, but its owner:
// "" when nobody.
std::string gains(const std::vector<std::string>& before, const std::vector<std::string>& after,
                  const std::string& owner) {
    std::string gained;
    for (std::size_t user = 0; user < before.size() && user < after.size(); ++user) {
        for (const char right : after[user]) {
            if (OTHER_USERS[user].id != owner && before[user].find(right) == std::string::npos) {
                gained += std::string(OTHER_USERS[user].id) + "+" + right + " ";
            }
        }
    }
    return gained;
}

std::string owner_of(const std::filesystem::path& file) {
    struct stat status {};
    return lstat(file.c_str(), &status) == 0 ? std::to_string(status.st_uid) : "<none>";
}

// A code.c replaced by root or by another user: an owner and a group that
// the system lets the run keep stay, and one that it cannot keep gains
// nobody any access, as each of several users finds.
struct OwnerCase {
    const char* name;
    const char* folder_owner; // given to chown, then the folder's mode
    int folder_mode;
    const char* earlier_owner; // of the earlier code.c, then its mode and list
    int earlier_mode;
    const char* earlier_list; // given to setfacl -m; "": none
    const char* runner;       // the command that starts the program as another user; "": root
    const char* permissions;  // as permissions_of shows them
};

class SharedFolder : public AsRoot, public ::testing::WithParamInterface<OwnerCase> {};

TEST_P(SharedFolder, OwnerAndGroupKeptOrTheirAccessTakenAway) {
    const OwnerCase& c = GetParam();
    const std::filesystem::path shared = folder / "shared";
    std::filesystem::create_directory(shared);
    const std::string program = utf8_path(shared / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    const std::filesystem::path code = shared / "code.c";
    write_file(code, "earlier");
    if (*c.earlier_list != '\0' && !access_lists_work(folder)) {
        CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
    }
    ASSERT_EQ(
        shell(shared,
              "chown \"$0\" . && chmod \"$1\" . && chown \"$2\" code.c && chmod \"$3\" code.c "
              "&& { [ -z \"$4\" ] || setfacl -m \"$4\" code.c; }",
              {c.folder_owner, octal(c.folder_mode), c.earlier_owner, octal(c.earlier_mode),
               c.earlier_list})
            .status,
        0);
    const std::vector<std::string> before = access_of_others(code);

    std::string command = "exec \"$0\" ../x.bmp";
    if (*c.runner != '\0') {
        command = std::string("exec ") + c.runner + " -- \"$0\" ../x.bmp";
    }
    const RunResult result = shell(shared, command, {program});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(code), one_row_code("x"));
    EXPECT_EQ(permissions_of(code), c.permissions);
    EXPECT_EQ(gains(before, access_of_others(code), owner_of(code)), "");
    EXPECT_EQ(folder_entries(shared), (std::vector<std::string>{"bmp2planes", "code.c"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedFolder,
    ::testing::Values(
        OwnerCase{"root_keeps_owner_and_group", "0:0", 0755, "5001:6000", 0640, "", "",
                  "5001:6000 640\nuser::rw-\ngroup::r--\nother::---\n\n"},
        // In a container's user namespace, which has no id for the earlier
        // owner and group, as for any user not mapped into it: the file is
        // root's, as for an outsider.
        OwnerCase{"root_of_a_user_namespace", "0:0", 0755, "5001:6000", 0644, "",
                  "unshare --user --map-root-user",
                  "0:0 604\nuser::rw-\ngroup::---\nother::r--\n\n"},
        // A new file in a set-group-ID folder takes the folder's group: here
        // the earlier file's too, and only the owner is root's to give back.
        OwnerCase{"root_keeps_the_owner_in_a_set_group_id_folder", "0:5000", 02775, "5001:5000",
                  0640, "", "", "5001:5000 640\nuser::rw-\ngroup::r--\nother::---\n\n"},
        OwnerCase{"owner_in_a_set_group_id_folder", "5001:5000", 02755, "5001:5001", 0640, "",
                  "setpriv --reuid=5001 --regid=5001 --clear-groups",
                  "5001:5001 640\nuser::rw-\ngroup::r--\nother::---\n\n"},
        OwnerCase{"member_of_the_group", "0:6000", 0775, "5001:6000", 0660, "",
                  "setpriv --reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 660\nuser::rw-\ngroup::rw-\nother::---\n\n"},
        OwnerCase{"member_of_the_group_with_a_list", "0:6000", 0775, "5001:6000", 0640, "u:5003:r",
                  "setpriv --reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 640\nuser::rw-\nuser:5003:r--\ngroup::r--\nmask::r--\nother::---\n\n"},
        // The earlier owner, now in the group or among the others, gains nothing.
        OwnerCase{"member_of_the_group_over_a_narrow_owner", "0:6000", 0775, "5001:6000", 0266, "",
                  "setpriv --reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 222\nuser::-w-\ngroup::-w-\nother::-w-\n\n"},
        OwnerCase{"outsider", "0:0", 0777, "5001:6000", 0660, "",
                  "setpriv --reuid=5002 --regid=5002 --clear-groups",
                  "5002:5002 600\nuser::rw-\ngroup::---\nother::---\n\n"},
        // The group's members, now among the others, gain nothing either.
        OwnerCase{"outsider_over_a_group_kept_out", "0:0", 0777, "5001:6000", 0606, "",
                  "setpriv --reuid=5002 --regid=5002 --clear-groups",
                  "5002:5002 600\nuser::rw-\ngroup::---\nother::---\n\n"},
        OwnerCase{"outsider_with_a_list", "0:0", 0777, "5001:6000", 0660, "u:5003:rw",
                  "setpriv --reuid=5002 --regid=5002 --clear-groups",
                  "5002:5002 600\nuser::rw-\nuser:5003:rw-\ngroup::---\nmask::---\nother::---\n\n"},
        // With a list, the group bits are its mask: the group's own entry, which
        // gives nothing here, is what its members keep among the others.
        OwnerCase{"outsider_in_a_set_group_id_folder_over_a_group_kept_out_with_a_list", "0:5000",
                  02777, "5001:6000", 0606, "u:5003:rw",
                  "setpriv --reuid=5002 --regid=5002 --clear-groups",
                  "5002:5000 600\nuser::rw-\nuser:5003:rw-\ngroup::---\nmask::---\nother::---\n\n"},
        // The others keep what they had, as far as the group had it too: its
        // members are now among them.
        OwnerCase{"owner_outside_the_group", "0:0", 0777, "5001:6000", 0644, "",
                  "setpriv --reuid=5001 --regid=5001 --clear-groups",
                  "5001:5001 604\nuser::rw-\ngroup::---\nother::r--\n\n"},
        OwnerCase{"outsider_over_readable_others_with_a_list", "0:0", 0777, "5001:6000", 0644,
                  "u:5003:r,g:6001:r", "setpriv --reuid=5002 --regid=5002 --clear-groups",
                  "5002:5002 604\nuser::rw-\nuser:5003:r--\ngroup::---\ngroup:6001:r--\nmask::---"
                  "\nother::r--\n\n"},
        // The group's entry, the mask and the others' entry are each cut to
        // what the earlier owner had.
        OwnerCase{"member_in_a_set_group_id_folder_over_a_narrow_owner_with_a_list", "0:6000",
                  02775, "5001:6000", 0244, "u:5003:r,g:6001:r",
                  "setpriv --reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 200\nuser::-w-\nuser:5003:r--\ngroup::---\ngroup:6001:r--\nmask::---"
                  "\nother::---\n\n"},
        // Kept whole: the group's own entry may give more than the mask lets it.
        OwnerCase{"owner_in_a_set_group_id_folder_keeps_a_list", "5001:5000", 02775, "5001:5001",
                  0640, "u:5003:r,g:6001:rw,g::rw,m::r",
                  "setpriv --reuid=5001 --regid=5001 --clear-groups",
                  "5001:5001 640\nuser::rw-\nuser:5003:r--\ngroup::rw-\ngroup:6001:rw-\nmask::r--"
                  "\nother::---\n\n"}),
    CaseName());

#if defined(__linux__)
// Linux's own: volumes mounted for the test, faults injected with strace,
// /dev/full.
// File systems that keep no permissions of their own: each file has the
// volume's, and a run over an earlier code.c converts as the first did.
struct VolumeCase {
    const char* name;
    const char* mount; // run by sh with $0 the image file and $1 the mount point
};

class NoPermissions : public AsRoot, public ::testing::WithParamInterface<VolumeCase> {
  protected:
    void TearDown() override {
        if (mounted) {
            (void)umount((folder / "volume").c_str());
        }
        AsRoot::TearDown();
    }
    bool mounted = false;
};

TEST_P(NoPermissions, EveryRunConverts) {
    const std::filesystem::path volume = folder / "volume";
    std::filesystem::create_directory(volume);
    const RunResult mounting =
        shell(folder, GetParam().mount, {utf8_path(folder / "image"), utf8_path(volume)});
    if (mounting.status != 0) {
        CANNOT_RUN_HERE("the volume mounted (mkfs.fat and fusefat for FAT): " + mounting.output);
    }
    mounted = true;
    // cp, as a user copies it: the volume refuses the calls that copy_file makes.
    const std::string program = utf8_path(volume / "bmp2planes");
    ASSERT_EQ(shell(folder, "cp -- \"$0\" \"$1\"", {BMP2PLANES_PROGRAM, program}).status, 0);

    for (int run = 1; run <= 3; ++run) {
        const RunResult result = run_program(program, {program, "x.bmp"}, utf8_path(folder));
        EXPECT_EQ(result.output, "") << "run " << run;
        EXPECT_EQ(result.status, 0) << "run " << run;
    }
    EXPECT_EQ(read_file(volume / "code.c"), one_row_code("x"));
    EXPECT_EQ(folder_entries(volume), (std::vector<std::string>{"bmp2planes", "code.c"}));
}

INSTANTIATE_TEST_SUITE_P(
    Volumes, NoPermissions,
    ::testing::Values(VolumeCase{"ramfs", "mount -t ramfs ramfs \"$1\""},
                      // As a USB stick is mounted by a user's desktop, through FUSE.
                      VolumeCase{"fat_through_fuse",
                                 "truncate -s 8M \"$0\" && mkfs.fat \"$0\" >/dev/null && "
                                 "fusefat -o rw+ \"$0\" \"$1\" >/dev/null 2>&1"}),
    CaseName());

// A permission that cannot be set fails the run only where the new file
// would then give access that the earlier code.c did not.
struct FaultCase {
    const char* name;
    const char* fault; // given to strace -e inject=
    int earlier_mode;
    const char* folder_default; // given to setfacl -d -m; "": none
    const char* earlier_list;   // given to setfacl -m on the earlier code.c; "": none
    bool converts;
};

class PermissionFault : public InTemporaryFolder,
                        public ::testing::WithParamInterface<FaultCase> {};

TEST_P(PermissionFault, FailsOnlyWhereAccessWouldGrow) {
    const FaultCase& c = GetParam();
    const RunResult found = run_program("/bin/sh", {"sh", "-c", "command -v strace"}, "/");
    const std::string strace = found.output.substr(0, found.output.find('\n'));
    if (found.status != 0 || strace.empty()) {
        CANNOT_RUN_HERE("strace");
    }
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "x.bmp", one_row_bitmap());
    const std::filesystem::path code = folder / "code.c";
    write_file(code, "earlier");
    ASSERT_EQ(chmod(code.c_str(), static_cast<mode_t>(c.earlier_mode)), 0);
    if (*c.folder_default != '\0' || *c.earlier_list != '\0') {
        if (!access_lists_work(folder)) {
            CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
        }
        ASSERT_EQ(shell(folder,
                        "{ [ -z \"$0\" ] || setfacl -d -m \"$0\" .; } && "
                        "{ [ -z \"$1\" ] || setfacl -m \"$1\" code.c; }",
                        {c.folder_default, c.earlier_list})
                      .status,
                  0);
    }
    const std::string earlier = permissions_of(code);

    const RunResult result =
        run_program(strace,
                    {strace, "-qq", "-o", "/dev/null", "-E", "LSAN_OPTIONS=detect_leaks=0", "-e",
                     std::string("inject=") + c.fault, "--", program, "x.bmp"},
                    utf8_path(folder));
    EXPECT_EQ(result.output, c.converts ? "" : "CANNOT WRITE OUTPUT");
    EXPECT_EQ(result.status, c.converts ? 0 : 1);
    struct stat status {};
    ASSERT_EQ(stat(code.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(c.earlier_mode));
    EXPECT_EQ(permissions_of(code), earlier);
    // A write-only code.c is read back as root would read it, by a user too.
    ASSERT_EQ(chmod(code.c_str(), static_cast<mode_t>(c.earlier_mode | 0400)), 0);
    EXPECT_EQ(read_file(code), c.converts ? one_row_code("x") : "earlier");
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"bmp2planes", "code.c", "x.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PermissionFault,
    ::testing::Values(
        // The new file is made readable and writable by its owner alone.
        FaultCase{"mode_not_set_over_a_narrower_code", "chmod,fchmod,fchmodat:error=EPERM", 0200,
                  "", "", false},
        FaultCase{"mode_not_set_over_as_wide_a_code", "chmod,fchmod,fchmodat:error=EPERM", 0600, "",
                  "", true},
        // The other error that says this user may not.
        FaultCase{"mode_refused_over_as_wide_a_code", "fchmod:error=EACCES", 0600, "", "", true},
        // An I/O error is no refusal: the mode may not have been set.
        FaultCase{"mode_not_set_for_an_io_error_over_as_wide_a_code", "fchmod:error=EIO", 0600, "",
                  "", false},
        FaultCase{"list_not_removed_for_an_io_error", "fremovexattr:error=EIO", 0644, "", "",
                  false},
        // As a file system may answer for a file without a list.
        FaultCase{"no_list_to_remove", "fremovexattr:error=ENODATA", 0644, "", "", true},
        // The new file has the earlier one's list from its folder already,
        // but the run cannot know that the list was not written in part.
        FaultCase{"list_not_written_for_an_io_error_over_the_one_the_folder_gives",
                  "fsetxattr:error=EIO", 0600, "u::rwx,u:5002:rw,g::r,m::rwx,o::-",
                  "u:5002:rw,g::r,m::-", false},
        // The list that the new file took from its folder would let that user read it.
        FaultCase{"inherited_list_not_removed", "removexattr,fremovexattr:error=EPERM", 0640,
                  "u:5002:rw", "", false},
        // The new file would lose the user the earlier one's list names.
        FaultCase{"earlier_list_not_written", "fsetxattr:error=EIO", 0640, "", "u:5002:r", false},
        FaultCase{"earlier_list_unreadable", "getxattr,lgetxattr:error=EIO", 0644, "", "", false},
        FaultCase{"own_list_unreadable", "fgetxattr:error=EIO", 0644, "", "", false}),
    CaseName());

// Killed at each of its system calls in turn, from its first look at code.c
// on, in a shared folder whose default list names a user and a group, over
// a code.c with a list of its own: at no moment does a file the run leaves
// let anyone do more than the earlier code.c did.
class KilledAmongOthers : public AsRoot {};

TEST_F(KilledAmongOthers, NothingLeftGivesAnyoneMore) {
    const RunResult found = run_program("/bin/sh", {"sh", "-c", "command -v strace"}, "/");
    const std::string strace = found.output.substr(0, found.output.find('\n'));
    if (found.status != 0 || strace.empty()) {
        CANNOT_RUN_HERE("strace");
    }
    if (!access_lists_work(folder)) {
        CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
    }
    const std::filesystem::path shared = folder / "shared";
    std::filesystem::create_directory(shared);
    const std::string program = utf8_path(shared / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    ASSERT_EQ(
        shell(shared, "chown 0:5000 . && chmod 2777 . && setfacl -d -m u:5003:rwx,g:6001:rw .")
            .status,
        0);
    const std::filesystem::path code = shared / "code.c";
    const auto put_earlier = [&] {
        std::filesystem::remove(code);
        write_file(code, "earlier");
        ASSERT_EQ(shell(shared, "chown 5001:6000 code.c && chmod 640 code.c && setfacl -b code.c "
                                "&& setfacl -m u:5002:r code.c")
                      .status,
                  0);
    };
    put_earlier();
    const std::vector<std::string> before = access_of_others(code);
    const auto run = [&](const std::string& option, const std::string& value) {
        return run_program(strace,
                           {strace, "-qq", "-E", "LSAN_OPTIONS=detect_leaks=0", option, value, "-o",
                            utf8_path(folder / "trace"), "--", program, "../x.bmp"},
                           utf8_path(shared));
    };
    ASSERT_EQ(run("-e", "trace=all").status, 0);
    ASSERT_EQ(read_file(code), one_row_code("x"));
    EXPECT_EQ(gains(before, access_of_others(code), ""), "");

    std::map<std::string, int> seen;
    bool looked = false;
    bool left_one = false;
    for (const TracedCall& call : traced_calls(folder / "trace")) {
        const std::string when = std::to_string(++seen[call.name]);
        looked = looked || call.line.find("code.c") != std::string::npos;
        if (!looked || call.name == "exit_group") {
            continue;
        }
        put_earlier();
        (void)run("-e", "inject=" + call.name + ":signal=SIGKILL:when=" + when);
        for (const std::string& name : folder_entries(shared)) {
            if (name != "bmp2planes") {
                EXPECT_EQ(gains(before, access_of_others(shared / name), ""), "")
                    << "killed at " << call.name << " #" << when << ": " << name << "\n"
                    << permissions_of(shared / name);
            }
            if (name != "bmp2planes" && name != "code.c") {
                left_one = true;
                std::filesystem::remove(shared / name);
            }
        }
    }
    EXPECT_TRUE(left_one);
}

TEST(FullDevice, WriteFailureIsNoticed) {
    std::FILE* out = std::fopen("/dev/full", "wb");
    ASSERT_NE(out, nullptr);
    PlaneTable table;
    EXPECT_FALSE(write_text(out, declarations_text("x", ImageSize{32, 128}, table)));
    (void)std::fclose(out);
}

// A small file system of its own, mounted for the test; needs root.
class FullFileSystem : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        disk = folder / "disk";
        std::filesystem::create_directory(disk);
        if (mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=64k") != 0) {
            CANNOT_RUN_HERE("the right to mount a file system");
        }
        mounted = true;
    }
    void TearDown() override {
        if (mounted) {
            umount(disk.c_str());
        }
        InTemporaryFolder::TearDown();
    }
    std::filesystem::path disk;
    bool mounted = false;
};

TEST_F(FullFileSystem, ReportsFailureAndKeepsEarlierCode) {
    // The program's folder is the one its path names: a link in the small
    // file system is enough, and takes no space there.
    const std::filesystem::path program = disk / "bmp2planes";
    std::filesystem::create_symlink(BMP2PLANES_PROGRAM, program);
    write_file(disk / "code.c", "earlier");
    write_file(folder / "big.bmp", make_bitmap(GreyRows(128, std::vector<std::uint8_t>(32, 0))));
    {
        // Fill the disk to its last byte.
        std::FILE* filler = std::fopen((disk / "filler").c_str(), "wb");
        ASSERT_NE(filler, nullptr);
        const std::string block(4096, 'f');
        while (std::fwrite(block.data(), 1, block.size(), filler) == block.size()) {
        }
        std::fclose(filler);
    }

    const RunResult result = run_program(
        utf8_path(program), {utf8_path(program), utf8_path(folder / "big.bmp")}, utf8_path(folder));
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, "CANNOT WRITE OUTPUT");
    EXPECT_EQ(read_file(disk / "code.c"), "earlier");
    EXPECT_EQ(folder_entries(disk), (std::vector<std::string>{"bmp2planes", "code.c", "filler"}));
}
#endif

// A file-size limit, as ulimit -f sets it in blocks of 512 bytes: a text
// longer than the limit is refused whole, one within it converts.
struct SizeLimitCase {
    const char* name;
    int blocks;
    bool big_image;      // a 32 x 128 sprite, else one row of 8
    const char* earlier; // code.c before the run; nullptr: none
    const char* output;
};

class FileSizeLimit : public InTemporaryFolder,
                      public ::testing::WithParamInterface<SizeLimitCase> {};

TEST_P(FileSizeLimit, RefusesTextBeyondItWhole) {
    const SizeLimitCase& c = GetParam();
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    if (c.earlier != nullptr) {
        write_file(folder / "code.c", c.earlier);
    }
    write_file(folder / "x.bmp", c.big_image
                                     ? make_bitmap(GreyRows(128, std::vector<std::uint8_t>(32, 0)))
                                     : one_row_bitmap());

    const RunResult result =
        shell(folder, "ulimit -f \"$1\" && exec \"$0\" x.bmp", {program, std::to_string(c.blocks)});
    const bool refused = *c.output != '\0';
    EXPECT_EQ(result.status, refused ? 1 : 0);
    EXPECT_EQ(result.output, c.output);
    EXPECT_EQ(read_file(folder / "code.c"), refused ? c.earlier : one_row_code("x"));
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"bmp2planes", "code.c", "x.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(Limits, FileSizeLimit,
                         ::testing::Values(SizeLimitCase{"below_the_text", 1, true, "earlier",
                                                         "CANNOT WRITE OUTPUT"},
                                           SizeLimitCase{"above_the_text", 4, false, nullptr, ""}),
                         CaseName());

} // namespace
