// Replacing code.c on POSIX in folders that others share or that keep no permissions.
#include "declarations_writer.h"
#include "support/cannot_run_here.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <gtest/gtest.h>

#include <cstdio>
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
        shell(file.parent_path(), "stat -c '%u:%g %a' -- \"$0\" && getfacl -n -c -E -- \"$0\"",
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

// A code.c replaced by root or by another user: an owner and a group that
// the system lets the run keep stay, and one that it cannot keep gains
// nobody any access.
struct OwnerCase {
    const char* name;
    const char* folder_owner; // given to chown, then the folder's mode
    int folder_mode;
    const char* earlier_owner; // of the earlier code.c, then its mode and list
    int earlier_mode;
    const char* earlier_list; // given to setfacl -m; "": none
    const char* runner;       // setpriv's options; "": root itself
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

    std::string command = "exec \"$0\" ../x.bmp";
    if (*c.runner != '\0') {
        command = std::string("exec setpriv ") + c.runner + " -- \"$0\" ../x.bmp";
    }
    const RunResult result = shell(shared, command, {program});
    EXPECT_EQ(result.output, "");
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(code), one_row_code("x"));
    EXPECT_EQ(permissions_of(code), c.permissions);
    EXPECT_EQ(folder_entries(shared), (std::vector<std::string>{"bmp2planes", "code.c"}));
}

INSTANTIATE_TEST_SUITE_P(
    Runs, SharedFolder,
    ::testing::Values(
        OwnerCase{"root_keeps_owner_and_group", "0:0", 0755, "5001:6000", 0640, "", "",
                  "5001:6000 640\nuser::rw-\ngroup::r--\nother::---\n\n"},
        // A new file in a set-group-ID folder takes the folder's group.
        OwnerCase{"owner_in_a_set_group_id_folder", "5001:5000", 02755, "5001:5001", 0640, "",
                  "--reuid=5001 --regid=5001 --clear-groups",
                  "5001:5001 640\nuser::rw-\ngroup::r--\nother::---\n\n"},
        OwnerCase{"member_of_the_group", "0:6000", 0775, "5001:6000", 0660, "",
                  "--reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 660\nuser::rw-\ngroup::rw-\nother::---\n\n"},
        OwnerCase{"member_of_the_group_with_a_list", "0:6000", 0775, "5001:6000", 0640, "u:5003:r",
                  "--reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 640\nuser::rw-\nuser:5003:r--\ngroup::r--\nmask::r--\nother::---\n\n"},
        // The earlier owner, now in the group or among the others, gains nothing.
        OwnerCase{"member_of_the_group_over_a_narrow_owner", "0:6000", 0775, "5001:6000", 0266, "",
                  "--reuid=5002 --regid=5002 --groups=6000",
                  "5002:6000 222\nuser::-w-\ngroup::-w-\nother::-w-\n\n"},
        OwnerCase{"outsider", "0:0", 0777, "5001:6000", 0660, "",
                  "--reuid=5002 --regid=5002 --clear-groups",
                  "5002:5002 600\nuser::rw-\ngroup::---\nother::---\n\n"},
        // The group's members, now among the others, gain nothing either.
        OwnerCase{"outsider_over_a_group_kept_out", "0:0", 0777, "5001:6000", 0606, "",
                  "--reuid=5002 --regid=5002 --clear-groups",
                  "5002:5002 600\nuser::rw-\ngroup::---\nother::---\n\n"},
        OwnerCase{
            "outsider_with_a_list", "0:0", 0777, "5001:6000", 0660, "u:5003:rw",
            "--reuid=5002 --regid=5002 --clear-groups",
            "5002:5002 600\nuser::rw-\nuser:5003:rw-\ngroup::---\nmask::---\nother::---\n\n"}),
    CaseName());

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
    if (*c.folder_default != '\0') {
        if (!access_lists_work(folder)) {
            CANNOT_RUN_HERE("setfacl, and access lists in the temporary folder's file system");
        }
        ASSERT_EQ(shell(folder, "setfacl -d -m \"$0\" .", {c.folder_default}).status, 0);
    }

    const RunResult result =
        run_program(strace,
                    {strace, "-qq", "-o", "/dev/null", "-E", "LSAN_OPTIONS=detect_leaks=0", "-e",
                     std::string("inject=") + c.fault, "--", program, "x.bmp"},
                    utf8_path(folder));
    EXPECT_EQ(result.output, c.converts ? "" : "CANNOT WRITE OUTPUT");
    EXPECT_EQ(result.status, c.converts ? 0 : 1);
    EXPECT_EQ(read_file(code), c.converts ? one_row_code("x") : "earlier");
    struct stat status {};
    ASSERT_EQ(stat(code.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 07777, static_cast<mode_t>(c.earlier_mode));
    EXPECT_EQ(folder_entries(folder), (std::vector<std::string>{"bmp2planes", "code.c", "x.bmp"}));
}

INSTANTIATE_TEST_SUITE_P(
    Faults, PermissionFault,
    ::testing::Values(
        // The new file is made readable and writable by its owner alone.
        FaultCase{"mode_not_set_over_a_narrower_code", "chmod,fchmod,fchmodat:error=EPERM", 0200,
                  "", false},
        FaultCase{"mode_not_set_over_as_wide_a_code", "chmod,fchmod,fchmodat:error=EPERM", 0600, "",
                  true},
        // The list that the new file took from its folder would let that user read it.
        FaultCase{"inherited_list_not_removed", "removexattr,fremovexattr:error=EPERM", 0640,
                  "u:5002:rw", false},
        FaultCase{"earlier_list_unreadable", "getxattr,lgetxattr:error=EIO", 0644, "", false},
        FaultCase{"own_list_unreadable", "fgetxattr:error=EIO", 0644, "", false}),
    CaseName());

class FileSizeLimitAboveText : public InTemporaryFolder {};

TEST_F(FileSizeLimitAboveText, Converts) {
    const std::string program = utf8_path(folder / "bmp2planes");
    std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
    write_file(folder / "x.bmp", one_row_bitmap());

    const RunResult result =
        shell(folder, "ulimit -f 4 && exec \"$0\" x.bmp", {program}); // 4 blocks of 512 bytes
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(read_file(folder / "code.c"), one_row_code("x"));
}

} // namespace
