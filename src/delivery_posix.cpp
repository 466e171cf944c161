// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Standard output on POSIX systems: blocks go out with write(2), a pipe's
// readers are followed until they have ended, or the pipe is watched until
// they have taken it, and the descriptor is closed at the end, as any
// filter's is, so that a late error is seen.
#include "delivery.h"
#include "pipe_readers.h"
#include "posix_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// SIGPIPE's and SIGXFSZ's actions before the listing, which the wait is to
// find again.
struct sigaction sigpipe_action
{
};
struct sigaction sigxfsz_action
{
};

bool reader_not_followed = false;

// The bytes written to the pipe on standard output that its reader has not
// taken yet; nothing where the system cannot tell.
std::optional<int> unread_output()
{
    int queued = 0;
    if (ioctl(STDOUT_FILENO, FIONREAD, &queued) != 0) {
        return std::nullopt;
    }
    return queued;
}

// Whether this process can read back what it wrote, as from a FIFO that
// it was given open for reading and writing (`1<>fifo`): what it leaves
// there unread is no sign of another reader, and may be all there is.
bool reads_own_output()
{
    const int flags = fcntl(STDOUT_FILENO, F_GETFL);
    return flags >= 0 && (flags & O_ACCMODE) == O_RDWR;
}

// Until the readers of the pipe, which could not be followed, have taken
// everything, or have left some of it unread.
Written wait_until_read()
{
    if (reads_own_output()) {
        return Written::all;
    }
    // Nothing tells a writer that its pipe is empty, so the pipe is looked
    // at: often while its reader is taking from it, more and more rarely
    // while it is not (a pager waiting for the user), and with no limit on
    // the whole, since a reader may need the terminal first (`| sudo tee`).
    // The reader has the listing once the pipe is seen empty twice in a
    // row, which leaves it the time to pass the last of it on.
    constexpr int first_interval_ms = 5;
    constexpr int longest_interval_ms = 200;
    int interval_ms = first_interval_ms;
    std::optional<int> last_queued;
    bool was_empty = false;
    for (;;) {
        const std::optional<int> queued = unread_output();
        if (!queued || (*queued == 0 && was_empty)) {
            return Written::all;
        }
        was_empty = *queued == 0;
        interval_ms = queued != last_queued ? first_interval_ms
                                            : std::min(2 * interval_ms, longest_interval_ms);
        last_queued = queued;
        // POLLERR on the write end: the reader has closed the pipe. What it
        // left is judged now, since it may have taken the rest just before.
        pollfd output{STDOUT_FILENO, 0, 0};
        const int ready = poll(&output, 1, interval_ms);
        if (ready < 0 && errno != EINTR) {
            return Written::failed;
        }
        if (ready > 0 && (output.revents & POLLERR) != 0) {
            return unread_output().value_or(0) == 0 ? Written::all : Written::reader_gone;
        }
    }
}

} // namespace

bool output_is_console()
{
    return isatty(STDOUT_FILENO) != 0;
}

void prepare_output()
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    sigaction(SIGPIPE, &ignore, &sigpipe_action);
    // A file at its size limit (`ulimit -f`) then fails the write with EFBIG.
    sigaction(SIGXFSZ, &ignore, &sigxfsz_action);
#ifdef F_SETPIPE_SZ
    // With a pipe of the default 64 KiB, writer and reader take turns at
    // every block; a larger one lets both of them run.
    const int current = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (current >= 0 && current < output_pipe_size) {
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, output_pipe_size);
    }
#endif
}

Written write_output(std::string_view bytes)
{
    switch (write_all(STDOUT_FILENO, bytes)) {
    case 0:
        return Written::all;
    // A pipe's reader or a socket's peer that has gone: the same event.
    case EPIPE:
    case ECONNRESET:
        return Written::reader_gone;
    default:
        return Written::failed;
    }
}

Written finish_output()
{
    sigaction(SIGPIPE, &sigpipe_action, nullptr);
    sigaction(SIGXFSZ, &sigxfsz_action, nullptr);
    if (output_is_console()) {
        return Written::all;
    }
    // Only a pipe holds back what was written, and only a prompt on the
    // terminal can overtake it meanwhile.
    Written finished = Written::all;
    PipelineReaders readers;
    bool followed = false;
    if (is_pipe(STDOUT_FILENO) && is_controlling_terminal(STDIN_FILENO)) {
        followed = find_pipeline_readers(STDOUT_FILENO, readers);
        reader_not_followed = !followed;
        if (!followed) {
            finished = wait_until_read();
        }
    }
    // Linux closes the descriptor even when close is interrupted. The
    // readers see the end of the listing only now.
    if (close(STDOUT_FILENO) != 0 && errno != EINTR && finished == Written::all) {
        finished = Written::failed;
    }
    if (followed && !await_readers(readers) && finished == Written::all) {
        finished = Written::reader_gone;
    }
    return finished;
}

bool output_reader_may_hold_console()
{
    return reader_not_followed;
}

void write_error_line(std::string_view line)
{
    struct sigaction ignore
    {
    };
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction before
    {
    };
    sigaction(SIGPIPE, &ignore, &before);
    // The error stream may be the very file that reached its size limit.
    struct sigaction before_xfsz
    {
    };
    sigaction(SIGXFSZ, &ignore, &before_xfsz);
    // One write, so that the line cannot be split by another writer's.
    constexpr std::size_t longest_line = 128;
    std::array<char, longest_line> text{};
    const std::size_t size = std::min(line.size(), text.size() - 1);
    std::copy_n(line.data(), size, text.data());
    text[size] = '\n';
    static_cast<void>(write_all(STDERR_FILENO, {text.data(), size + 1}));
    sigaction(SIGPIPE, &before, nullptr);
    sigaction(SIGXFSZ, &before_xfsz, nullptr);
}
