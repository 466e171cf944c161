// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The trapped signals: the table, the handlers and what they record, and
// the signal mask that keeps all but the faults blocked outside the wait's
// ppoll.
#include "signals_posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <unistd.h>

namespace {

// The one place that says what a signal asks of the wait. A signal that is
// not here keeps its action.
struct TrappedSignal
{
    int number;
    Signalled asks;
    // Raised at a faulting instruction (or by abort()), which no signal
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
    // The real-time signals, too, end a process that does not catch them.
    if (number >= SIGRTMIN && number <= SIGRTMAX) {
        return TrappedSignal{number, Signalled::end};
    }
#endif
    return std::nullopt;
}

// When several signals come in at once, the one that asks the most acts.
Signalled asked_by(int number)
{
    const std::optional<TrappedSignal> signal = trapped(number);
    return signal ? signal->asks : Signalled::none;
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

// Written by note_signal(): the strongest signal that came in, or 0; and
// the write end of a pipe that the wait watches beside the terminal, so
// that a signal that comes in when the wait is not waiting (a fault's,
// sent by another process, which is never blocked) still ends the next
// wait. Its read end is the main line's alone.
struct Pending
{
    volatile std::sig_atomic_t number = 0;
    int wake_fd = -1;
    int woken_fd = -1;
};

Pending pending;

// Read by on_fault(): the actions that the traps replaced, to give the
// fault back its own, and what gives the terminal back before it acts.
// The mask is the main line's alone: the process's own, without the traps.
struct Traps
{
    std::array<int, NSIG> numbers{};
    std::array<struct sigaction, NSIG> replaced{};
    std::size_t count = 0;
    void (*give_back)() = nullptr;
    sigset_t own_mask{};
    bool blocked = false;
};

Traps traps;

extern "C" void note_signal(int number)
{
    if (asked_by(number) > asked_by(pending.number)) {
        pending.number = number;
    }
    if (pending.wake_fd >= 0) {
        const int saved_errno = errno;
        const ssize_t written = write(pending.wake_fd, "", 1);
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
    if (traps.give_back != nullptr) {
        traps.give_back();
    }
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

// A handler's action: while it runs, the other trappable signals wait.
struct sigaction noting()
{
    struct sigaction action
    {
    };
    action.sa_handler = note_signal;
    action.sa_mask = trappable();
    return action;
}

void open_wake_pipe()
{
    std::array<int, 2> wake{-1, -1};
    if (pending.woken_fd < 0 && pipe2(wake.data(), O_CLOEXEC | O_NONBLOCK) == 0) {
        pending.woken_fd = wake[0];
        pending.wake_fd = wake[1];
    }
}

void drain_wake_pipe()
{
    // Each signal that came in left a byte, and a handful come at most.
    constexpr std::size_t most_wakes = 64;
    for (std::array<char, most_wakes> drained{};
         pending.woken_fd >= 0 && read(pending.woken_fd, drained.data(), drained.size()) > 0;) {
    }
}

} // namespace

void block_trapped_signals()
{
    const sigset_t blocked = trappable();
    sigprocmask(SIG_BLOCK, &blocked, traps.blocked ? nullptr : &traps.own_mask);
    traps.blocked = true;
}

void unblock_trapped_signals()
{
    sigprocmask(SIG_SETMASK, &traps.own_mask, nullptr);
    traps.blocked = false;
}

void trap_signals(void (*give_back)())
{
    open_wake_pipe();
    pending.number = 0;
    traps.give_back = give_back;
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
        struct sigaction action = noting();
        if (signal->faults) {
            action.sa_sigaction = on_fault;
            action.sa_flags = SA_SIGINFO;
        }
        sigaction(number, &action, nullptr);
    }
    // A fault comes in at once from here; the rest only while the wait
    // waits.
    sigset_t while_trapped = traps.own_mask;
    for (std::size_t i = 0; i < traps.count; ++i) {
        if (!trapped(traps.numbers[i])->faults) {
            sigaddset(&while_trapped, traps.numbers[i]);
        }
    }
    sigprocmask(SIG_SETMASK, &while_trapped, nullptr);
}

void untrap_signals()
{
    for (std::size_t i = 0; i < traps.count; ++i) {
        sigaction(traps.numbers[i], &traps.replaced[i], nullptr);
    }
    traps.count = 0;
    traps.give_back = nullptr;
}

Awaited await_with_signals_unblocked(pollfd watched, int timeout_ms)
{
    constexpr long ms_per_s = 1000;
    constexpr long ns_per_ms = 1000000;
    const timespec timeout{timeout_ms / ms_per_s, (timeout_ms % ms_per_s) * ns_per_ms};
    std::array<pollfd, 2> both{pollfd{pending.woken_fd, POLLIN, 0}, watched};
    const int ready =
        ppoll(both.data(), both.size(), timeout_ms < 0 ? nullptr : &timeout, &traps.own_mask);
    const bool failed = ready < 0 && errno != EINTR;
    drain_wake_pipe();
    return {ready > 0 ? both[1].revents : static_cast<short>(0), failed};
}

Signalled pending_signal()
{
    return asked_by(pending.number);
}

Signalled take_blocked_signals()
{
    await_with_signals_unblocked(pollfd{-1, 0, 0}, 0);
    return pending_signal();
}

bool let_pending_signal_act()
{
    const int number = pending.number;
    const Signalled asks = asked_by(number);
    pending.number = 0;
    switch (asks) {
    case Signalled::end:
        static_cast<void>(raise(number));
        // Reached only where the system did not end the process by it, as
        // it does not for the first process of a PID namespace, whose
        // ending signals it drops: the run ends as a shell would report it.
        std::_Exit(shell_status_base + number);
    case Signalled::stop:
        return stop_until_continued(number, false, false);
    case Signalled::continued:
    case Signalled::none:
        break;
    }
    return true;
}

bool stop_until_continued(int number, bool whole_group, bool even_if_ignored)
{
    struct sigaction action
    {
    };
    sigset_t blocked{};
    sigaction(number, nullptr, &action);
    sigprocmask(SIG_BLOCK, nullptr, &blocked);
    const bool ignored = action.sa_handler == SIG_IGN;
    if ((ignored && !even_if_ignored) || sigismember(&blocked, number) != 0) {
        return false;
    }
    if (ignored) {
        struct sigaction stopping
        {
        };
        stopping.sa_handler = SIG_DFL;
        sigemptyset(&stopping.sa_mask);
        sigaction(number, &stopping, nullptr);
    }
    const struct sigaction note = noting();
    struct sigaction replaced
    {
    };
    sigaction(SIGCONT, &note, &replaced);
    pending.number = 0;
    static_cast<void>(whole_group ? kill(0, number) : raise(number));
    // A stop and its SIGCONT have both been dealt with before this returns.
    const bool continued = pending.number == SIGCONT;
    sigaction(SIGCONT, &replaced, nullptr);
    if (ignored) {
        sigaction(number, &action, nullptr);
    }
    pending.number = 0;
    return continued;
}
