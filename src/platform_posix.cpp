// POSIX side of the platform layer: the shell has already expanded wildcards,
// paths are bytes with "/" between folders, and the key wait is a raw read
// from the terminal.
#include "platform.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/stat.h>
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

std::FILE* open_for_reading(const std::string& path) {
    std::FILE* file = std::fopen(path.c_str(), "rb");
    if (file == nullptr) {
        return nullptr;
    }
    // fopen happily opens a folder; reading it would only fail later.
    struct stat status {};
    if (fstat(fileno(file), &status) != 0 || S_ISDIR(status.st_mode)) {
        (void)std::fclose(file);
        return nullptr;
    }
    return file;
}

std::FILE* create_temporary_beside(const std::string& target, std::string& temporary_path) {
    // O_EXCL never reuses a name, and mode 0666 lets the umask decide the
    // final file's permissions, as it would for a plainly created one.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary_path = target + ".tmp" + std::to_string(getpid()) + "_" + std::to_string(attempt);
        const int fd = open(temporary_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            std::FILE* file = fdopen(fd, "wb");
            if (file == nullptr) {
                close(fd);
                unlink(temporary_path.c_str());
            }
            return file;
        }
        if (errno != EEXIST) {
            return nullptr;
        }
    }
    return nullptr;
}

bool replace_file(const std::string& from, const std::string& to) {
    // A rename that replaces a file makes ext4 and btrfs write the new
    // file's data before the new name: after a power cut code.c holds one
    // run's text, not an empty file.
    return std::rename(from.c_str(), to.c_str()) == 0;
}

bool remove_file(const std::string& path) {
    return std::remove(path.c_str()) == 0;
}

void wait_for_key() {
    // A script or a pipe has nobody to press a key: never hang it.
    if (isatty(STDIN_FILENO) == 0) {
        return;
    }
    termios saved{};
    if (tcgetattr(STDIN_FILENO, &saved) != 0) {
        return;
    }
    termios raw = saved;
    // Without ISIG, Ctrl-C is read as a key, as on the Windows console, and
    // cannot end the program before the settings are put back.
    raw.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    raw.c_cc[VMIN] = 1;
    raw.c_cc[VTIME] = 0;
    if (tcsetattr(STDIN_FILENO, TCSANOW, &raw) != 0) {
        return;
    }
    char key = 0;
    while (read(STDIN_FILENO, &key, 1) < 0 && errno == EINTR) {
    }
    tcsetattr(STDIN_FILENO, TCSANOW, &saved);
}
