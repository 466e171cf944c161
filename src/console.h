// SPDX-License-Identifier: MIT
// What differs between platforms: the console window's two jobs, and what
// delivering the listing must know of standard output. Windows hands the
// jobs to its command processor; a POSIX terminal gets them from escape
// sequences and a key mode of the program's own.
#pragma once

#include <string_view>

// Sets the whole window to blue text on bright white and leaves it so.
void colour_console();

// Shows a key-press prompt on the console and waits for one key; with no
// terminal to read from, it takes one byte or the end of input.
void wait_for_key();

// Whether standard output is the console itself, which is to get every
// line as it ends, rather than a file or a pipe, which get large blocks.
bool output_is_console();

// Readies standard output for a long listing.
void prepare_output();

enum class Written
{
    all,
    // Standard output is a pipe whose reader has left (`| head`).
    reader_gone,
    failed,
};

// Writes all of bytes to standard output, or tells why it could not.
Written write_output(std::string_view bytes);

// Returns once the reader of standard output has taken all that was
// written, where the prompt would otherwise show on the console before the
// listing has come through that reader; false if the reader left first.
bool wait_until_output_read();
