// A copy of the Windows program in a folder of its own, with art/ for the
// images it is run on from there.
#pragma once

#include "support/program_copy.h"
#include "support/run_program.h"
#include "support/test_files.h"

#include <filesystem>
#include <string>
#include <vector>

class WindowsProgram : public InTemporaryFolder {
  protected:
    void SetUp() override {
        InTemporaryFolder::SetUp();
        program = copy_program(folder);
        art = folder / "art";
        std::filesystem::create_directory(art);
    }

    void add_image(const std::filesystem::path& name) {
        write_file(art / name, one_row_bitmap());
    }

    RunResult run(const std::vector<std::string>& images) {
        return run_on_images(program, images, art);
    }

    std::filesystem::path program, art;
};
