// The copy of the program that end-to-end tests run.
#include "support/program_copy.h"

#include "support/test_files.h"

// Puts the program into a test's folder and starts it there, the path from copy_program serving
// run_on_images as both executable and argument 0.
std::filesystem::path copy_program(const std::filesystem::path& folder) {
    const std::filesystem::path program =
        folder / std::filesystem::u8path(BMP2PLANES_PROGRAM).filename();
    // Throws if the folder is missing or already holds a file of that name, so call this once per
    // folder.
    std::filesystem::copy_file(std::filesystem::u8path(BMP2PLANES_PROGRAM), program);
    return program;
}

RunResult run_on_images(const std::filesystem::path& program,
                        const std::vector<std::string>& images, const std::filesystem::path& folder,
                        Input input) {
    std::vector<std::string> arguments{utf8_path(program)};
    arguments.insert(arguments.end(), images.begin(), images.end());
    // On POSIX the child enters `folder` before exec, so relative image paths, and a relative
    // `program`, resolve from there.
    return run_program(utf8_path(program), arguments, utf8_path(folder), input);
}
