// The words a user reads for each outcome: one table for the console program
// and the page.
#pragma once

#include "planes.h"

#include <cstddef>
#include <string>

// "" for ok.
const char* message_for(ReadOutcome outcome);
const char* message_for(WriteOutcome outcome);
const char* message_for(UsageOutcome outcome);

// For the page's way back from pasted declarations to a sprite. With a
// line (1 the first, 0 for the text as a whole), the message names it.
const char* message_for(DeclarationsOutcome outcome);
std::string message_for(DeclarationsOutcome outcome, std::size_t line);
