// The console window's two jobs, which each platform does its own way:
// Windows hands them to the command processor, POSIX terminals get them
// from escape sequences and terminal modes.
#pragma once

// Sets the whole window to blue text on bright white and leaves it so.
void colour_console();

// Shows a key-press prompt and waits for one key; with no terminal to
// read from it takes one byte or the end of input and returns.
void wait_for_key();

// Readies standard output for the listing and tells whether it is the
// console itself, which gets every line as it ends, rather than a file or
// a pipe, which get large blocks.
bool prepare_output();
