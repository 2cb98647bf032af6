// Times the declarations reader on texts of about a megabyte in each shape
// that tests/support/large_texts.h lists: bench/reader builds it against a
// commit's reader and prints a markdown table.
#include "declarations_reader.h"
#include "support/large_texts.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>

int main(int argc, char** argv) {
    const std::size_t bytes = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 1000000;
    const char* only = argc > 2 ? argv[2] : nullptr;
    for (const LargeText& shape : large_texts(bytes)) {
        if (only != nullptr && std::string(only) != shape.name) {
            continue;
        }
        std::string stem;
        ImageSize size;
        PlaneTable table;
        const auto start = std::chrono::steady_clock::now();
        const auto outcome = read_declarations(shape.text, stem, size, table);
        const std::chrono::duration<double, std::milli> took =
            std::chrono::steady_clock::now() - start;
        std::printf("| %s | %zu | %.1f ms | %d |\n", shape.name, shape.text.size(), took.count(),
                    static_cast<int>(outcome));
        std::fflush(stdout);
    }
    return 0;
}
