// This process on Windows: its id; no file-size limit applies.
#include "platform.h"

#include <windows.h>

unsigned long process_id() {
    return GetCurrentProcessId();
}

bool file_size_allowed(std::size_t /*bytes*/) {
    return true;
}
