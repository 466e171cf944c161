// SPDX-License-Identifier: MIT
// What delivering the listing must know of standard output, which differs
// between platforms: whether it is the console, how it takes a block, and
// when its reader has taken everything.
#pragma once

#include <string_view>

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
