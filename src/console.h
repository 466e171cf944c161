// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The console window's two jobs, which differ between platforms: Windows
// hands them to its command processor; a POSIX terminal gets them from
// escape sequences and a key mode of the program's own.
#pragma once

#include "delivery.h"

// Sets the whole window to blue text on bright white and leaves it so.
void colour_console();

// Shows a key-press prompt on the console and waits for one key, the last
// act of every run; with no terminal to read from, it takes one byte or
// the end of input. There is no wait where no key could be read, or none
// should be:
// - no controlling terminal (`setsid`), or none that this process may
//   read, since it is in the background and cannot be stopped until
//   brought to the front (SIGTTIN blocked, an orphaned process group);
// - a process above the run that read the listing runs on beside it
//   rather than waiting for it to end (`mapfile < <(argv_vettore 5)`);
// - a reader of the listing that could not be followed to its end, with
//   the terminal in non-canonical mode: it may be that reader's, a pager's;
// - on Windows, no console at all (detached, a service).
void wait_for_key(const OutputReaders& readers);
