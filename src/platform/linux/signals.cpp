// The signals whose default action ends a program on Linux, as signal(7)
// lists them.
#include "posix/signals.h"

#include <algorithm>
#include <csignal>
#include <iterator>

namespace {

// Ctrl-C and Ctrl-\ are keys during the wait, so these come from outside: a
// closed terminal window, kill, a timeout, a parent's alarm or its own
// signals.
constexpr int ENDING_SIGNALS[] = {
    SIGHUP,  SIGINT,    SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,
    SIGUSR1, SIGSEGV,   SIGUSR2, SIGPIPE, SIGALRM, SIGTERM, SIGSTKFLT, SIGXCPU,
    SIGXFSZ, SIGVTALRM, SIGPROF, SIGIO,   SIGPWR,  SIGSYS,
};

} // namespace

// So are the real-time ones, which a program can only number at run time.
bool ends_by_default(int signal_number) {
    return std::find(std::begin(ENDING_SIGNALS), std::end(ENDING_SIGNALS), signal_number) !=
               std::end(ENDING_SIGNALS) ||
           (signal_number >= SIGRTMIN && signal_number <= SIGRTMAX);
}
