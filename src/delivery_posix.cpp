// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Standard output on POSIX systems: blocks go out with write(2), the
// readers of a pipe or a socket are followed until they have ended, or the
// channel is watched until they have taken it, and the descriptor is
// closed at the end, as any filter's is, so that a late error is seen.
#include "delivery.h"
#include "pipeline_readers.h"
#include "posix_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <csignal>
#include <dirent.h>
#include <fcntl.h>
#include <optional>
#include <poll.h>
#include <span>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Sets the signal's action to be ignored, or its default one; whether it
// was ignored before.
bool set_ignored(int number, bool ignored)
{
    struct sigaction action
    {
    };
    action.sa_handler = ignored ? SIG_IGN : SIG_DFL;
    sigemptyset(&action.sa_mask);
    struct sigaction before
    {
    };
    sigaction(number, &action, &before);
    return before.sa_handler == SIG_IGN;
}

// What standard output writes into, where a reader may hold back the
// listing: a pipe, or a stream socket; nothing for anything else.
std::optional<ChannelKind> channel_of(int fd)
{
    if (is_pipe(fd)) {
        return ChannelKind::pipe;
    }
    return is_stream_socket(fd) ? std::optional{ChannelKind::socket} : std::nullopt;
}

// The bytes written to standard output that its reader has not taken yet:
// what a pipe holds, or what a socket has sent and its peer not read;
// nothing where the system cannot tell.
std::optional<int> unread_output(ChannelKind channel)
{
    int queued = 0;
    if (ioctl(STDOUT_FILENO, channel == ChannelKind::socket ? TIOCOUTQ : FIONREAD, &queued) != 0) {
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

// What a reader that has closed its end left: a pipe still holds it; a
// socket whose peer was closed with bytes unread has been reset.
Written left_by_closed_reader(ChannelKind channel)
{
    if (channel == ChannelKind::pipe) {
        return unread_output(channel).value_or(0) == 0 ? Written::all : Written::reader_gone;
    }
    int error = 0;
    socklen_t size = sizeof error;
    getsockopt(STDOUT_FILENO, SOL_SOCKET, SO_ERROR, &error, &size);
    return error == ECONNRESET ? Written::reader_gone : Written::all;
}

// Until the readers, which could not be followed, have taken everything,
// or have left some of it unread.
Written wait_until_read(ChannelKind channel)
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
        const std::optional<int> queued = unread_output(channel);
        if (!queued || (*queued == 0 && was_empty)) {
            return Written::all;
        }
        was_empty = *queued == 0;
        interval_ms = queued != last_queued ? first_interval_ms
                                            : std::min(2 * interval_ms, longest_interval_ms);
        last_queued = queued;
        // POLLERR on a pipe's write end, POLLHUP on a socket: the reader has
        // closed its end. What it left is judged now, since it may have
        // taken the rest just before.
        pollfd output{STDOUT_FILENO, 0, 0};
        const int ready = poll(&output, 1, interval_ms);
        if (ready < 0 && errno != EINTR) {
            return Written::failed;
        }
        if (ready > 0 && (output.revents & (POLLERR | POLLHUP)) != 0) {
            return left_by_closed_reader(channel);
        }
    }
}

// What standard output was, to know the descriptors that write there too.
struct Listing
{
    dev_t device = 0;
    ino_t inode = 0;
};

std::optional<Listing> listing_of(int fd)
{
    struct stat status
    {
    };
    return fstat(fd, &status) == 0 ? std::optional{Listing{status.st_dev, status.st_ino}}
                                   : std::nullopt;
}

// Points fd at the null device, keeping its number, if it writes into the
// listing's pipe or socket: nothing more reaches the readers through it.
void hand_over_descriptor(int fd, const Listing& listing, int null_fd)
{
    struct stat status
    {
    };
    const int flags = fcntl(fd, F_GETFL);
    if (fstat(fd, &status) != 0 || status.st_dev != listing.device ||
        status.st_ino != listing.inode || flags < 0 || (flags & O_ACCMODE) == O_RDONLY) {
        return;
    }
    if (null_fd < 0 || dup2(null_fd, fd) < 0) {
        close(fd);
    }
}

// Every descriptor of the process's own that writes where standard output
// did, but keep, to the null device: the readers see the listing's end
// only once the last of them is gone.
void hand_over(const Listing& listing, int keep)
{
    const int null_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    if (DIR* const open_fds = opendir("/dev/fd")) {
        while (const dirent* const entry = readdir(open_fds)) {
            int fd = -1;
            const std::string_view name = entry->d_name;
            const auto [end, error] = std::from_chars(name.data(), name.data() + name.size(), fd);
            if (error == std::errc{} && end == name.data() + name.size() && fd != keep &&
                fd != null_fd && fd != dirfd(open_fds)) {
                hand_over_descriptor(fd, listing, null_fd);
            }
        }
        closedir(open_fds);
    } else {
        // Without a list of them, the numbers that a shell hands out.
        constexpr int most_fds = 1024;
        for (int fd = 0; fd < most_fds; ++fd) {
            if (fd != keep && fd != null_fd) {
                hand_over_descriptor(fd, listing, null_fd);
            }
        }
    }
    if (null_fd >= 0) {
        close(null_fd);
    }
}

// Writes line and a new line on the error stream, whose reader may have
// gone too, or whose file may be at its size limit: no reason to end by a
// signal.
void write_error_line(std::string_view line)
{
    const bool broken_pipe_ignored = set_ignored(SIGPIPE, true);
    // The error stream may be the very file that reached its size limit.
    const bool file_size_limit_ignored = set_ignored(SIGXFSZ, true);
    // One write, so that the line cannot be split by another writer's.
    constexpr std::size_t longest_line = 128;
    std::array<char, longest_line> text{};
    const std::size_t size = std::min(line.size(), text.size() - 1);
    std::copy_n(line.data(), size, text.data());
    text[size] = '\n';
    static_cast<void>(write_all(STDERR_FILENO, {text.data(), size + 1}));
    set_ignored(SIGPIPE, broken_pipe_ignored);
    set_ignored(SIGXFSZ, file_size_limit_ignored);
}

} // namespace

bool output_is_console()
{
    return isatty(STDOUT_FILENO) != 0;
}

OutputSignals prepare_output()
{
    // A file at its size limit (`ulimit -f`) then fails the write with
    // EFBIG.
    const OutputSignals before{set_ignored(SIGPIPE, true), set_ignored(SIGXFSZ, true)};
#ifdef F_SETPIPE_SZ
    // With a pipe of the default 64 KiB, writer and reader take turns at
    // every block; a larger one lets both of them run.
    const int current = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (current >= 0 && current < output_pipe_size) {
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, output_pipe_size);
    }
#endif
    return before;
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

Written finish_output(const OutputSignals& before, Written written, std::string_view error_line,
                      OutputReaders& readers)
{
    set_ignored(SIGPIPE, before.broken_pipe_ignored);
    set_ignored(SIGXFSZ, before.file_size_limit_ignored);
    if (output_is_console()) {
        if (written == Written::failed) {
            write_error_line(error_line);
        }
        return written;
    }
    // Only a pipe or a socket holds back what was written, and only a
    // prompt on the terminal can overtake it meanwhile.
    const std::optional<ChannelKind> channel = channel_of(STDOUT_FILENO);
    PipelineReaders followed;
    bool following = false;
    if (written == Written::all && channel && is_controlling_terminal(STDIN_FILENO)) {
        following = find_pipeline_readers(STDOUT_FILENO, followed);
        if (!following) {
            readers.not_followed = true;
            readers.reading_ancestor_count = followed.reading_ancestor_count;
            std::transform(followed.reading_ancestors.begin(),
                           followed.reading_ancestors.begin() +
                               static_cast<long>(followed.reading_ancestor_count),
                           readers.reading_ancestors.begin(), [](const ReadingAncestor& ancestor) {
                               return OutputReaders::Ancestor{ancestor.pid,
                                                              ancestor.kind == ChannelKind::socket,
                                                              ancestor.end};
                           });
            written = wait_until_read(*channel);
        }
    }
    const std::optional<Listing> listing = listing_of(STDOUT_FILENO);
    // Linux closes the descriptor even when close is interrupted.
    if (close(STDOUT_FILENO) != 0 && errno != EINTR && written == Written::all) {
        written = Written::failed;
    }
    if (written == Written::failed) {
        write_error_line(error_line);
    }
    if (listing && channel) {
        hand_over(*listing, followed.listing);
    }
    if (following && !await_readers(followed) && written == Written::all) {
        written = Written::reader_gone;
    }
    return written;
}

bool readers_leave_console(const OutputReaders& readers)
{
    return reading_ancestors_wait(
        std::span{readers.reading_ancestors}.first(readers.reading_ancestor_count));
}
