// The words a user reads for each outcome: one table for the console program
// and the page.
#pragma once

#include "planes.h"

// "" for ok.
const char* message_for(ReadOutcome outcome);
const char* message_for(WriteOutcome outcome);
const char* message_for(UsageOutcome outcome);
