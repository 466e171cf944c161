// SPDX-License-Identifier: MIT
// The key mode, and what it takes to give the terminal back on every path.
// The terminal is shared with the user's shell and with the other programs
// of a pipeline: the wait takes it only in the foreground, saves the user's
// settings first, and puts them back after the key and before the process
// ends or stops by a signal, but only while the terminal still holds the
// wait's own mode, so that another program's mode is never overwritten.
#include "terminal_posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <ctime>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the signal handlers need: the user's settings, the key mode as the
// terminal holds it, whether the wait holds it now, and whether the process
// has been continued since the mode was taken.
termios user_settings{};
termios key_settings{};
volatile std::sig_atomic_t holding = 0;
volatile std::sig_atomic_t continued = 0;

// The signals whose default action ends the process, and SIGTSTP, which
// stops it: during the key mode each gives the terminal back first.
constexpr std::array ending_signals = {
    SIGHUP,    SIGINT,  SIGQUIT, SIGILL,  SIGTRAP, SIGABRT, SIGBUS,    SIGFPE,  SIGUSR1, SIGSEGV,
    SIGUSR2,   SIGPIPE, SIGALRM, SIGTERM, SIGXCPU, SIGXFSZ, SIGVTALRM, SIGPROF, SIGSYS,  SIGTSTP,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGEMT
    SIGEMT,
#endif
};

bool ends_or_stops(int number)
{
    if (std::find(ending_signals.begin(), ending_signals.end(), number) != ending_signals.end()) {
        return true;
    }
#ifdef SIGRTMIN
    // The real-time signals, too, end a process that does not handle them.
    return number >= SIGRTMIN && number <= SIGRTMAX;
#else
    return false;
#endif
}

// The signals that the key mode traps, each with the action it replaced.
struct Trap
{
    int number;
    struct sigaction replaced;
};

std::array<Trap, NSIG> traps{};
std::size_t trap_count = 0;
sigset_t trapped{};

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Whether the terminal holds the key mode: no one else has changed it since.
bool still_ours()
{
    termios now{};
    return holding != 0 && tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, key_settings);
}

// With SIGTTOU blocked the system lets even a background process set the
// terminal, so giving it back can never stop the process; and it only ever
// puts back the settings that the wait found.
void give_back_settings()
{
    if (!still_ours()) {
        return;
    }
    sigset_t ttou{};
    sigset_t before{};
    sigemptyset(&ttou);
    sigaddset(&ttou, SIGTTOU);
    sigprocmask(SIG_BLOCK, &ttou, &before);
    tcsetattr(STDIN_FILENO, TCSANOW, &user_settings);
    sigprocmask(SIG_SETMASK, &before, nullptr);
}

// The action of a handler: system calls restart after it (pselect, which
// the wait uses, never does), and it blocks nothing more.
struct sigaction handled_by(void (*handler)(int))
{
    struct sigaction action
    {
    };
    action.sa_handler = handler;
    action.sa_flags = SA_RESTART;
    sigemptyset(&action.sa_mask);
    return action;
}

extern "C" void note_continue(int /*signal_number*/)
{
    continued = 1;
}

// Gives the terminal back and the signal its old action, then raises it
// again: the process ends by it, so that its status still shows it, or
// stops, and is to take the terminal again once continued. While it is
// stopped every signal has its old action, so a stopped wait that is
// killed just ends, with no handler left to touch the terminal.
extern "C" void give_back_then_act(int signal_number)
{
    const int saved_errno = errno;
    leave_key_mode();
    sigprocmask(SIG_UNBLOCK, &trapped, nullptr);
    static_cast<void>(raise(signal_number));
    continued = 1;
    errno = saved_errno;
}

// All old actions are saved before the first handler goes in, so that a
// handler that runs meanwhile can put every one of them back.
void install_traps()
{
    trap_count = 0;
    sigemptyset(&trapped);
    for (int number = 1; number < NSIG; ++number) {
        Trap trap{number, {}};
        if ((ends_or_stops(number) || number == SIGCONT) &&
            sigaction(number, nullptr, &trap.replaced) == 0 &&
            // A signal that the caller ignores (nohup, say) stays ignored.
            trap.replaced.sa_handler != SIG_IGN) {
            traps[trap_count++] = trap;
            sigaddset(&trapped, number);
        }
    }
    for (std::size_t i = 0; i < trap_count; ++i) {
        const struct sigaction action =
            handled_by(traps[i].number == SIGCONT ? note_continue : give_back_then_act);
        sigaction(traps[i].number, &action, nullptr);
    }
}

void remove_traps()
{
    for (std::size_t i = 0; i < trap_count; ++i) {
        sigaction(traps[i].number, &traps[i].replaced, nullptr);
    }
}

// Stops the process group as the system stops a background reader of the
// terminal, and tells whether it was stopped and then continued. The stop
// is discarded where SIGTTIN is ignored or blocked, or the group orphaned:
// there the system would refuse the read, and there is no key to wait for.
bool stopped_for_terminal_input()
{
    struct sigaction ttin
    {
    };
    sigset_t blocked{};
    sigaction(SIGTTIN, nullptr, &ttin);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if (ttin.sa_handler == SIG_IGN || sigismember(&blocked, SIGTTIN) != 0) {
        return false;
    }
    const struct sigaction note = handled_by(note_continue);
    struct sigaction replaced
    {
    };
    sigaction(SIGCONT, &note, &replaced);
    continued = 0;
    kill(0, SIGTTIN);
    // A stop and its SIGCONT have both been dealt with before kill returns.
    const bool was_stopped = continued != 0;
    sigaction(SIGCONT, &replaced, nullptr);
    continued = 0;
    return was_stopped;
}

} // namespace

bool wait_for_foreground()
{
    for (;;) {
        const pid_t foreground = tcgetpgrp(STDIN_FILENO);
        // -1: not the process's controlling terminal (`setsid`), whose keys
        // and signals go to another session: it is not the wait's to hold.
        if (foreground < 0) {
            return false;
        }
        if (foreground == getpgrp()) {
            return true;
        }
        if (!stopped_for_terminal_input()) {
            return false;
        }
    }
}

bool terminal_in_key_mode()
{
    termios now{};
    return tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) == 0;
}

bool enter_key_mode()
{
    if (tcgetattr(STDIN_FILENO, &user_settings) != 0) {
        return false;
    }
    key_settings = user_settings;
    key_settings.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_settings.c_cc[VMIN] = 1;
    key_settings.c_cc[VTIME] = 0;
    continued = 0;
    install_traps();
    holding = 1;
    // TCSAFLUSH drops what was typed before: a key counts only once the
    // prompt can be seen.
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &key_settings) != 0) {
        leave_key_mode();
        return false;
    }
    // "Still ours" compares with the mode as the terminal took it, which
    // need not be every bit that was asked for; the handlers must not see
    // it half copied.
    termios taken{};
    if (tcgetattr(STDIN_FILENO, &taken) == 0) {
        sigset_t before{};
        sigprocmask(SIG_BLOCK, &trapped, &before);
        key_settings = taken;
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    return true;
}

void leave_key_mode()
{
    // The settings go back before the flag is cleared: a handler that runs
    // in between finds them back already, or puts them back itself.
    if (holding != 0) {
        give_back_settings();
        holding = 0;
    }
    remove_traps();
}

void discard_input()
{
    if (still_ours()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

Input await_input(int timeout_ms)
{
    // SIGCONT and SIGTSTP are held back from the look at the flag until the
    // wait itself lets them in, so that neither can slip in between and
    // leave the wait blind to a stop.
    sigset_t noted{};
    sigset_t before{};
    sigemptyset(&noted);
    sigaddset(&noted, SIGCONT);
    sigaddset(&noted, SIGTSTP);
    sigprocmask(SIG_BLOCK, &noted, &before);
    constexpr long ms_per_s = 1000;
    constexpr long ns_per_ms = 1000000;
    const timespec timeout{timeout_ms / ms_per_s, (timeout_ms % ms_per_s) * ns_per_ms};
    int ready = 0;
    while (continued == 0) {
        fd_set input{};
        FD_ZERO(&input);
        FD_SET(STDIN_FILENO, &input);
        ready = pselect(STDIN_FILENO + 1, &input, nullptr, nullptr,
                        timeout_ms < 0 ? nullptr : &timeout, &before);
        if (ready >= 0 || errno != EINTR) {
            break;
        }
    }
    sigprocmask(SIG_SETMASK, &before, nullptr);
    if (continued != 0) {
        continued = 0;
        return Input::continued;
    }
    // An error is left for the read to report.
    return ready == 0 ? Input::timed_out : Input::ready;
}
