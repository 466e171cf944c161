// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The key mode, and what it takes to give the terminal back on every path:
// save, switch, and always restore. The signal handlers only note what
// came in; the wait acts on it in its own course, as less and vim do. Only
// a fault, which cannot wait, gives the terminal back in its handler.
#include "terminal_posix.h"

#include "posix_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

// The one place that says what a signal asks of the wait while the key
// mode holds the terminal. A signal that the caller ignores (nohup, say)
// stays ignored, and one that is not here keeps its action.
struct TrappedSignal
{
    int number;
    Signalled asks;
    // Raised at a faulting instruction (or by abort()), which no blocked
    // mask can hold back: its handler gives the terminal back itself, then
    // the signal ends the process. Sent by another process, it is an
    // ending signal like the others.
    bool faults = false;
};

constexpr std::array trapped_signals = {
    TrappedSignal{SIGHUP, Signalled::end},
    TrappedSignal{SIGINT, Signalled::end},
    TrappedSignal{SIGQUIT, Signalled::end},
    TrappedSignal{SIGUSR1, Signalled::end},
    TrappedSignal{SIGUSR2, Signalled::end},
    TrappedSignal{SIGPIPE, Signalled::end},
    TrappedSignal{SIGALRM, Signalled::end},
    TrappedSignal{SIGTERM, Signalled::end},
    TrappedSignal{SIGXCPU, Signalled::end},
    TrappedSignal{SIGXFSZ, Signalled::end},
    TrappedSignal{SIGVTALRM, Signalled::end},
    TrappedSignal{SIGPROF, Signalled::end},
#ifdef SIGPOLL
    TrappedSignal{SIGPOLL, Signalled::end},
#endif
#ifdef SIGSTKFLT
    TrappedSignal{SIGSTKFLT, Signalled::end},
#endif
#ifdef SIGPWR
    TrappedSignal{SIGPWR, Signalled::end},
#endif
#ifdef SIGEMT
    TrappedSignal{SIGEMT, Signalled::end},
#endif
    // Ctrl-Z, and the stops that the system sends a background reader or
    // writer of the terminal, which another process may send as well.
    TrappedSignal{SIGTSTP, Signalled::stop},
    TrappedSignal{SIGTTIN, Signalled::stop},
    TrappedSignal{SIGTTOU, Signalled::stop},
    // SIGCONT without a stop of the wait's own (SIGSTOP).
    TrappedSignal{SIGCONT, Signalled::continued},
    TrappedSignal{SIGSEGV, Signalled::end, true},
    TrappedSignal{SIGBUS, Signalled::end, true},
    TrappedSignal{SIGFPE, Signalled::end, true},
    TrappedSignal{SIGILL, Signalled::end, true},
    TrappedSignal{SIGTRAP, Signalled::end, true},
    TrappedSignal{SIGSYS, Signalled::end, true},
    TrappedSignal{SIGABRT, Signalled::end, true},
};

std::optional<TrappedSignal> trapped(int number)
{
    const auto* const found =
        std::find_if(trapped_signals.begin(), trapped_signals.end(),
                     [number](const TrappedSignal& signal) { return signal.number == number; });
    if (found != trapped_signals.end()) {
        return *found;
    }
#ifdef SIGRTMIN
    // The real-time signals, too, end a process that does not handle them.
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        return TrappedSignal{number, Signalled::end};
    }
#endif
    return std::nullopt;
}

// When several signals come in at once, the one that asks the most acts:
// an end outranks a stop, which outranks a continue, which outranks none.
int strength(int number)
{
    const std::optional<TrappedSignal> signal = trapped(number);
    return signal ? static_cast<int>(signal->asks) + 1 : 0;
}

sigset_t trappable()
{
    sigset_t set{};
    sigemptyset(&set);
    for (int number = 1; number < NSIG; ++number) {
        if (trapped(number)) {
            sigaddset(&set, number);
        }
    }
    return set;
}

// All that the handlers touch. note_signal() writes noted; on_fault() reads
// the rest, which the main line writes only with the signals held back.
struct HandlersState
{
    // The strongest signal that came in, or 0.
    volatile std::sig_atomic_t noted = 0;
    // Whether the key mode holds the terminal now.
    volatile std::sig_atomic_t holding = 0;
    // The settings to give back, and the key mode as the terminal took it;
    // whether they have been saved at all.
    termios user{};
    termios key{};
    bool saved = false;
    // Where the paste marks were turned on, or -1.
    int marks_fd = -1;
    // The write end of a pipe that the wait watches beside the terminal: a
    // signal that comes in when the wait is not waiting (a fault's, sent
    // from outside, which is never held back) still wakes the next wait.
    int wake_fd = -1;
};

HandlersState handlers;

// The read end of that pipe.
int woken_fd = -1;

// The traps that the key mode sets, each with the action it replaced, and
// the process's mask from before, which await_input() lets them in by.
struct Traps
{
    std::array<int, NSIG> numbers{};
    std::array<struct sigaction, NSIG> replaced{};
    std::size_t count = 0;
    sigset_t mask_before{};
};

Traps traps;

constexpr std::string_view marks_on = "\033[?2004h";
constexpr std::string_view marks_off = "\033[?2004l";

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
    return handlers.holding != 0 && tcgetattr(STDIN_FILENO, &now) == 0 &&
           same_settings(now, handlers.key);
}

// The user's settings back, and no more paste marks, from the main line or
// from a fault's handler: only calls that are safe in a handler. With
// SIGTTOU blocked the system lets even a background process set the
// terminal, so giving it back can never stop the process.
void give_back()
{
    if (still_ours()) {
        sigset_t ttou{};
        sigset_t before{};
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        tcsetattr(STDIN_FILENO, TCSANOW, &handlers.user);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    handlers.holding = 0;
    if (handlers.marks_fd >= 0) {
        // Nothing to be done where the terminal takes no more.
        const ssize_t written = write(handlers.marks_fd, marks_off.data(), marks_off.size());
        static_cast<void>(written);
        handlers.marks_fd = -1;
    }
}

extern "C" void note_signal(int number)
{
    if (strength(number) > strength(handlers.noted)) {
        handlers.noted = number;
    }
    if (handlers.wake_fd >= 0) {
        const int saved_errno = errno;
        const ssize_t written = write(handlers.wake_fd, "", 1);
        static_cast<void>(written);
        errno = saved_errno;
    }
}

extern "C" void on_fault(int number, siginfo_t* info, void* /*context*/)
{
    if (info != nullptr && (info->si_code == SI_USER || info->si_code == SI_QUEUE)) {
        note_signal(number);
        return;
    }
    const int saved_errno = errno;
    give_back();
    // Its old action, which acts once the handler returns: the faulting
    // instruction runs again, or the raised signal comes in.
    for (std::size_t i = 0; i < traps.count; ++i) {
        if (traps.numbers[i] == number) {
            sigaction(number, &traps.replaced[i], nullptr);
        }
    }
    static_cast<void>(raise(number));
    errno = saved_errno;
}

// A handler's action: while it runs, the other trapped signals wait.
struct sigaction handled_by_noting()
{
    struct sigaction action
    {
    };
    action.sa_handler = note_signal;
    action.sa_mask = trappable();
    return action;
}

void install_traps()
{
    traps.count = 0;
    for (int number = 1; number < NSIG; ++number) {
        const std::optional<TrappedSignal> signal = trapped(number);
        struct sigaction replaced
        {
        };
        if (!signal || sigaction(number, nullptr, &replaced) != 0 ||
            replaced.sa_handler == SIG_IGN) {
            continue;
        }
        traps.numbers[traps.count] = number;
        traps.replaced[traps.count] = replaced;
        ++traps.count;
        struct sigaction action = handled_by_noting();
        if (signal->faults) {
            action.sa_sigaction = on_fault;
            action.sa_flags = SA_SIGINFO;
        }
        sigaction(number, &action, nullptr);
    }
}

void remove_traps()
{
    for (std::size_t i = 0; i < traps.count; ++i) {
        sigaction(traps.numbers[i], &traps.replaced[i], nullptr);
    }
    traps.count = 0;
}

termios key_mode_of(const termios& user)
{
    termios key = user;
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A key typed right before Ctrl-Z or Ctrl-C stays to be seen, where the
    // terminal would drop it as it sends the signal (tmux sends "x^Z" in one
    // go): it is the key all the same, and the wait drops it itself.
    key.c_lflag |= NOFLSH;
    // Ctrl-S and Ctrl-Q are keys like any other, rather than flow control,
    // which would freeze the wait's own output.
    key.c_iflag &= ~static_cast<tcflag_t>(IXON);
    // One byte at a time, as any key mode has it: a shell that repairs
    // nothing gets this mode if SIGSTOP stops the process, and a read that
    // took no bytes would be the end of its input. The wait reads only what
    // has come, and never waits in a read.
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    return key;
}

// Stops the process as number's own action would, or its whole group, as
// the system stops a background reader of the terminal; whether it was
// stopped and then continued. The system discards the stop where the
// signal is blocked, or the group orphaned; and where it is ignored,
// unless even_if_ignored, for a stop of the process's own: yash starts its
// jobs with SIGTTIN ignored, and a background job is to wait for the
// foreground all the same, as the shell reports it stopped.
bool stop_until_continued(int number, bool whole_group, bool even_if_ignored = false)
{
    struct sigaction action
    {
    };
    sigset_t blocked{};
    sigaction(number, nullptr, &action);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    if ((action.sa_handler == SIG_IGN && !even_if_ignored) || sigismember(&blocked, number) != 0) {
        return false;
    }
    struct sigaction stopping
    {
    };
    stopping.sa_handler = SIG_DFL;
    sigemptyset(&stopping.sa_mask);
    const bool ignored = action.sa_handler == SIG_IGN;
    if (ignored) {
        sigaction(number, &stopping, nullptr);
    }
    const struct sigaction note = handled_by_noting();
    struct sigaction replaced
    {
    };
    sigaction(SIGCONT, &note, &replaced);
    handlers.noted = 0;
    static_cast<void>(whole_group ? kill(0, number) : raise(number));
    // A stop and its SIGCONT have both been dealt with before this returns.
    const bool continued = handlers.noted == SIGCONT;
    sigaction(SIGCONT, &replaced, nullptr);
    if (ignored) {
        sigaction(number, &action, nullptr);
    }
    handlers.noted = 0;
    return continued;
}

// Saves the user's settings and sets the key mode, with the signals held
// back: TCSAFLUSH may wait for output to drain, as on a slow line, and a
// signal meanwhile waits until the mode is known to be set. Only in the
// terminal's foreground process group: with SIGTTOU held back, or ignored
// as yash leaves it, the system would let a background process set it.
KeyMode set_key_mode(bool drop_type_ahead)
{
    termios user{};
    if (tcgetattr(STDIN_FILENO, &user) != 0) {
        return KeyMode::not_settable;
    }
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        return KeyMode::not_in_front;
    }
    // A shell that saved the terminal's mode at a stop that no handler saw
    // (SIGSTOP) may put that back at fg: it is the wait's own, never the
    // user's, who keeps the settings found the first time.
    if (handlers.saved &&
        (same_settings(user, handlers.key) || same_settings(user, key_mode_of(handlers.user)))) {
        user = handlers.user;
    }
    const termios key = key_mode_of(user);
    if (tcsetattr(STDIN_FILENO, drop_type_ahead ? TCSAFLUSH : TCSANOW, &key) != 0) {
        return KeyMode::not_settable;
    }
    handlers.user = user;
    handlers.saved = true;
    // "Still ours" compares with the mode as the terminal took it, which
    // need not be every bit that was asked for; but a program that set its
    // own mode in the meantime has not made that the wait's.
    handlers.key = key;
    termios taken{};
    if (tcgetattr(STDIN_FILENO, &taken) == 0 && taken.c_iflag == key.c_iflag &&
        taken.c_lflag == key.c_lflag && taken.c_cc[VMIN] == key.c_cc[VMIN] &&
        taken.c_cc[VTIME] == key.c_cc[VTIME]) {
        handlers.key = taken;
    }
    handlers.holding = 1;
    return KeyMode::set;
}

bool hung_up()
{
    pollfd terminal{STDIN_FILENO, POLLIN, 0};
    return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

} // namespace

bool wait_for_foreground()
{
    for (;;) {
        if (!is_controlling_terminal(STDIN_FILENO)) {
            return false;
        }
        if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
            return true;
        }
        if (!stop_until_continued(SIGTTIN, true, true)) {
            return false;
        }
    }
}

bool in_line_mode()
{
    termios now{};
    return tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) != 0;
}

KeyMode enter_key_mode(bool drop_type_ahead, int marks_fd)
{
    const sigset_t held_back = trappable();
    sigprocmask(SIG_BLOCK, &held_back, &traps.mask_before);
    const KeyMode mode = set_key_mode(drop_type_ahead);
    if (mode != KeyMode::set) {
        sigprocmask(SIG_SETMASK, &traps.mask_before, nullptr);
        return mode;
    }
    if (marks_fd >= 0 && write_all(marks_fd, marks_on) == 0) {
        handlers.marks_fd = marks_fd;
    }
    std::array<int, 2> wake{-1, -1};
    if (woken_fd < 0 && pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) == 0) {
        woken_fd = wake[0];
        handlers.wake_fd = wake[1];
    }
    handlers.noted = 0;
    install_traps();
    // A fault comes in at once from here; the rest when await_input() lets
    // them.
    sigset_t during = traps.mask_before;
    for (std::size_t i = 0; i < traps.count; ++i) {
        if (!trapped(traps.numbers[i])->faults) {
            sigaddset(&during, traps.numbers[i]);
        }
    }
    sigprocmask(SIG_SETMASK, &during, nullptr);
    return KeyMode::set;
}

void leave_key_mode()
{
    const sigset_t held_back = trappable();
    sigprocmask(SIG_BLOCK, &held_back, nullptr);
    give_back();
    remove_traps();
    // What came in since is let in with its old action.
    sigprocmask(SIG_SETMASK, &traps.mask_before, nullptr);
}

namespace {

// What ppoll said of the terminal, once the held-back signals have been
// let in meanwhile.
struct Awaited
{
    // Its events, where it has some.
    short events = 0;
    // Whether ppoll itself failed (a seccomp filter's ENOSYS, ENOMEM):
    // nothing will come of calling it again.
    bool failed = false;
};

// Waits for input, or only for time to pass, with the held-back signals let
// in meanwhile.
Awaited await_with_signals_in(bool for_input, int timeout_ms)
{
    constexpr long ms_per_s = 1000;
    constexpr long ns_per_ms = 1000000;
    const timespec timeout{timeout_ms / ms_per_s, (timeout_ms % ms_per_s) * ns_per_ms};
    std::array<pollfd, 2> watched{pollfd{woken_fd, POLLIN, 0},
                                  pollfd{for_input ? STDIN_FILENO : -1, POLLIN, 0}};
    const int ready = ppoll(watched.data(), watched.size(), timeout_ms < 0 ? nullptr : &timeout,
                            &traps.mask_before);
    const bool failed = ready < 0 && errno != EINTR;
    // Each signal that came in left a byte, and a handful come at most.
    constexpr std::size_t most_wakes = 64;
    for (std::array<char, most_wakes> drained{};
         woken_fd >= 0 && read(woken_fd, drained.data(), drained.size()) > 0;) {
    }
    return {ready > 0 ? watched[1].revents : static_cast<short>(0), failed};
}

} // namespace

Input await_input(int timeout_ms)
{
    const Awaited terminal = await_with_signals_in(true, timeout_ms);
    if (handlers.noted != 0) {
        return Input::signal;
    }
    if (terminal.failed) {
        return Input::failed;
    }
    // An error is left for the read to report.
    return terminal.events != 0 ? Input::ready : Input::quiet;
}

bool signal_came_in()
{
    await_with_signals_in(false, 0);
    return handlers.noted != 0;
}

namespace {

// The bytes that have come and wait to be read, or nothing where the
// terminal cannot tell.
std::optional<std::size_t> queued_input()
{
    int queued = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &queued) != 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::max(queued, 0));
}

} // namespace

ssize_t take_input(std::span<unsigned char> bytes)
{
    const std::optional<std::size_t> queued = queued_input();
    if (!queued) {
        return -1;
    }
    if (*queued == 0) {
        return hung_up() ? -1 : 0;
    }
    const ssize_t got = read(STDIN_FILENO, bytes.data(), std::min(bytes.size(), *queued));
    if (got >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return std::max<ssize_t>(got, 0);
    }
    return -1;
}

std::size_t unread_input()
{
    return queued_input().value_or(0);
}

void discard_input()
{
    if (still_ours()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}

Signalled noted_signal()
{
    const std::optional<TrappedSignal> signal = trapped(handlers.noted);
    return signal ? signal->asks : Signalled::continued;
}

bool let_signal_act()
{
    const int number = handlers.noted;
    const Signalled asks = noted_signal();
    handlers.noted = 0;
    switch (asks) {
    case Signalled::end:
        static_cast<void>(raise(number));
        // Reached only where the system did not end the process by it, as
        // it does not for the first process of a PID namespace, whose
        // ending signals it drops: the run ends as a shell would report it.
        std::_Exit(shell_status_base + number);
    case Signalled::stop:
        return stop_until_continued(number, false);
    case Signalled::continued:
        break;
    }
    return true;
}
