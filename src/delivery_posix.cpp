// SPDX-License-Identifier: MIT
// Standard output on POSIX systems: blocks go out with write(2), a pipe is
// watched until its reader has taken them, and the descriptor is closed at
// the end, as any filter's is, so that a late error is seen.
#include "delivery.h"
#include "posix_io.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// SIGPIPE's action before the listing, which the wait is to find again.
struct sigaction sigpipe_action
{
};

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

// Whether the reader of the pipe took everything, or left some unread.
bool wait_until_read()
{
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
            return true;
        }
        was_empty = *queued == 0;
        interval_ms = queued != last_queued ? first_interval_ms
                                            : std::min(2 * interval_ms, longest_interval_ms);
        last_queued = queued;
        // POLLERR on the write end: the reader has closed the pipe. What it
        // left is judged now, since it may have taken the rest just before.
        pollfd output{STDOUT_FILENO, 0, 0};
        if (poll(&output, 1, interval_ms) > 0 && (output.revents & POLLERR) != 0) {
            return unread_output().value_or(0) == 0;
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
    if (output_is_console()) {
        return Written::all;
    }
    // Only a pipe holds back what was written, and only a prompt on the
    // terminal can overtake it meanwhile.
    if (is_pipe(STDOUT_FILENO) && isatty(STDIN_FILENO) != 0 && !wait_until_read()) {
        return Written::reader_gone;
    }
    // Linux closes the descriptor even when close is interrupted.
    if (close(STDOUT_FILENO) != 0 && errno != EINTR) {
        return Written::failed;
    }
    return Written::all;
}
