// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The signals that the key-press wait catches while it has the terminal in
// its key mode (terminal_posix.h), so that the terminal is given back
// before any of them takes its course: one table of what each asks of the
// wait, handlers that only record the strongest that came in (as less and
// vim have them), and the wait's own stops. The main line blocks them, and
// unblocks them only while it waits for input, in ppoll; it then acts on
// the one recorded, in its own course. Only a fault, which cannot wait for
// that, gives the terminal back in its handler.
//
// In this layer's words: a signal is trapped when a handler of the wait's
// catches it; a trapped signal that came in is pending until the wait lets
// it take its course, by its own default action.
//
// Errors: only await_with_signals_unblocked() and stop_until_continued()
// report any, in their results; the other calls cannot fail for the
// arguments that they are given.
#pragma once

#include <poll.h>

// What a pending signal asks of the wait, from none to the most.
enum class Signalled
{
    none,
    // The process was stopped and continued where no handler could see it
    // (SIGSTOP): the terminal may have been someone else's meanwhile.
    continued,
    stop,
    end,
};

// Blocks every signal that may be trapped; the first call since they were
// last unblocked keeps the process's own signal mask, which
// unblock_trapped_signals() sets again.
void block_trapped_signals();

// Sets the process's own signal mask again: a signal that came in while it
// was blocked comes in now, with whatever action it then has.
void unblock_trapped_signals();

// With the trapped signals blocked: traps every signal of the table whose
// action is not to be ignored (a signal that the caller ignores, as under
// nohup, stays ignored), and unblocks the faults, which cannot be held
// back; the rest come in only while await_with_signals_unblocked() waits.
// In a fault's handler, give_back() is called before the fault takes its
// course: it may only make calls that are safe in a signal handler.
void trap_signals(void (*give_back)());

// With the trapped signals blocked: gives each the action that it had
// before.
void untrap_signals();

// What ppoll said of the descriptor that it watched.
struct Awaited
{
    short events = 0;
    // Whether ppoll itself failed (a seccomp filter's ENOSYS, ENOMEM):
    // nothing will come of calling it again.
    bool failed = false;
};

// Waits, with the trapped signals unblocked, until the descriptor watched
// (none where its fd is -1) has one of its events, or a signal has come
// in, or timeout_ms have passed (-1: as long as it takes). A signal that
// came in between two waits, where no wait could see it, still ends the
// next one.
Awaited await_with_signals_unblocked(pollfd watched, int timeout_ms);

// What the pending signal asks, if any has come in.
Signalled pending_signal();

// Unblocks the trapped signals for an instant, so that one that came in
// while they were blocked is pending too: what the pending signal asks.
Signalled take_blocked_signals();

// The status that a shell gives a process that a signal ended, less the
// signal's number.
constexpr int shell_status_base = 128;

// With the signals untrapped, the pending signal takes its course: the
// process ends by it, or stops. True once it has been continued, and the
// terminal is to be taken again; false where the system discarded the
// stop, as it does in an orphaned process group (`exec argv_vettore`).
// Where the system drops an ending signal, as it does for a PID
// namespace's first process, the process ends all the same, with
// shell_status_base plus the signal's number.
bool let_pending_signal_act();

// Stops the process as number's default action would, or its whole
// process group, as the system stops a background reader of the
// terminal; whether it was stopped and then continued. The system discards
// the stop where the signal is blocked, or the process group orphaned; and
// where it is ignored, unless even_if_ignored, for a stop of the process's
// own: yash starts its jobs with SIGTTIN ignored, and a background run is
// to wait for the foreground all the same.
bool stop_until_continued(int number, bool whole_group, bool even_if_ignored);
