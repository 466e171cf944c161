// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The terminal on standard input as the key-press wait holds it: the
// user's settings saved, a key mode of the wait's own set, and the
// settings given back on every path (the key, a signal, a stop), but only
// while the terminal still holds the wait's mode, so that another
// program's is never overwritten. While the key mode holds, the signals
// that would end, stop or continue the process are only noted, and come
// in only while the wait waits; the wait then acts on them in its course.
#pragma once

#include <cstddef>
#include <span>
#include <sys/types.h>

// Returns once this process may take the terminal, which in a background
// job means being stopped until brought to the front, as any reader of
// the terminal is. False where the system would refuse the read instead
// (SIGTTIN ignored or blocked, or the process group orphaned), and where
// the terminal is not the process's controlling one, whose signals would
// not reach it.
bool wait_for_foreground();

// Whether the terminal gathers lines, as a shell's user mostly has it.
bool in_line_mode();

enum class KeyMode
{
    set,
    // The process is no longer in the terminal's foreground process group,
    // which a shell may have taken back meanwhile: nothing was changed.
    not_in_front,
    // The terminal's settings cannot be read or set: nothing was changed.
    not_settable,
};

// Saves the user's settings, whatever they are, and sets the key mode:
// non-canonical input, a byte at a time, without echo or flow control;
// with drop_type_ahead, what was typed before is dropped. Where marks_fd
// is not -1, the terminal that it writes to is asked to mark pastes
// (bracketed paste), until the key mode is left.
KeyMode enter_key_mode(bool drop_type_ahead, int marks_fd);

// Gives the user's settings back, unless the terminal no longer holds the
// key mode, turns the paste marks off, and the signals' actions and mask
// back. Never stops the process, even in the background.
void leave_key_mode();

enum class Input
{
    ready,
    // Nothing came within the time given.
    quiet,
    // A signal came in, now or before, which is to take its course once
    // the key mode has been left.
    signal,
    // The wait itself failed, and would fail again.
    failed,
};

// Waits for input on the terminal for at most timeout_ms (-1: as long as
// it takes), letting the signals that are held back in meanwhile.
Input await_input(int timeout_ms);

// Lets in the signals that came in meanwhile; whether one has.
bool signal_came_in();

// Reads what has arrived, at most bytes.size(), without waiting for more:
// the count, or -1 where the terminal can no longer be read (it hung up,
// or standard input is not open for reading).
ssize_t take_input(std::span<unsigned char> bytes);

// The bytes that have arrived on the terminal and that no one has read.
std::size_t unread_input();

// Drops input that has arrived but is not read yet, in the key mode only.
void discard_input();

// What the signal that came in asks of the wait, weakest first.
enum class Signalled
{
    // The process was stopped and continued where no handler could see it
    // (SIGSTOP): the terminal may have been someone else's meanwhile.
    continued,
    stop,
    end,
};

Signalled noted_signal();

// The status that a shell gives a process that a signal ended, less the
// signal's number.
constexpr int shell_status_base = 128;

// After leave_key_mode(), the signal that came in takes its course: the
// process ends by it, or stops; where the system drops an ending signal,
// as for a PID namespace's first process, it ends all the same, with
// shell_status_base plus the signal's number. True once it has been continued, and the
// terminal is to be taken again; false where the system discarded the
// stop, as it does in an orphaned process group (`exec argv_vettore`).
bool let_signal_act();
