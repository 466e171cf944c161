// SPDX-License-Identifier: MIT
// What delivering the listing must know of standard output, which differs
// between platforms: whether it is the console, how it takes a block, and
// when its reader has taken everything.
#pragma once

#include <string_view>

// Whether standard output is the console itself, which is to get every
// line as it ends, rather than a file or a pipe, which get large blocks.
bool output_is_console();

// Readies standard output for a long listing, and makes a reader that
// leaves a failed write rather than a signal.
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

// Once the last block is written: gives back what prepare_output() took;
// waits until a pipe's reader has taken everything, where the prompt would
// otherwise show on the console before the listing has come through that
// reader; and lets standard output go where it is not the console, so that
// an error that a file system reports only then is seen.
Written finish_output();
