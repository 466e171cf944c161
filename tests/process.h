// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Runs the program as its users meet it: a child process whose output is
// read from pipes, or sent to a file, with standard input from /dev/null.
#pragma once

#include "child.h"

#include <chrono>
#include <string>
#include <sys/resource.h>
#include <vector>

struct Launch
{
    std::vector<std::string> args{};
    // What runs the program, with its own arguments before args: empty for
    // the built argv_vettore itself, or wine and the .exe, say.
    std::vector<std::string> command{};
    // Standard output goes to this file instead of a pipe ("-" closes it).
    std::string output_file{};
    // Standard output is a TCP connection on the loopback, not a pipe.
    bool tcp_output = false;
    // The output pipe non-blocking, as a parent can leave it for its child.
    bool nonblocking_output = false;
    // How long the reader of standard output waits before its first read.
    std::chrono::milliseconds read_delay{0};
    // RLIMIT_AS of the child, to make an allocation fail.
    rlim_t address_space = RLIM_INFINITY;
    // RLIMIT_STACK of the child.
    rlim_t stack = RLIM_INFINITY;
    // RLIMIT_FSIZE of the child: the largest file that it may write.
    rlim_t file_size = RLIM_INFINITY;
    // Close the read end of the output pipe after this many bytes, and
    // with kill_at_read_limit also end the child there.
    std::size_t read_limit = std::string::npos;
    bool kill_at_read_limit = false;
    bool ignore_sigpipe = false;
    // The error stream a pipe whose reader has gone before the start, as
    // in `argv_vettore 5 2>&1 >/dev/full | true`.
    bool error_reader_gone = false;
    // A shared library of the tests' own, preloaded into the program to
    // stand in for a system that fails where this one does not.
    std::string preload{};
};

struct Outcome
{
    std::string out{};
    std::string err{};
    WaitStatus ended{};
    // The child's peak resident memory, or the launching process's where
    // that was more when it started the child: exec keeps the high mark.
    long peak_memory_kib = 0;
};

Outcome run_program(const Launch& launch);
