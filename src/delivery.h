// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// What delivering the listing must know of standard output, which differs
// between platforms: whether it is the console, how it takes a block, when
// its readers are done with it, and how its end is told.
#pragma once

#include <string_view>

// Whether standard output is the console itself, which is to get every
// line as it ends, rather than a file or a pipe, which get large blocks.
bool output_is_console();

// Readies standard output for a long listing, and makes a reader that
// leaves, or a file that reaches its size limit, a failed write rather
// than a signal.
void prepare_output();

// The size in bytes that prepare_output() makes a smaller pipe on
// standard output, where the system lets it (Linux).
constexpr int output_pipe_size = 1 << 20;

enum class Written
{
    all,
    // The reader of a pipe or a socket left before it had taken everything
    // (`| head`).
    reader_gone,
    failed,
};

// Writes all of bytes to standard output, or tells why it could not.
Written write_output(std::string_view bytes);

// Once the last block is written. Gives back what prepare_output() took, so
// that SIGPIPE and SIGXFSZ are again what the caller left them for the wait
// that follows.
// Where the console is read for the key but the listing went into a pipe,
// returns only once the programs that read it have taken it: once they have
// ended, where they can be followed (`| sort`, `| less`, which would
// otherwise write or take the console after the prompt), or else once the
// pipe is empty. Then, where standard output is not the console, closes it,
// so that an error that a file system reports only then is seen, and so
// that nothing written to it can follow the prompt.
Written finish_output();

// Whether a program that read the listing through a pipe could not be
// followed to its end, and so may hold the console's keys still (a pager
// of another user's, as `| sudo less`): the wait then leaves a console that
// is not gathering lines to it.
bool output_reader_may_hold_console();

// Writes line and a new line on the error stream, whose reader may have
// gone too, or whose file may be at its size limit: no reason to end by a
// signal.
void write_error_line(std::string_view line);
