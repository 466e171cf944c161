// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The console's jobs on Windows belong to the command processor, whose
// built-in commands do exactly what is asked; their result is of no use to
// a program that goes on either way.
#include "console.h"
#include "delivery.h"

#include <cstdlib>

void colour_console()
{
    // NOLINTNEXTLINE(cert-env33-c): a fixed command, no outside input in it
    static_cast<void>(std::system("color F1"));
}

// pause writes its prompt to standard output. When that is a file, NUL or a
// pipe, the prompt is sent to the console instead, so that a saved listing
// holds only the listing and the user sees that the program waits. With no
// console at all, the command processor cannot open CON, says so on its
// error stream, sent to NUL beforehand, and skips the wait that no one
// could see: the run ends.
void wait_for_key(const OutputReaders& /*readers*/)
{
    const char* const command = output_is_console() ? "pause" : "pause 2>NUL >CON";
    // NOLINTNEXTLINE(cert-env33-c): one of two fixed commands, no outside input in them
    static_cast<void>(std::system(command));
}
