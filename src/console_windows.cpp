// SPDX-License-Identifier: MIT
// The console's jobs on Windows belong to the command processor, whose
// built-in commands do exactly what is asked; their result is of no use to
// a program that goes on either way.
#include "console.h"

#include <cstdlib>

void colour_console()
{
    // NOLINTNEXTLINE(cert-env33-c): a fixed command, no outside input in it
    static_cast<void>(std::system("color F1"));
}

void wait_for_key()
{
    // NOLINTNEXTLINE(cert-env33-c): as above
    static_cast<void>(std::system("pause"));
}
