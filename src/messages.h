// The words a user reads for each outcome: one table for the console program
// and the page.
#pragma once

#include "planes.h"

// "" for ok.
const char* message_for(ReadOutcome outcome);
const char* message_for(WriteOutcome outcome);
const char* message_for(UsageOutcome outcome);

// For the page's way back from pasted declarations to a sprite.
const char* message_for(DeclarationsOutcome outcome);
