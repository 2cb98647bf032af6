// The POSIX command line and the image's stream: the shell has already
// expanded wildcards, and paths are bytes with "/" between folders.
#include "platform.h"

#include <sys/stat.h>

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
