// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Preloaded into the program by the tests: poll fails with ENOMEM whenever
// it is asked about standard output, as on a system with no memory left
// for poll's tables. Other descriptors are polled as ever.
#include <cerrno>
#include <dlfcn.h>
#include <poll.h>
#include <unistd.h>

// glibc declares poll's descriptors as written only, which they are not:
// the caller filled them in. GCC would warn of reading them.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
extern "C" int poll(pollfd* fds, nfds_t count, int timeout)
{
    for (nfds_t i = 0; i < count; ++i) {
        if (fds[i].fd == STDOUT_FILENO) {
            errno = ENOMEM;
            return -1;
        }
    }
    using Poll = int (*)(pollfd*, nfds_t, int);
    // NOLINTNEXTLINE(cppcoreguidelines-pro-type-reinterpret-cast): dlsym's way
    static const auto real = reinterpret_cast<Poll>(dlsym(RTLD_NEXT, "poll"));
    return real(fds, count, timeout);
}
