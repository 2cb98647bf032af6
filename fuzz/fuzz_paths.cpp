// Feeds arbitrary strings to the rules that turn paths into the array names
// and the output path.
#include "declarations_writer.h"
#include "platform.h"

#include <cstdint>
#include <cstdlib>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    // A path never holds a NUL.
    std::string path(reinterpret_cast<const char*>(data), size);
    path = path.substr(0, path.find('\0'));
    const std::string separators = path_separators();

    const std::size_t last = path.find_last_of(separators);
    const std::string name = last == std::string::npos ? path : path.substr(last + 1);
    const std::string stem = symbol_stem(path);
    if (name.compare(0, stem.size(), stem) != 0 || stem.find('.') != std::string::npos ||
        stem.find_first_of(separators) != std::string::npos) {
        std::abort();
    }
    if (stem.size() < name.size() && name[stem.size()] != '.') {
        std::abort();
    }

    const std::string output = output_path_for(path);
    const std::string code = "code.c";
    // Only a bare name can leave the folder unknown.
    if (output.empty() && last == std::string::npos) {
        return 0;
    }
    if (output.size() < code.size() ||
        output.compare(output.size() - code.size(), code.size(), code) != 0) {
        std::abort();
    }
    if (last != std::string::npos && output != path.substr(0, last + 1) + code) {
        std::abort();
    }
    return 0;
}
