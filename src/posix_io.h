// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The POSIX calls that the console and the delivery of standard output
// share, each retried where a signal interrupted it, and waiting where a
// descriptor that another program made non-blocking has no room or no
// data yet: its flags are shared with that program, so they stay as they
// are. A wait that the system cannot make fails the call, rather than
// turning it into a loop.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>
#include <sys/types.h>

// Writes all of bytes to fd: 0 once they are written, or the errno of the
// write, or of the wait for room, that failed.
int write_all(int fd, std::string_view bytes);

// Reads at most bytes.size() bytes from fd, as read(2) does, but waits for
// the first byte even where fd does not.
ssize_t read_some(int fd, std::span<unsigned char> bytes);

bool is_pipe(int fd);

// A socket whose bytes arrive in order and whole, as a pipe's do.
bool is_stream_socket(int fd);

// Whether fd is the terminal that this process's job control and signals
// come from: only that one is the key-press wait's to read.
bool is_controlling_terminal(int fd);
