// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Preloaded into the program by the tests: ppoll fails with ENOSYS, as
// under a seccomp filter that refuses the call.
#include <cerrno>
#include <poll.h>
#include <signal.h>
#include <time.h>

extern "C" int ppoll(pollfd* /*fds*/, nfds_t /*count*/, const timespec* /*timeout*/,
                     const sigset_t* /*mask*/)
{
    errno = ENOSYS;
    return -1;
}
