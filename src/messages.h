// The words a user reads for each outcome: one table for the console program
// and the page.
#pragma once

#include "planes.h"

extern const char* const NO_IMAGE;
extern const char* const TOO_MANY_IMAGES;

// "" for ok.
const char* message_for(ReadOutcome outcome);
const char* message_for(WriteOutcome outcome);

// For the page's way back from pasted declarations to a sprite.
const char* message_for(DeclarationsOutcome outcome);
