// A copy of the Windows program in a folder of its own, with art/ for the
// images it is run on from there.
#pragma once

#include "support/run_program.h"
#include "support/test_files.h"

#include <filesystem>
#include <string>
#include <vector>

class WindowsProgram : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        program = folder / std::filesystem::path(BMP2PLANES_PROGRAM).filename();
        std::filesystem::copy_file(BMP2PLANES_PROGRAM, program);
        art = folder / "art";
        std::filesystem::create_directory(art);
    }

    void add_image(const std::filesystem::path& name) {
        write_file(art / name, one_row_bitmap());
    }

    RunResult run(const std::vector<std::string>& images) {
        std::vector<std::string> arguments{utf8_path(program)};
        arguments.insert(arguments.end(), images.begin(), images.end());
        return run_program(utf8_path(program), arguments, utf8_path(art));
    }

    std::filesystem::path program, art;
};
