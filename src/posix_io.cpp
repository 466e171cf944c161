// SPDX-License-Identifier: MIT
// System calls retried where a signal interrupted them.
#include "posix_io.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

int write_all(int fd, std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(fd, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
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
    ssize_t got = 0;
    do {
        got = read(fd, bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    return got;
}

bool is_pipe(int fd)
{
    struct stat status
    {
    };
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
}
