// The text of an accepted image's two planes as two C array declarations:
// pure, over strings.
#pragma once

#include "planes.h"

#include <string>

// The whole text of code.c: the D and the L plane's declarations, named
// after `stem`, split by CR LF, with no line break at the end; "" for a size
// that no image the reader accepts has.
std::string declarations_text(const std::string& stem, const ImageSize& size,
                              const PlaneTable& table);
