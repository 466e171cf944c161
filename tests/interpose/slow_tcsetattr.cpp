// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Preloaded into the program by the tests: setting the terminal with
// TCSAFLUSH takes SLOW_TCSETATTR_MS, as on a slow line whose output must
// drain first; with SLOW_TCSETATTR_AFTER set, the time passes after the
// settings have been applied, as when another program changes them at once.
#include <cstdlib>
#include <dlfcn.h>
#include <termios.h>
#include <time.h>

namespace {

void pass_time()
{
    const char* const ms = std::getenv("SLOW_TCSETATTR_MS");
    const long delay = ms != nullptr ? std::atol(ms) : 0;
    const timespec time{delay / 1000, (delay % 1000) * 1000000};
    nanosleep(&time, nullptr);
}

} // namespace

extern "C" int tcsetattr(int fd, int when, const termios* settings)
{
    using Set = int (*)(int, int, const termios*);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's way
    static const auto real = reinterpret_cast<Set>(dlsym(RTLD_NEXT, "tcsetattr"));
    const bool slow = when == TCSAFLUSH;
    const bool after = std::getenv("SLOW_TCSETATTR_AFTER") != nullptr;
    if (slow && !after) {
        pass_time();
    }
    const int result = real(fd, when, settings);
    if (slow && after) {
        pass_time();
    }
    return result;
}
