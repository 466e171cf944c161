// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Preloaded into the program by the tests: closing standard output fails
// with EIO, as on a network file system that reports a lost write only
// when the file is closed. The descriptor is closed all the same.
#include <cerrno>
#include <dlfcn.h>
#include <unistd.h>

extern "C" int close(int fd)
{
    using Close = int (*)(int);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's way
    static const auto real = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "close"));
    const int result = real(fd);
    if (fd == STDOUT_FILENO && result == 0) {
        errno = EIO;
        return -1;
    }
    return result;
}
