// SPDX-License-Identifier: MIT
// The terminal on standard input as the key-press wait holds it: a key mode
// of this program's own, taken only in the foreground and given back on
// every path (the key, a signal, Ctrl-Z), and never over another program's.
#pragma once

// Returns once this process may take the terminal, which in a background
// job means being stopped until brought to the front, as any reader of
// the terminal is. False where the system would refuse the read instead
// (SIGTTIN ignored or blocked, or the process group orphaned), and where
// the terminal is not the process's controlling one, whose signals would
// not reach it.
bool wait_for_foreground();

// Whether the terminal is already in a key mode (canonical input off) that
// another program set, a pager that reads the keys itself.
bool terminal_in_key_mode();

// Non-canonical input without echo, one byte at a time, with type-ahead
// dropped. Until leave_key_mode(), every signal that would end or stop the
// process first gives the terminal back; SIGCONT takes note that it may
// have changed hands meanwhile.
bool enter_key_mode();

// Puts the user's settings back, unless the terminal no longer holds ours,
// and the signal actions too. Never stops the process, even in the
// background.
void leave_key_mode();

// Drops input that has arrived but is not read yet.
void discard_input();

enum class Input
{
    ready,
    timed_out,
    // The process was stopped and continued: the terminal is to be taken again.
    continued,
};

constexpr int no_timeout = -1;

// Waits for input on the terminal in key mode, for at most timeout_ms.
Input await_input(int timeout_ms);
