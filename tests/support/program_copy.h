// A copy of the program under test in a folder of its own, where its runs
// write code.c, and a run of it as a shell or a drop onto its icon starts it.
#pragma once

#include "support/run_program.h"

#include <filesystem>
#include <string>
#include <vector>

// Copies the program under test into `folder` under its own file name, and
// returns the copy's path.
std::filesystem::path copy_program(const std::filesystem::path& folder);

// Runs `program` by its full path on `images`, in `folder`.
RunResult run_on_images(const std::filesystem::path& program,
                        const std::vector<std::string>& images, const std::filesystem::path& folder,
                        Input input = Input::none);
