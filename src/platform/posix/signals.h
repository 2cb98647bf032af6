// Which signals end a program by default: each system has its own, and
// cmake/linux.cmake or cmake/macos.cmake picks the file that lists them.
#pragma once

// Whether `signal_number`'s default action ends the program, by terminating
// it or by a core dump; SIGKILL aside, which no handler can catch.
bool ends_by_default(int signal_number);
