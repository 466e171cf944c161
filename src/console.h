// SPDX-License-Identifier: MIT
// The console window's two jobs, which differ between platforms: Windows
// hands them to its command processor; a POSIX terminal gets them from
// escape sequences and a key mode of the program's own.
#pragma once

// Sets the whole window to blue text on bright white and leaves it so.
void colour_console();

// Shows a key-press prompt on the console and waits for one key; with no
// terminal to read from, it takes one byte or the end of input.
void wait_for_key();
