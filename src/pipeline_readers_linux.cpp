// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The pipeline's readers on Linux: snapshots of /proc judged by the rules,
// and a pidfd (Linux 5.3) for each reader, which turns readable once its
// whole thread group has ended, so that the readers are waited out in one
// poll, with no timer.
#include "pipeline_readers.h"
#include "pipeline_snapshot.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <poll.h>
#include <span>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

struct Free
{
    void operator()(PipelineSnapshot* snapshot) const
    {
        std::free(snapshot);
    }
};
using std::chrono::milliseconds;

// How long what the search sees may take to settle: a shell's fork that
// puts the pipeline's pipes in place, and a reader that joins the process
// group, do
// so within a few milliseconds, but may take much longer on a busy
// machine. Beyond it the readers cannot be followed.
constexpr milliseconds settling_budget{500};
constexpr milliseconds longest_pause{32};

// How long a shell that has just read the listing's end may take to come
// to its wait for the run.
constexpr milliseconds reaching_wait_budget{100};
constexpr milliseconds reaching_wait_pause{1};

void close_held(PipelineReaders& readers)
{
    for (std::size_t i = 0; i < readers.count; ++i) {
        close(readers.ended[i]);
    }
    readers.count = 0;
    if (readers.listing >= 0) {
        close(readers.listing);
        readers.listing = -1;
    }
}

// A pidfd for each reader; a reader that ended meanwhile needs none, and
// its pid may already name another process, which the start time tells
// apart.
bool hold_readers(std::span<const FollowedReader> found, PipelineReaders& readers)
{
    for (const FollowedReader& reader : found) {
        const auto pidfd = static_cast<int>(syscall(SYS_pidfd_open, reader.pid, 0));
        if (pidfd < 0 && errno == ESRCH) {
            continue;
        }
        if (pidfd < 0) {
            return false;
        }
        const std::optional<ProcessEntry> process = look_at_process(reader.pid);
        if (!process || process->started != reader.started) {
            close(pidfd);
            continue;
        }
        readers.ended[readers.count++] = pidfd;
    }
    return true;
}

// What will tell the unread part of the listing once its readers have
// ended: a read end of the pipe, which keeps what is left in it, or the
// socket, which learns whether its peer was closed with bytes unread.
int hold_listing(int fd, ChannelKind kind)
{
    if (kind == ChannelKind::socket) {
        return fcntl(fd, F_DUPFD_CLOEXEC, 0);
    }
    constexpr std::string_view own = "/proc/self/fd/";
    std::array<char, own.size() + std::numeric_limits<int>::digits10 + 2> path{};
    std::copy(own.begin(), own.end(), path.begin());
    std::to_chars(path.data() + own.size(), path.data() + path.size() - 1, fd);
    return open(path.data(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
}

bool took_all(const PipelineReaders& readers)
{
    int unread = 0;
    if (!readers.listing_is_socket) {
        return ioctl(readers.listing, FIONREAD, &unread) == 0 && unread == 0;
    }
    int error = 0;
    socklen_t size = sizeof error;
    return getsockopt(readers.listing, SOL_SOCKET, SO_ERROR, &error, &size) == 0 &&
           error != ECONNRESET && ioctl(readers.listing, TIOCOUTQ, &unread) == 0 && unread == 0;
}

// Whether an ancestor waits for the run: it sleeps in a wait, no longer
// reads through the end that it read the listing through, and none of its
// other children that run on is of the terminal's foreground, as the next
// command of a script is. Between two commands of a part of the pipeline
// that a shell runs itself (fish's `| begin; sleep 1; less; end`), the
// shell may be asleep with no other child, but it still holds that end.
// One that holds the pipe's write side too cannot be reading it to its
// end: fish's command substitution keeps both while it waits for the job,
// and fills its buffer from the pipe as the listing comes.
bool waits_for_run(const OutputReaders::Ancestor& ancestor, std::span<const pid_t> own_line,
                   pid_t foreground)
{
    const auto pid = static_cast<pid_t>(ancestor.process);
    const ChannelKind kind = ancestor.through_socket ? ChannelKind::socket : ChannelKind::pipe;
    if (!sleeps_in_a_wait(pid) || reads_through(pid, kind, ancestor.end)) {
        return false;
    }
    constexpr std::size_t most_children = 64;
    std::array<pid_t, most_children> children{};
    const std::optional<std::size_t> count = children_of(pid, children);
    if (!count) {
        return false;
    }
    return std::none_of(
        children.begin(), children.begin() + static_cast<long>(*count), [&](pid_t child) {
            if (std::find(own_line.begin(), own_line.end(), child) != own_line.end()) {
                return false;
            }
            const std::optional<ProcessEntry> process = look_at_process(child);
            return process && process->state != 'Z' && process->group == foreground;
        });
}

} // namespace

bool find_pipeline_readers(int fd, PipelineReaders& readers)
{
    // From std::malloc, since even new (std::nothrow) throws inside where
    // the heap has no room, and a throw needs memory of its own
    // (vector_memory.h); the snapshot's parts have nothing to destroy.
    void* const room = std::malloc(sizeof(PipelineSnapshot));
    if (room == nullptr) {
        return false;
    }
    const std::unique_ptr<PipelineSnapshot, Free> snapshot{new (room) PipelineSnapshot};
    const Clock::time_point deadline = Clock::now() + settling_budget;
    Judgement judgement;
    for (milliseconds pause{1};; pause = std::min(2 * pause, longest_pause)) {
        if (!take_pipeline_snapshot(fd, *snapshot)) {
            return false;
        }
        judgement = judge_pipeline(*snapshot);
        if (judgement.verdict != Verdict::look_again || Clock::now() + pause > deadline) {
            break;
        }
        std::this_thread::sleep_for(pause);
    }
    const auto ancestors = judgement.reading_ancestors();
    std::copy(ancestors.begin(), ancestors.end(), readers.reading_ancestors.begin());
    readers.reading_ancestor_count = ancestors.size();
    if (judgement.verdict != Verdict::follow) {
        return false;
    }
    readers.listing_is_socket = snapshot->listing.kind == ChannelKind::socket;
    readers.listing = hold_listing(fd, snapshot->listing.kind);
    if (readers.listing < 0 || !hold_readers(judgement.readers(), readers)) {
        close_held(readers);
        return false;
    }
    return true;
}

bool await_readers(PipelineReaders& readers)
{
    // The readers see the socket's end only now; the pipe's came with its
    // last write end.
    if (readers.listing_is_socket) {
        shutdown(readers.listing, SHUT_WR);
    }
    std::array<pollfd, Judgement::most_readers> watched{};
    for (std::size_t i = 0; i < readers.count; ++i) {
        watched[i] = pollfd{readers.ended[i], POLLIN, 0};
    }
    bool waited = true;
    for (std::size_t left = readers.count; left > 0;) {
        if (poll(watched.data(), readers.count, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            // Nothing to wait by: what they took cannot be told.
            waited = false;
            break;
        }
        for (std::size_t i = 0; i < readers.count; ++i) {
            if (watched[i].fd >= 0 && watched[i].revents != 0) {
                watched[i].fd = -1;
                --left;
            }
        }
    }
    const bool all_read = waited && took_all(readers);
    close_held(readers);
    return all_read;
}

bool reading_ancestors_wait(std::span<const OutputReaders::Ancestor> ancestors)
{
    if (ancestors.empty()) {
        return true;
    }
    // The run's own line of descent, its ancestors' children among them.
    std::array<pid_t, PipelineSnapshot::most_ancestors> own_line{};
    std::size_t line_count = 0;
    for (pid_t pid = getpid(); pid > 0 && line_count < own_line.size();) {
        own_line[line_count++] = pid;
        const std::optional<ProcessEntry> process = look_at_process(pid);
        pid = process ? process->parent : 0;
    }
    const std::span line{own_line.data(), line_count};
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    const Clock::time_point deadline = Clock::now() + reaching_wait_budget;
    for (;;) {
        if (std::all_of(ancestors.begin(), ancestors.end(),
                        [&](const OutputReaders::Ancestor& ancestor) {
                            return waits_for_run(ancestor, line, foreground);
                        })) {
            return true;
        }
        if (Clock::now() >= deadline) {
            return false;
        }
        std::this_thread::sleep_for(reaching_wait_pause);
    }
}
