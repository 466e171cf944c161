// SPDX-License-Identifier: MIT
// The terminal on standard input as the key-press wait holds it: a key mode
// of this program's own, taken only in the foreground and given back on
// every path (the key, a signal, Ctrl-Z), and never over another program's.
#pragma once

#include <cstddef>

// Returns once this process may take the terminal, which in a background
// job means being stopped until brought to the front, as any reader of
// the terminal is. False where the system would refuse the read instead
// (SIGTTIN ignored or blocked, or the process group orphaned), and where
// the terminal is not the process's controlling one, whose signals would
// not reach it.
bool wait_for_foreground();

// Who reads the terminal's keys as they come.
enum class Holder
{
    // The wait, in its key mode.
    wait,
    // Another program, in a key mode of its own: a pager.
    another_program,
    // No one: the terminal gathers lines, as the shell's user has it, or it
    // is gone.
    no_one,
};

Holder keys_holder();

enum class Taken
{
    // The key mode is set, the user's settings saved.
    key_mode,
    // The key mode is out on loan to another program (a pager) since before
    // a stop, or that program took the terminal from it while the process
    // was stopped: the user's settings are to be given back once the wait's
    // mode returns.
    lent,
    // Not taken: another program holds the keys since before the wait ever
    // held them (a pager that reads the listing from a pipe), or the mode
    // cannot be set.
    refused,
};

// Non-canonical input without echo or flow control, one byte at a time,
// with type-ahead dropped, the user's settings saved first. Until
// leave_key_mode() the signals that would end, stop or continue the
// process are held back, and come in only while await_input() waits.
Taken enter_key_mode();

// Puts the user's settings back, unless the terminal no longer holds the
// key mode, and the signals' actions too. Never stops the process, even in
// the background. While another program's key mode holds the terminal,
// the user's settings stay the wait's to give back, once that program puts
// the wait's mode back.
void leave_key_mode();

enum class Input
{
    ready,
    timed_out,
    // A signal came in, which is to take its course once the key mode has
    // been left.
    signal,
};

// Waits for input on the terminal for at most timeout_ms, or with
// watch_input false only lets that time pass, letting the held-back
// signals in meanwhile; Input::signal once one has come in, now or before.
Input await_input(int timeout_ms, bool watch_input = true);

// The bytes that have arrived on the terminal and that no one has read.
std::size_t unread_input();

// Whether the terminal has hung up.
bool hung_up();

// Drops input that has arrived but is not read yet, in the key mode only.
void discard_input();

// What the signal that came in asks of the wait.
enum class Signalled
{
    end,
    stop,
    // The process was stopped and continued, where no handler could see
    // it (SIGSTOP): the terminal may have been someone else's meanwhile.
    continued,
};

Signalled noted_signal();

// After leave_key_mode(), the signal that came in takes its course: the
// process ends by it, or stops; this returns once it has been continued,
// and the terminal is to be taken again.
void let_signal_act();
