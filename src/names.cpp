// A path's folder and an image's stem, split at the platform's separators.
#include "names.h"

std::string folder_of(const std::string& path, const char* separators) {
    const std::size_t last = path.find_last_of(separators);
    return last == std::string::npos ? std::string() : path.substr(0, last + 1);
}

std::string symbol_stem(const std::string& image_path, const char* separators) {
    const std::string name = image_path.substr(folder_of(image_path, separators).size());
    return name.substr(0, name.find('.'));
}
