// POSIX side of the platform layer: the shell has already expanded wildcards,
// paths are bytes with "/" between folders, and the key wait is a raw read
// from the terminal.
#include "platform.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <iterator>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <termios.h>
#include <unistd.h>

std::vector<std::string> program_arguments(int argc, char** argv) {
    std::vector<std::string> arguments;
    arguments.reserve(argc > 0 ? static_cast<std::size_t>(argc) : 0);
    for (int i = 0; i < argc; ++i) {
        arguments.emplace_back(argv[i]);
    }
    return arguments;
}

const char* path_separators() {
    return "/";
}

std::string executable_path() {
    // readlink does not say whether it truncated, so grow until it fits.
    std::string path(256, '\0');
    for (;;) {
        const ssize_t length = readlink("/proc/self/exe", &path[0], path.size());
        if (length < 0) {
            return "";
        }
        if (static_cast<std::size_t>(length) < path.size()) {
            path.resize(static_cast<std::size_t>(length));
            return path;
        }
        path.resize(path.size() * 2);
    }
}

namespace {

// Whether a file is the running program itself, or a link to it. exec -a and
// a shell's table of programs it ran before can start one copy under a name
// that PATH finds as another. Without /proc the system cannot say, and the
// PATH search is the best there is.
bool is_running_program(const struct stat& file) {
    struct stat running {};
    if (stat("/proc/self/exe", &running) != 0) {
        return true;
    }
    return file.st_dev == running.st_dev && file.st_ino == running.st_ino;
}

} // namespace

std::string find_on_path(const std::string& name) {
    if (name.empty()) {
        return "";
    }
    const char* variable = std::getenv("PATH");
    std::string entries;
    if (variable != nullptr) {
        entries = variable;
    } else {
        // What execvp searches when PATH is not set.
        entries.resize(confstr(_CS_PATH, nullptr, 0));
        if (entries.empty() || confstr(_CS_PATH, &entries[0], entries.size()) == 0) {
            return "";
        }
        entries.pop_back(); // the terminating NUL
    }
    // bash reads a ~ that the shell left in an entry as $HOME, and with HOME
    // unset as the home folder that the password file gives. A static
    // program cannot ask the password file reliably (glibc loads NSS
    // modules at run time), so with HOME unset the entry is taken as written.
    const char* home = std::getenv("HOME");
    std::size_t start = 0;
    for (;;) {
        const std::size_t end = std::min(entries.find(':', start), entries.size());
        std::string candidate = entries.substr(start, end - start);
        if (!candidate.empty() && candidate[0] == '~' &&
            (candidate.size() == 1 || candidate[1] == '/') && home != nullptr) {
            candidate.replace(0, 1, home);
        }
        // An empty entry, also one that an empty HOME left, is the current folder.
        if (candidate.empty()) {
            candidate = ".";
        }
        if (candidate.back() != '/') {
            candidate += '/';
        }
        candidate += name;
        struct stat status {};
        if (stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode) &&
            access(candidate.c_str(), X_OK) == 0) {
            return is_running_program(status) ? candidate : "";
        }
        if (end == entries.size()) {
            return "";
        }
        start = end + 1;
    }
}

std::FILE* open_for_reading(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    // fopen happily opens a folder; reading it would only fail later. Only a
    // folder is refused: a pipe reads as a file does.
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        (void)std::fclose(file);
        return nullptr;
    }
    return file;
}

unsigned long process_id() {
    return static_cast<unsigned long>(getpid());
}

bool file_size_allowed(std::size_t bytes) {
    // A write past this limit (ulimit -f) would end the run with SIGXFSZ and
    // leave the text cut short; asked first, it fails as a full disk does.
    rlimit limit{};
    return getrlimit(RLIMIT_FSIZE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
           bytes <= limit.rlim_cur;
}

NewFile create_new_file(const std::string& path, const std::string& replacing, std::FILE*& file) {
    // A new code.c gets what touch would give it: the system applies the
    // umask, or the folder's default access list, to mode 0666. Text meant
    // for an earlier code.c stays private until replace_file gives it that
    // file's permissions, as the earlier one may be private.
    struct stat earlier {};
    const mode_t mode = lstat(replacing.c_str(), &earlier) == 0 && S_ISREG(earlier.st_mode)
                            ? S_IRUSR | S_IWUSR
                            : 0666;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
    if (fd < 0) {
        return errno == EEXIST ? NewFile::name_taken : NewFile::failed;
    }
    file = fdopen(fd, "wb");
    if (file == nullptr) {
        close(fd);
        unlink(path.c_str());
        return NewFile::failed;
    }
    return NewFile::created;
}

namespace {

// Where Linux keeps a file's access control list, which its own calls copy
// whole, as sed -i and cp -p do.
const char* const ACCESS_LIST = "system.posix_acl_access";

// An access list as `get` reads it, getxattr's way (a size first, then the
// bytes, again while the list grows between the two): false when it cannot
// be read, `list` empty when the file has none or its file system keeps
// none.
template <typename Get> bool read_list(Get get, std::string& list) {
    list.clear();
    for (;;) {
        const ssize_t size = get(nullptr, 0);
        if (size < 0) {
            return errno == ENODATA || errno == ENOTSUP;
        }
        list.resize(static_cast<std::size_t>(size));
        const ssize_t read = get(&list[0], list.size());
        if (read >= 0) {
            list.resize(static_cast<std::size_t>(read));
            return true;
        }
        if (errno != ERANGE) {
            return false;
        }
    }
}

// The access list of the file `path` names, not followed if a link.
bool read_access_list(const std::string& path, std::string& list) {
    return read_list(
        [&path](void* bytes, std::size_t size) {
            return lgetxattr(path.c_str(), ACCESS_LIST, bytes, size);
        },
        list);
}

// The access list of an open file.
bool read_open_access_list(int fd, std::string& list) {
    return read_list(
        [fd](void* bytes, std::size_t size) { return fgetxattr(fd, ACCESS_LIST, bytes, size); },
        list);
}

// The read, write and execute bits that the new file may give, given the
// earlier file's and who owns the new one. Whoever the new file no longer
// counts as its owner or in its group falls into a later class, and gets no
// more there than they had: a group the system does not let the new file
// keep loses its bits, and its members, now others, keep no more than the
// group had; the earlier owner, now in the group or among the others, no
// more than the owner had.
mode_t allowed_bits(const struct stat& earlier, const struct stat& now) {
    mode_t owner = earlier.st_mode & S_IRWXU;
    mode_t group = earlier.st_mode & S_IRWXG;
    mode_t other = earlier.st_mode & S_IRWXO;
    if (now.st_gid != earlier.st_gid) {
        other &= group >> 3;
        group = 0;
    }
    if (now.st_uid != earlier.st_uid) {
        group &= owner >> 3;
        other &= owner >> 6;
    }
    return owner | group | other;
}

// The tags of a stored access list's entries, after its 4-byte version:
// each entry is a 16-bit tag, 16-bit permissions and a 32-bit id, little
// endian.
constexpr unsigned GROUP_ENTRY = 0x04;
constexpr unsigned MASK_ENTRY = 0x10;
constexpr unsigned OTHER_ENTRY = 0x20;
constexpr std::size_t LIST_HEADER = 4;
constexpr std::size_t LIST_ENTRY = 8;

// `list` with the group's entry and the mask, which bounds every named user
// and group, limited to the group's bits of `bits`, and the others' entry to
// theirs.
std::string limited_list(std::string list, mode_t bits) {
    for (std::size_t at = LIST_HEADER; at + LIST_ENTRY <= list.size(); at += LIST_ENTRY) {
        const unsigned tag = static_cast<unsigned char>(list[at]) |
                             static_cast<unsigned>(static_cast<unsigned char>(list[at + 1])) << 8;
        unsigned limit = 07;
        if (tag == GROUP_ENTRY || tag == MASK_ENTRY) {
            limit = (bits >> 3) & 07;
        } else if (tag == OTHER_ENTRY) {
            limit = bits & 07;
        }
        list[at + 2] = static_cast<char>(static_cast<unsigned char>(list[at + 2]) & limit);
    }
    return list;
}

// Gives the open new file the owner, group, bits and access list (`list`)
// of the file `earlier` describes, as far as the system lets it, and tells
// whether the new file then gives nobody any access the earlier one did not.
// A call may fail where the file system keeps no permissions (a FAT volume
// gives every file the same) or the system does not let this user: what
// the file has afterwards decides. Without a list of its own, any list the
// new file inherited from its folder goes first, or the bits of its group
// would become the limit for the users it names.
bool take_permissions(int fd, const struct stat& earlier, const std::string& list) {
    struct stat now {};
    if (fstat(fd, &now) != 0) {
        return false;
    }
    // Root keeps both; another user keeps a group they are a member of.
    if (now.st_uid != earlier.st_uid || now.st_gid != earlier.st_gid) {
        if (fchown(fd, earlier.st_uid, earlier.st_gid) != 0) {
            (void)fchown(fd, static_cast<uid_t>(-1), earlier.st_gid);
        }
        if (fstat(fd, &now) != 0) {
            return false;
        }
    }
    const mode_t allowed = allowed_bits(earlier, now);
    const bool same_owners = now.st_uid == earlier.st_uid && now.st_gid == earlier.st_gid;
    const std::string wanted = list.empty() || same_owners ? list : limited_list(list, allowed);
    if (!wanted.empty()) {
        (void)fsetxattr(fd, ACCESS_LIST, wanted.data(), wanted.size(), 0);
    } else {
        (void)fremovexattr(fd, ACCESS_LIST);
        (void)fchmod(fd, allowed);
    }
    std::string given;
    return fstat(fd, &now) == 0 && (now.st_mode & ~allowed & (S_IRWXU | S_IRWXG | S_IRWXO)) == 0 &&
           read_open_access_list(fd, given) && (given.empty() || given == wanted);
}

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

// Gives the open new file the permissions of a regular file at `to`. An
// earlier regular file's owner decides about the new one: one they
// protected from writing stays, and one they kept private stays private;
// one that cannot be given the earlier one's permissions replaces nothing.
// A symbolic link named `to` is replaced, not followed, so neither its bits
// nor its target's count, and the new file keeps those it was created with.
bool take_earlier_permissions(int fd, const std::string& to) {
    struct stat earlier {};
    if (lstat(to.c_str(), &earlier) != 0 || !S_ISREG(earlier.st_mode)) {
        return true;
    }
    std::string list;
    return (earlier.st_mode & S_IWUSR) != 0 && read_access_list(to, list) &&
           take_permissions(fd, earlier, list);
}

} // namespace

bool replace_file(std::FILE* file, const std::string& from, const std::string& to) {
    const int fd = fileno(file);
    struct stat opened {};
    const bool known = fstat(fd, &opened) == 0;
    // Nothing is done by name to `from` but the rename, or after a failure
    // its removal while it is still the run's own: a link or another file
    // that someone who may write the folder put in its place is never
    // touched. They can still do so between the check and the rename, but
    // could as well replace `to` itself.
    const bool ready = known && take_earlier_permissions(fd, to) && names_file(from, opened);
    const bool closed = std::fclose(file) == 0;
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
    struct stat opened {};
    const bool known = fstat(fileno(file), &opened) == 0;
    (void)std::fclose(file);
    if (known) {
        remove_if_still(path, opened);
    }
}

namespace {

// The terminal's settings before the wait, for the signal handler to put back,
// and those of the wait, for the handler of SIGCONT to put in place again.
termios saved_terminal{};
termios waiting_terminal{};

// The signals whose default action ends the program, by terminating it or
// by a core dump; SIGKILL aside, which no handler can catch. Ctrl-C and
// Ctrl-\ are keys during the wait, so these come from outside: a closed
// terminal window, kill, a timeout, a parent's alarm or its own signals.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

// So are the real-time ones, which a program can only number at run time.
bool ends_by_default(int signal_number) {
    return std::find(std::begin(ENDING_SIGNALS), std::end(ENDING_SIGNALS), signal_number) !=
               std::end(ENDING_SIGNALS) ||
           (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
}

// What each signal did before the wait, indexed by its number.
using Dispositions = struct sigaction[NSIG];

extern "C" void restore_terminal_and_end(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    // SA_RESETHAND has put the default action back: the signal, pending
    // until this handler returns, ends the program as it would have
    // without the handler.
    (void)raise(signal_number);
}

// Until the settings are back, a signal that would end the program puts them
// back first. One the caller chose to ignore stays ignored.
void catch_ending_signals(Dispositions& previous) {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (ends_by_default(signal_number) &&
            sigaction(signal_number, nullptr, &previous[signal_number]) == 0 &&
            previous[signal_number].sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
}

void release_ending_signals(const Dispositions& previous) {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (ends_by_default(signal_number)) {
            sigaction(signal_number, &previous[signal_number], nullptr);
        }
    }
}

// A shell that stopped the program put its own settings back on the
// terminal: line mode, echo, Ctrl-C as a signal. Continued in the
// foreground, the wait takes its own again; in the background it would be
// stopped for changing them, and the next fg continues it once more.
extern "C" void resume_waiting(int /*signal_number*/) {
    const int saved_errno = errno;
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &waiting_terminal);
    }
    errno = saved_errno;
}

void catch_continue(struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = resume_waiting;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, &previous);
}

// One byte from the terminal. A terminal that another program left
// non-blocking returns at once with nothing: poll sleeps until a key comes.
void read_one_key() {
    char key = 0;
    for (;;) {
        if (read(STDIN_FILENO, &key, 1) >= 0 || (errno != EINTR && errno != EAGAIN)) {
            return;
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
            return;
        }
    }
}

} // namespace

void wait_for_key() {
    // A pipe or /dev/null has nobody to press a key: never hang it. Nor does
    // a terminal that is not this program's own (under setsid it belongs to
    // another session, whose shell reads it), nor one whose foreground is
    // another job: a background job that changed its settings would be
    // stopped, and a key typed there is meant for the shell. tcgetpgrp
    // fails on a terminal that is not the controlling one. With the message
    // in a file, a pipe or a shell's variable, nobody has read it, and
    // nobody would know to press a key.
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 ||
        tcgetpgrp(STDIN_FILENO) != getpgrp() || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return;
    }
    Dispositions previous{};
    catch_ending_signals(previous);
    waiting_terminal = saved_terminal;
    // Without ISIG, Ctrl-C is read as a key, as on the Windows console, and
    // cannot end the program before the settings are put back; without IXON,
    // so are Ctrl-S and Ctrl-Q, which would otherwise pause and resume output.
    waiting_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    waiting_terminal.c_iflag &= ~static_cast<tcflag_t>(IXON);
    waiting_terminal.c_cc[VMIN] = 1;
    waiting_terminal.c_cc[VTIME] = 0;
    struct sigaction previous_continue {};
    catch_continue(previous_continue);
    const bool waiting = tcsetattr(STDIN_FILENO, TCSANOW, &waiting_terminal) == 0;
    if (waiting) {
        read_one_key();
    }
    // Released first: a SIGCONT after the settings are back must not undo them.
    sigaction(SIGCONT, &previous_continue, nullptr);
    if (waiting) {
        // An arrow or a function key sends several bytes, a letter beyond
        // ASCII two or more: TCSAFLUSH drops the rest, or the shell would
        // read them as its next input.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    }
    release_ending_signals(previous);
}
