// SPDX-License-Identifier: MIT
// The POSIX calls that the console and the delivery of standard output
// share, each retried where a signal interrupted it, and waiting where a
// descriptor that another program made non-blocking has no room or no
// data yet: its flags are shared with that program, so they stay as they
// are.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <sys/types.h>

// Writes all of bytes to fd: 0 once they are written, or the errno of the
// write that failed.
int write_all(int fd, std::string_view bytes);

// Reads at most bytes.size() bytes from fd, as read(2) does, but waits for
// the first byte even where fd does not.
ssize_t read_some(int fd, std::span<unsigned char> bytes);

bool is_pipe(int fd);
