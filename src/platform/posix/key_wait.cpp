// The POSIX key wait: one raw read from the controlling terminal, with its
// settings put back whatever ends the wait.
#include "platform.h"
#include "posix/signals.h"

#include <cerrno>
#include <csignal>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The terminal's settings before the wait, for the signal handler to put back,
// and those of the wait, for the handler of SIGCONT to put in place again.
termios saved_terminal{};
termios waiting_terminal{};

// What each signal did before the wait, indexed by its number.
using Dispositions = struct sigaction[NSIG];

extern "C" void restore_terminal_and_end(int signal_number) {
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    // SA_RESETHAND has put the default action back: the signal, pending
    // until this handler returns, ends the program as it would have
    // without the handler.
    (void)raise(signal_number);
}

// Until the settings are back, a signal that would end the program puts them
// back first. One the caller chose to ignore stays ignored.
void catch_ending_signals(Dispositions& previous) {
    struct sigaction action {};
    action.sa_handler = restore_terminal_and_end;
    action.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&action.sa_mask);
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (ends_by_default(signal_number) &&
            sigaction(signal_number, nullptr, &previous[signal_number]) == 0 &&
            previous[signal_number].sa_handler != SIG_IGN) {
            sigaction(signal_number, &action, nullptr);
        }
    }
}

void release_ending_signals(const Dispositions& previous) {
    for (int signal_number = 1; signal_number < NSIG; ++signal_number) {
        if (ends_by_default(signal_number)) {
            sigaction(signal_number, &previous[signal_number], nullptr);
        }
    }
}

// A shell that stopped the program put its own settings back on the
// terminal: line mode, echo, Ctrl-C as a signal. Continued in the
// foreground, the wait takes its own again; in the background it would be
// stopped for changing them, and the next fg continues it once more.
extern "C" void resume_waiting(int /*signal_number*/) {
    const int saved_errno = errno;
    if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
        tcsetattr(STDIN_FILENO, TCSANOW, &waiting_terminal);
    }
    errno = saved_errno;
}

void catch_continue(struct sigaction& previous) {
    struct sigaction action {};
    action.sa_handler = resume_waiting;
    sigemptyset(&action.sa_mask);
    sigaction(SIGCONT, &action, &previous);
}

// One byte from the terminal. A terminal that another program left
// non-blocking returns at once with nothing: poll sleeps until a key comes.
void read_one_key() {
    char key = 0;
    for (;;) {
        if (read(STDIN_FILENO, &key, 1) >= 0 || (errno != EINTR && errno != EAGAIN)) {
            return;
        }
        pollfd ready{STDIN_FILENO, POLLIN, 0};
        if (poll(&ready, 1, -1) < 0 && errno != EINTR) {
            return;
        }
    }
}

} // namespace

void wait_for_key() {
    // A pipe or /dev/null has nobody to press a key: never hang it. Nor does
    // a terminal that is not this program's own (under setsid it belongs to
    // another session, whose shell reads it), nor one whose foreground is
    // another job: a background job that changed its settings would be
    // stopped, and a key typed there is meant for the shell. tcgetpgrp
    // fails on a terminal that is not the controlling one. With the message
    // in a file, a pipe or a shell's variable, nobody has read it, and
    // nobody would know to press a key.
    if (isatty(STDIN_FILENO) == 0 || isatty(STDOUT_FILENO) == 0 ||
        tcgetpgrp(STDIN_FILENO) != getpgrp() || tcgetattr(STDIN_FILENO, &saved_terminal) != 0) {
        return;
    }
    Dispositions previous{};
    catch_ending_signals(previous);
    waiting_terminal = saved_terminal;
    // Without ISIG, Ctrl-C is read as a key, as on the Windows console, and
    // cannot end the program before the settings are put back; without IXON,
    // so are Ctrl-S and Ctrl-Q, which would otherwise pause and resume output.
    waiting_terminal.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ISIG);
    waiting_terminal.c_iflag &= ~static_cast<tcflag_t>(IXON);
    waiting_terminal.c_cc[VMIN] = 1;
    waiting_terminal.c_cc[VTIME] = 0;
    struct sigaction previous_continue {};
    catch_continue(previous_continue);
    const bool waiting = tcsetattr(STDIN_FILENO, TCSANOW, &waiting_terminal) == 0;
    if (waiting) {
        read_one_key();
    }
    // Released first: a SIGCONT after the settings are back must not undo them.
    sigaction(SIGCONT, &previous_continue, nullptr);
    if (waiting) {
        // An arrow or a function key sends several bytes, a letter beyond
        // ASCII two or more: TCSAFLUSH drops the rest, or the shell would
        // read them as its next input.
        tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved_terminal);
    }
    release_ending_signals(previous);
}
