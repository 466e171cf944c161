// SPDX-License-Identifier: MIT
// The key mode, and what it takes to give the terminal back on every path.
// The terminal is shared with the user's shell and with the other programs
// of a pipeline: the wait takes it only in the foreground, saves the user's
// settings first, and puts them back after the key and before the process
// ends or stops by a signal, but only while the terminal still holds the
// wait's own mode, so that another program's mode is never overwritten.
// The signal handlers only note what came in; the wait acts on it in its
// own course, as less and vim do. Only a fault, which cannot wait, gives
// the terminal back in its handler.
#include "terminal_posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <ctime>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

namespace {

// What the key mode does with a signal that comes while it holds the
// terminal. A signal that the caller ignores (nohup, say) stays ignored.
enum class Policy
{
    // Its default action ends the process: the terminal goes back first.
    end,
    // SIGTSTP: the terminal goes back, the process stops, and takes the
    // terminal again once continued.
    stop,
    // SIGCONT without a stop of the wait's own (SIGSTOP): the terminal may
    // have been someone else's meanwhile, and is taken again.
    take_again,
    // Raised at a faulting instruction (or by abort()), which no blocked
    // mask can hold back: the handler gives the terminal back itself, then
    // the signal ends the process. Sent by another process, it is an
    // ending signal like the others.
    fault,
};

struct SignalPolicy
{
    int number;
    Policy policy;
};

constexpr std::array policies = {
    SignalPolicy{SIGHUP, Policy::end},    SignalPolicy{SIGINT, Policy::end},
    SignalPolicy{SIGQUIT, Policy::end},   SignalPolicy{SIGUSR1, Policy::end},
    SignalPolicy{SIGUSR2, Policy::end},   SignalPolicy{SIGPIPE, Policy::end},
    SignalPolicy{SIGALRM, Policy::end},   SignalPolicy{SIGTERM, Policy::end},
    SignalPolicy{SIGXCPU, Policy::end},   SignalPolicy{SIGXFSZ, Policy::end},
    SignalPolicy{SIGVTALRM, Policy::end}, SignalPolicy{SIGPROF, Policy::end},
#ifdef SIGPOLL
    SignalPolicy{SIGPOLL, Policy::end},
#endif
#ifdef SIGSTKFLT
    SignalPolicy{SIGSTKFLT, Policy::end},
#endif
#ifdef SIGPWR
    SignalPolicy{SIGPWR, Policy::end},
#endif
#ifdef SIGEMT
    SignalPolicy{SIGEMT, Policy::end},
#endif
    SignalPolicy{SIGTSTP, Policy::stop},  SignalPolicy{SIGCONT, Policy::take_again},
    SignalPolicy{SIGSEGV, Policy::fault}, SignalPolicy{SIGBUS, Policy::fault},
    SignalPolicy{SIGFPE, Policy::fault},  SignalPolicy{SIGILL, Policy::fault},
    SignalPolicy{SIGTRAP, Policy::fault}, SignalPolicy{SIGSYS, Policy::fault},
    SignalPolicy{SIGABRT, Policy::fault},
};

std::optional<Policy> policy_of(int number)
{
    const auto* const found = std::find_if(policies.begin(), policies.end(),
                                           [number](SignalPolicy p) { return p.number == number; });
    if (found != policies.end()) {
        return found->policy;
    }
#ifdef SIGRTMIN
    // The real-time signals, too, end a process that does not handle them.
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        return Policy::end;
    }
#endif
    return std::nullopt;
}

// The signals that may be trapped: held back while the key mode is being
// set or given back, so that none can find it half done.
sigset_t trappable()
{
    sigset_t set{};
    sigemptyset(&set);
    for (int number = 1; number < NSIG; ++number) {
        if (policy_of(number)) {
            sigaddset(&set, number);
        }
    }
    return set;
}

// The key mode's state, which the fault handler reads: the user's settings,
// the key mode as the terminal took it, and whether the wait holds it now.
termios user_settings{};
termios key_settings{};
volatile std::sig_atomic_t holding = 0;
// Whether the wait has held the terminal in its key mode in this run.
bool held_before = false;

// The signal that came in during the key mode, or 0.
volatile std::sig_atomic_t noted = 0;

// The signals that the key mode traps, each with the action it replaced;
// and the process's mask from before, which await_input() lets them in by.
struct Trap
{
    int number;
    struct sigaction replaced;
};

std::array<Trap, NSIG> traps{};
std::size_t trap_count = 0;
sigset_t mask_before{};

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

// Ending signals outrank a stop, which outranks a continue: when several
// come in at once, the strongest is the one that acts.
int rank(int number)
{
    switch (policy_of(number).value_or(Policy::take_again)) {
    case Policy::end:
    case Policy::fault:
        return 3;
    case Policy::stop:
        return 2;
    case Policy::take_again:
        break;
    }
    return number == 0 ? 0 : 1;
}

extern "C" void note_signal(int number)
{
    if (rank(number) > rank(noted)) {
        noted = number;
    }
}

extern "C" void on_fault(int number, siginfo_t* info, void* /*context*/)
{
    if (info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) {
        note_signal(number);
        return;
    }
    const int saved_errno = errno;
    give_back_settings();
    holding = 0;
    // Its old action, which acts once the handler returns: the faulting
    // instruction runs again, or the raised signal comes in.
    for (std::size_t i = 0; i < trap_count; ++i) {
        if (traps[i].number == number) {
            sigaction(number, &traps[i].replaced, nullptr);
        }
    }
    static_cast<void>(raise(number));
    errno = saved_errno;
}

// The action of a handler, which blocks nothing more while it runs.
struct sigaction handled_by_noting()
{
    struct sigaction action
    {
    };
    action.sa_handler = note_signal;
    sigemptyset(&action.sa_mask);
    return action;
}

void install_traps()
{
    trap_count = 0;
    for (int number = 1; number < NSIG; ++number) {
        const std::optional<Policy> policy = policy_of(number);
        Trap trap{number, {}};
        if (!policy || sigaction(number, nullptr, &trap.replaced) != 0 ||
            trap.replaced.sa_handler == SIG_IGN) {
            continue;
        }
        traps[trap_count++] = trap;
        struct sigaction action = handled_by_noting();
        if (*policy == Policy::fault) {
            action.sa_sigaction = on_fault;
            action.sa_flags = SA_SIGINFO;
        }
        sigaction(number, &action, nullptr);
    }
}

void remove_traps()
{
    for (std::size_t i = 0; i < trap_count; ++i) {
        sigaction(traps[i].number, &traps[i].replaced, nullptr);
    }
    trap_count = 0;
}

termios key_mode_of(const termios& user)
{
    termios key = user;
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // Ctrl-S and Ctrl-Q are keys like any other, rather than flow control,
    // which would freeze the wait's own output.
    key.c_iflag &= ~static_cast<tcflag_t>(IXON);
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    return key;
}

// Stops the process group as the system stops a background reader of the
// terminal, and tells whether it was stopped and then continued. The stop
// is discarded where SIGTTIN is ignored or blocked, or the group orphaned:
// there the system would refuse the read, and there is no key to wait for.
bool stop_until_brought_to_front()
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
    const struct sigaction note = handled_by_noting();
    struct sigaction replaced
    {
    };
    sigaction(SIGCONT, &note, &replaced);
    noted = 0;
    kill(0, SIGTTIN);
    // A stop and its SIGCONT have both been dealt with before kill returns.
    const bool continued = noted == SIGCONT;
    sigaction(SIGCONT, &replaced, nullptr);
    noted = 0;
    return continued;
}

// Saves the user's settings and sets the key mode, with the signals held
// back: TCSAFLUSH may wait for output to drain, as on a slow line, and a
// signal meanwhile waits until the mode is known to be set.
Taken set_key_mode()
{
    termios user{};
    if (tcgetattr(STDIN_FILENO, &user) != 0) {
        return Taken::refused;
    }
    if ((user.c_lflag & ICANON) == 0) {
        // Another program's key mode: one that held it since before the
        // wait keeps it; one that took it from the wait's mode while the
        // process was stopped (a pager, stopped and continued with it) is
        // to put that mode back, which it saved.
        if (!held_before) {
            return Taken::refused;
        }
        holding = 1;
        return Taken::lent;
    }
    user_settings = user;
    // TCSAFLUSH drops what was typed before: a key counts only once the
    // prompt can be seen.
    key_settings = key_mode_of(user_settings);
    if (tcsetattr(STDIN_FILENO, TCSAFLUSH, &key_settings) != 0) {
        return Taken::refused;
    }
    // "Still ours" compares with the mode as the terminal took it, which
    // need not be every bit that was asked for; but a program that set its
    // own mode since (a pager starting) has not made that the wait's.
    termios taken{};
    if (tcgetattr(STDIN_FILENO, &taken) == 0 && taken.c_iflag == key_settings.c_iflag &&
        taken.c_lflag == key_settings.c_lflag && taken.c_cc[VMIN] == key_settings.c_cc[VMIN] &&
        taken.c_cc[VTIME] == key_settings.c_cc[VTIME]) {
        key_settings = taken;
    }
    holding = 1;
    held_before = true;
    return Taken::key_mode;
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
        if (!stop_until_brought_to_front()) {
            return false;
        }
    }
}

Holder keys_holder()
{
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) != 0) {
        return Holder::no_one;
    }
    if (holding != 0 && same_settings(now, key_settings)) {
        return Holder::wait;
    }
    return (now.c_lflag & ICANON) == 0 ? Holder::another_program : Holder::no_one;
}

Taken enter_key_mode()
{
    const sigset_t held_back = trappable();
    sigprocmask(SIG_BLOCK, &held_back, &mask_before);
    const Taken taken = holding != 0 ? Taken::lent : set_key_mode();
    if (taken == Taken::refused) {
        sigprocmask(SIG_SETMASK, &mask_before, nullptr);
        return taken;
    }
    noted = 0;
    install_traps();
    // A fault comes in at once from here; the rest when await_input() lets
    // them.
    sigset_t during = mask_before;
    for (std::size_t i = 0; i < trap_count; ++i) {
        if (policy_of(traps[i].number) != Policy::fault) {
            sigaddset(&during, traps[i].number);
        }
    }
    sigprocmask(SIG_SETMASK, &during, nullptr);
    return taken;
}

void leave_key_mode()
{
    const sigset_t held_back = trappable();
    sigprocmask(SIG_BLOCK, &held_back, nullptr);
    if (still_ours()) {
        give_back_settings();
        holding = 0;
    } else if (keys_holder() != Holder::another_program) {
        // Put back by someone else, the shell say, or gone: there is
        // nothing left to give back.
        holding = 0;
    }
    remove_traps();
    // What came in since is let in with its old action.
    sigprocmask(SIG_SETMASK, &mask_before, nullptr);
}

Input await_input(int timeout_ms, bool watch_input)
{
    constexpr long ms_per_s = 1000;
    constexpr long ns_per_ms = 1000000;
    const timespec timeout{timeout_ms / ms_per_s, (timeout_ms % ms_per_s) * ns_per_ms};
    fd_set input{};
    FD_ZERO(&input);
    FD_SET(STDIN_FILENO, &input);
    const int ready = pselect(watch_input ? STDIN_FILENO + 1 : 0, watch_input ? &input : nullptr,
                              nullptr, nullptr, &timeout, &mask_before);
    if (noted != 0) {
        return Input::signal;
    }
    // An error is left for the read to report.
    return ready == 0 || (ready < 0 && errno == EINTR) ? Input::timed_out : Input::ready;
}

std::size_t unread_input()
{
    int queued = 0;
    return ioctl(STDIN_FILENO, FIONREAD, &queued) == 0 && queued > 0
               ? static_cast<std::size_t>(queued)
               : 0;
}

bool hung_up()
{
    pollfd terminal{STDIN_FILENO, POLLIN, 0};
    return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

void discard_input()
{
    if (still_ours()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

Signalled noted_signal()
{
    switch (policy_of(noted).value_or(Policy::take_again)) {
    case Policy::end:
    case Policy::fault:
        return Signalled::end;
    case Policy::stop:
        return Signalled::stop;
    case Policy::take_again:
        break;
    }
    return Signalled::continued;
}

void let_signal_act()
{
    const int number = noted;
    noted = 0;
    // SIGCONT has done what it does: the terminal is to be taken again.
    if (number != 0 && number != SIGCONT) {
        static_cast<void>(raise(number));
    }
}
