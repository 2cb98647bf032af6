// Replacing code.c on POSIX: a new file beside it with the earlier file's
// owner, group, bits and access list, set on the open file, then a rename.
#include "platform.h"
#include "posix/access_list.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <iterator>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// The new file that create_new_file made and that is still open, as it was
// when made: a later fstat of it may fail (an I/O error on a network or FUSE
// volume), and its name must still be checked against it before it is
// removed. A run makes one at a time.
struct MadeFile {
    int fd = -1;
    struct stat identity {};
};
MadeFile made_file;

// Whether `path` still names the file that `opened` describes: whoever may
// write the folder may have put another file or a link there.
bool names_file(const std::string& path, const struct stat& opened) {
    struct stat named {};
    return lstat(path.c_str(), &named) == 0 && named.st_dev == opened.st_dev &&
           named.st_ino == opened.st_ino;
}

// Removes the file at `path` while it is still the one `opened` describes.
void remove_if_still(const std::string& path, const struct stat& opened) {
    if (names_file(path, opened)) {
        (void)unlink(path.c_str());
    }
}

// Closes the new file, which create_new_file then no longer knows.
bool close_made_file(std::FILE* file) {
    made_file.fd = -1;
    return std::fclose(file) == 0;
}

} // namespace

NewFile create_new_file(const std::string& path, const std::string& replacing, std::FILE*& file) {
    // A new code.c gets what touch would give it: the system applies the
    // umask, or the folder's default access list, to mode 0666. Text meant
    // for an earlier code.c stays private until replace_file gives it that
    // file's permissions, as the earlier one may be private. Nothing is made
    // for a code.c that replace_file would refuse, nor where lstat cannot
    // tell whether there is one.
    struct stat earlier {};
    mode_t mode = 0666;
    if (lstat(replacing.c_str(), &earlier) == 0) {
        if (S_ISREG(earlier.st_mode) && (earlier.st_mode & S_IWUSR) == 0) {
            return NewFile::failed;
        }
        mode = S_ISREG(earlier.st_mode) ? S_IRUSR | S_IWUSR : 0666;
    } else if (errno != ENOENT) {
        return NewFile::failed;
    }
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return errno == EEXIST ? NewFile::name_taken : NewFile::failed;
    }
    // The open has just made `path` this process's file, so where fstat
    // fails the name's own identity serves. Where neither can say what the
    // file is, it stays: only the run's own file is ever removed.
    struct stat made {};
    if (fstat(fd, &made) != 0 && lstat(path.c_str(), &made) != 0) {
        close(fd);
        return NewFile::failed;
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        remove_if_still(path, made);
        return NewFile::failed;
    }
    made_file.fd = fd;
    made_file.identity = made;
    return NewFile::created;
}

namespace {

// The read, write and execute bits that the new file may give, given the
// earlier file's, its access list and who owns the new one. Whoever the new
// file no longer counts as its owner or in its group falls into a later
// class, and gets no more there than they had: a group the system does not
// let the new file keep loses its bits, and its members, now others, keep
// no more than the group had; the earlier owner, now in the group or among
// the others, no more than the owner had.
mode_t allowed_bits(const struct stat& earlier, const std::string& list, const struct stat& now) {
    mode_t owner = earlier.st_mode & S_IRWXU;
    mode_t group = earlier.st_mode & S_IRWXG;
    mode_t other = earlier.st_mode & S_IRWXO;
    if (now.st_gid != earlier.st_gid) {
        other &= owning_group_access(earlier.st_mode, list);
        group = 0;
    }
    if (now.st_uid != earlier.st_uid) {
        group &= owner >> 3;
        other &= owner >> 6;
    }
    return owner | group | other;
}

// The errors with which the system keeps a permission from being set, as
// its rules do: this user may not give it (EPERM, EACCES; EINVAL where the
// owner, the group or a user the list names has no id in this user
// namespace, as in a container), or the file system keeps none (ENOTSUP,
// EOPNOTSUPP; ENOSYS from a FUSE volume that implements neither chmod nor
// chown, as fusefat's FAT). Any other, such as an I/O error, says nothing of
// what the file may be given.
const int RULED_OUT[] = {EPERM, EACCES, EINVAL, ENOTSUP, EOPNOTSUPP, ENOSYS};

// Whether a call that sets a permission, which returned `result`, either
// set it or was kept from it by the system's rules; read at once, as it
// reads errno.
bool set_or_ruled_out(int result) {
    const int error = errno;
    return result == 0 ||
           std::find(std::begin(RULED_OUT), std::end(RULED_OUT), error) != std::end(RULED_OUT);
}

// Gives the open new file the owner, group, bits and access list (`list`)
// of the file `earlier` describes, as far as the system lets it, and tells
// whether the new file then gives nobody any access the earlier one did not.
// A call may be refused where the file system keeps no permissions (a FAT
// volume gives every file the same) or the system does not let this user:
// what the file has afterwards decides, and a new file ends with exactly the
// list wanted: the earlier file's file system keeps lists where it had one.
// A call that fails otherwise fails the whole: the file may then have less
// than the earlier one, as a private new file does, and those who shared
// code.c would lose it. Without a list of its own, any list the new file
// inherited from its folder goes first, or the bits of its group would
// become the limit for the users it names.
bool take_permissions(int fd, const struct stat& earlier, const std::string& list) {
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        return false;
    }
    // Root keeps both; another user keeps a group they are a member of.
    if (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid) {
        const int both = fchown(fd, earlier.st_uid, earlier.st_gid);
        if (!set_or_ruled_out(both)) {
            return false;
        }
        if (both != 0 && !set_or_ruled_out(fchown(fd, static_cast<uid_t>(-1), earlier.st_gid))) {
            return false;
        }
        if (fstat(fd, &now) != 0) {
            return false;
        }
    }
    const mode_t allowed = allowed_bits(earlier, list, now);
    const bool same_owners = now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid;
    const std::string wanted =
        list.empty() || same_owners ? list : limited_access_list(list, allowed);
    if (!wanted.empty()) {
        if (!set_or_ruled_out(write_open_access_list(fd, wanted, allowed))) {
            return false;
        }
    } else if (!set_or_ruled_out(remove_open_access_list(fd)) ||
               !set_or_ruled_out(fchmod(fd, allowed))) {
        return false;
    }
    std::string given;
    return fstat(fd, &now) == 0 && (now.st_mode & ~allowed & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0 &&
           read_open_access_list(fd, given) && given == wanted;
}

// Gives the open new file the permissions of a regular file at `to`. An
// earlier regular file's owner decides about the new one: one they
// protected from writing stays, and one they kept private stays private;
// one that cannot be given the earlier one's permissions replaces nothing.
// A symbolic link named `to` is replaced, not followed, so neither its bits
// nor its target's count, and the new file keeps those it was created with.
bool take_earlier_permissions(int fd, const std::string& to) {
    struct stat earlier {};
    if (lstat(to.c_str(), &earlier) != 0) {
        // Only a file that is not there has no permissions to keep.
        return errno == ENOENT;
    }
    if (!S_ISREG(earlier.st_mode)) {
        return true;
    }
    std::string list;
    return (earlier.st_mode & S_IWUSR) != 0 && read_access_list(to, list) &&
           take_permissions(fd, earlier, list);
}

} // namespace

bool replace_file(std::FILE* file, const std::string& from, const std::string& to) {
    const int fd = fileno(file);
    const bool known = made_file.fd == fd;
    const struct stat opened = made_file.identity;
    // Nothing is done by name to `from` but the rename, or after a failure
    // its removal while it is still the run's own: a link or another file
    // that someone who may write the folder put in its place is never
    // touched. They can still do so between the check and the rename, but
    // could as well replace `to` itself.
    const bool ready = known && take_earlier_permissions(fd, to) && names_file(from, opened);
    const bool closed = close_made_file(file);
    // A rename that replaces a file makes ext4 and btrfs write the new
    // file's data before the new name: after a power cut code.c holds one
    // run's text, not an empty file.
    if (ready && closed && std::rename(from.c_str(), to.c_str()) == 0) {
        return true;
    }
    if (known) {
        remove_if_still(from, opened);
    }
    return false;
}

void discard_file(std::FILE* file, const std::string& path) {
    const bool known = made_file.fd == fileno(file);
    const struct stat opened = made_file.identity;
    (void)close_made_file(file);
    if (known) {
        remove_if_still(path, opened);
    }
}
