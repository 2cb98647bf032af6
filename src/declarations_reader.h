// Reads the two declarations that code.c holds, pasted whole or as two lines
// of a larger file, back into a sprite's name, size and planes: the way back
// from the declarations writer's text.
#pragma once

#include "planes.h"

#include <string>

// Takes the first definition "TYPE SD<stem>[]={...};" in `text` and the
// definition of SL<stem> wherever it stands; the stem is exactly what stands
// between "SD" and "[", whatever it holds. Accepts what the writer writes,
// with any spaces, line breaks and line comments between its other parts: one of WIDTH_FORMATS'
// types, each element 0x and exactly that type's number of lower-case hex
// digits. On `ok`, `stem`, `size` and `table` are complete; otherwise they
// are not to be used.
DeclarationsOutcome read_declarations(const std::string& text, std::string& stem, ImageSize& size,
                                      PlaneTable& table);
