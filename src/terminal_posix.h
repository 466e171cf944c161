// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The terminal on standard input as the key-press wait takes it: the
// user's settings saved, the wait's key mode set, and the settings given
// back on every path (the key, a signal, a stop), but only while the
// terminal still has the key mode, so that another program's settings are
// never overwritten. Save, switch, and always restore.
//
// In this layer's words: the key mode is the wait's own settings,
// non-canonical mode without echo or flow control, a byte at a time (VMIN
// 1, VTIME 0); the terminal is taken while the key mode is set, and given
// back when the user's settings are set again. While the key mode is set,
// the signals that would end, stop or continue the process are trapped
// (signals_posix.h).
//
// Errors: the results say what happened (KeyMode, Input), predicates
// answer false where the terminal cannot tell, and take_input() returns
// -1 as read(2) does; the rest cannot fail in a way that the wait could
// act on.
#pragma once

#include <cstddef>
#include <span>
#include <sys/types.h>

// Returns once this process may take the terminal, which in a background
// process group means being stopped until brought to the foreground, as
// any reader of the terminal is. False where the system would refuse the
// read instead (SIGTTIN blocked, or the process group orphaned), and where
// the terminal is not the process's controlling one, whose signals would
// not reach it.
bool wait_for_foreground();

// Whether the terminal is in canonical mode, as a shell's user mostly has
// it.
bool in_canonical_mode();

enum class KeyMode
{
    set,
    // The process is no longer in the terminal's foreground process group,
    // which a shell may have taken back meanwhile: nothing was changed.
    not_in_front,
    // The terminal's settings cannot be read or set: nothing was changed.
    not_settable,
};

// Saves the user's settings, whatever they are, and sets the key mode,
// with drop_type_ahead dropping what was typed before, and traps the
// signals. The settings saved are never the key mode itself, which a
// shell may put back after a stop that no handler saw (SIGSTOP): then the
// settings that were saved first are kept. Where marks_fd is not -1, the
// terminal that it writes to is asked to mark pastes (bracketed paste),
// until the key mode is left. Only where the key mode is not set.
KeyMode enter_key_mode(bool drop_type_ahead, int marks_fd);

// Gives the user's settings back, unless the terminal no longer has the
// key mode, turns the paste marks off, and untraps the signals: a signal
// that came in meanwhile is pending (signals_posix.h). Never stops the
// process, even in the background. Where the key mode is not set, as
// after a failed enter_key_mode(), it does nothing.
void leave_key_mode();

enum class Input
{
    ready,
    // Nothing came within the time given.
    quiet,
    // A signal is pending, which is to take its course once the key mode
    // has been left.
    signal,
    // The wait itself failed, and would fail again.
    failed,
};

// Waits for input on the terminal for at most timeout_ms (-1: as long as
// it takes), with the trapped signals unblocked meanwhile.
Input await_input(int timeout_ms);

// Reads what has arrived, at most bytes.size(), without waiting for more:
// the count, or -1 where the terminal can no longer be read (it hung up,
// or standard input is not open for reading).
ssize_t take_input(std::span<unsigned char> bytes);

// The bytes that have arrived on the terminal and that no one has read.
std::size_t unread_input();

// Drops input that has arrived but is not read yet, where the terminal has
// the key mode.
void discard_input();
