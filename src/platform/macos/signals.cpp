// The signals whose default action ends a program on macOS, as its
// signal(3) lists them: no real-time ones, SIGEMT, and SIGIO ignored.
#include "posix/signals.h"

#include <algorithm>
#include <csignal>
#include <iterator>

namespace {

// Ctrl-C and Ctrl-\ are keys during the wait, so these come from outside: a
// closed terminal window, kill, a timeout, a parent's alarm or its own
// signals.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP, SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT,   SIGEMT,  SIGFPE,  SIGBUS,  SIGSEGV,
    SIGSYS, SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGVTALRM, SIGPROF, SIGUSR1, SIGUSR2, SIGXFSZ,
};

} // namespace

bool ends_by_default(int signal_number) {
    return std::find(std::begin(ENDING_SIGNALS), std::end(ENDING_SIGNALS), signal_number) !=
           std::end(ENDING_SIGNALS);
}
