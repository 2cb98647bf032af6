// Where the running POSIX program is: the folder a PATH search found it in,
// or the file the system says it runs from.
#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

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
