// The image's file step: reads the bitmap named on the command line, forward
// only, and hands its bytes to the reader's checks.
#pragma once

#include "planes.h"

#include <cstdio>
#include <string>

// Opens the image at `path`, checks and reads it, and closes it again. On
// `ok`, `size` and `table` are complete; otherwise they are not to be used.
ReadOutcome read_bitmap(const std::string& path, ImageSize& size, PlaneTable& table);

// The same on an open stream, which stays open: where reading fails, the
// image could not be read at all, whatever its bytes so far.
ReadOutcome read_bitmap_stream(std::FILE* image, ImageSize& size, PlaneTable& table);
