// Where the POSIX program was started from by name: the file a PATH search
// finds, when that is the file the system says it runs from.
#include "platform.h"

#include <algorithm>
#include <cstdlib>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Whether a file is the running program itself, or a link to it. exec -a and
// a shell's table of programs it ran before can start one copy under a name
// that PATH finds as another. Where the system cannot say (Linux without
// /proc), the PATH search is the best there is. The file at the path the
// system gives is compared, not the file /proc/self/exe stands for: under an
// emulator such as qemu-user, that is the emulator.
bool is_running_program(const struct stat& file) {
    const std::string path = executable_path();
    if (path.empty()) {
        return true;
    }
    struct stat running {};
    return stat(path.c_str(), &running) == 0 && file.st_dev == running.st_dev &&
           file.st_ino == running.st_ino;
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
