// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// What delivering the listing must know of standard output, which differs
// between platforms: whether it is the console, how it takes a block, when
// its readers are done with it, and how its end is told.
//
// Errors: Written says how a write, and the listing's delivery, ended; the
// rest cannot fail in a way that the run could act on.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

// Whether standard output is the console itself, which is to get every
// line as it ends, rather than a file or a pipe, which get large blocks.
bool output_is_console();

// What prepare_output() changed, for finish_output() to give back: on
// POSIX whether SIGPIPE and SIGXFSZ, which a reader's end and a file's
// size limit raise, were ignored when the program started, the only other
// action that a program can start with being the default.
struct OutputSignals
{
    bool broken_pipe_ignored = false;
    bool file_size_limit_ignored = false;
};

// Readies standard output for a long listing, and makes a reader that
// leaves, or a file that reaches its size limit, a failed write rather
// than a signal.
OutputSignals prepare_output();

// The size in bytes that prepare_output() makes a smaller pipe on
// standard output, where the system lets it (Linux).
constexpr int output_pipe_size = 1 << 20;

enum class Written
{
    all,
    // The reader of a pipe or a socket left before it had taken everything
    // (`| head`).
    reader_gone,
    failed,
};

// Writes all of bytes to standard output, or tells why it could not.
Written write_output(std::string_view bytes);

// What the wait must know of the programs that read the listing, once it
// has been delivered.
struct OutputReaders
{
    // Whether one of them could not be followed to its end, and so may hold
    // the console still (a pager of another user's, as `| sudo less`).
    bool not_followed = false;
    // The processes above the run, in its session, that read the listing
    // themselves (`$(argv_vettore 5)`), each with the end of a pipe or a
    // socket that it read through, as the system numbers them.
    struct Ancestor
    {
        long process = 0;
        bool through_socket = false;
        std::uint64_t end = 0;
    };
    static constexpr std::size_t most_reading_ancestors = 8;
    std::array<Ancestor, most_reading_ancestors> reading_ancestors{};
    std::size_t reading_ancestor_count = 0;
};

// Once the last block is written, with written what writing the blocks
// gave. Gives back what prepare_output() took, so that SIGPIPE and SIGXFSZ
// are again what the caller left them for the wait that follows. Where the console is
// read for the key but the listing went into a pipe or a socket, makes
// sure that the programs that read it have taken it: waits until they
// have ended, where they can be followed (`| sort`, `| less`, which would
// otherwise write or take the console after the prompt), or else until the
// listing has been read. Where standard output is not the console, closes
// it, so that an error that a file system reports only then is seen; where
// the listing could not be written, writes error_line on the error stream;
// and then hands the listing over: every other descriptor of the
// process's own that writes where standard output did (standard error
// after `2>&1`) is pointed at the null device, so that the readers see the
// listing's end, and nothing more reaches them.
Written finish_output(const OutputSignals& before, Written written, std::string_view error_line,
                      OutputReaders& readers);

// Whether the console is the run's to take now, as far as the listing's
// readers tell: each process above the run that read the listing itself
// waits for the run to end (`$(argv_vettore 5)`) rather than running on
// beside it (`mapfile < <(argv_vettore 5)`). Asked whenever the wait is to
// take the console, after a stop too.
bool readers_leave_console(const OutputReaders& readers);
