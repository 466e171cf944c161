// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// System calls retried where a signal interrupted them, and waited for
// where a non-blocking descriptor is not ready.
#include "posix_io.h"

#include <cerrno>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

bool not_ready(int error)
{
    return error == EAGAIN || error == EWOULDBLOCK;
}

// Until fd is ready for events, or is found in a state that the next call
// will report; false, with errno set, where poll itself fails.
bool await(int fd, short events)
{
    pollfd ready{fd, events, 0};
    for (;;) {
        if (poll(&ready, 1, -1) >= 0) {
            return true;
        }
        if (errno != EINTR) {
            return false;
        }
    }
}

} // namespace

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && not_ready(errno)) {
            if (!await(fd, POLLOUT)) {
                return errno;
            }
            continue;
        }
        if (written < 0) {
            return errno;
        }
        if (written == 0) {
            return EIO;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return 0;
}

ssize_t read_some(int fd, std::span<unsigned char> bytes)
{
    for (;;) {
        const ssize_t got = read(fd, bytes.data(), bytes.size());
        if (got >= 0 || (errno != EINTR && !not_ready(errno))) {
            return got;
        }
        if (errno != EINTR && !await(fd, POLLIN)) {
            return -1;
        }
    }
}

bool is_pipe(int fd)
{
    struct stat status
    {
    };
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}

bool is_stream_socket(int fd)
{
    int type = 0;
    socklen_t size = sizeof type;
    return getsockopt(fd, SOL_SOCKET, SO_TYPE, &type, &size) == 0 && type == SOCK_STREAM;
}

// -1 from tcgetpgrp: a terminal, but another session's (`setsid`), whose
// keys and signals never reach this process.
bool is_controlling_terminal(int fd)
{
    return isatty(fd) != 0 && tcgetpgrp(fd) >= 0;
}
