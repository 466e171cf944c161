// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The pipeline's readers on Linux, from /proc: each process's stat line
// gives its parent and its process group, /proc/PID/fd names each pipe
// that it holds ("pipe:[inode]"), and /proc/PID/fdinfo/FD the way it holds
// it. A pidfd (Linux 5.3) turns readable once its process has ended, so
// the readers are waited out in one poll, with no timer.
//
// Nothing here allocates but opendir(), which reports a failure as one:
// the search then gives up, and the delivery falls back on its own rule.
#include "pipe_readers.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <poll.h>
#include <span>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

using Inode = std::uint64_t;

// Bounds on what is followed, beyond which the search gives up: a
// pipeline has a handful of programs, each with a handful of pipes.
constexpr std::size_t most_ancestors = 64;
constexpr std::size_t most_ends = 1024;
constexpr std::size_t most_pipes = 64;

// Room for what is read from /proc: a path, a stat line (its name is at
// most 16 bytes), an fdinfo file's start, a link's target ("pipe:[N]").
constexpr std::size_t longest_path = 64;
constexpr std::size_t longest_stat_line = 1024;
constexpr std::size_t longest_fdinfo_start = 256;
constexpr std::size_t longest_link = 64;
// Enough of a command line to tell a fork from the program it starts.
constexpr std::size_t longest_command_line = 1024;

// A path under /proc, made without the heap.
class ProcPath
{
  public:
    explicit ProcPath(std::string_view start)
    {
        append(start);
    }
    ProcPath& append(std::string_view part)
    {
        const std::size_t room = text_.size() - 1 - size_;
        const std::size_t taken = std::min(part.size(), room);
        std::copy_n(part.data(), taken, text_.data() + size_);
        size_ += taken;
        text_[size_] = '\0';
        return *this;
    }
    ProcPath& append(long number)
    {
        std::array<char, std::numeric_limits<long>::digits10 + 2> digits{};
        const char* const end =
            std::to_chars(digits.data(), digits.data() + digits.size(), number).ptr;
        return append(
            std::string_view(digits.data(), static_cast<std::size_t>(end - digits.data())));
    }
    const char* c_str() const
    {
        return text_.data();
    }

  private:
    std::array<char, longest_path> text_{};
    std::size_t size_ = 0;
};

ProcPath of_process(pid_t pid, std::string_view rest)
{
    ProcPath path{"/proc/"};
    path.append(static_cast<long>(pid)).append("/").append(rest);
    return path;
}

// The start of a small file, or nothing where it cannot be read: its
// process has ended, say.
std::string_view read_start(const ProcPath& path, std::span<char> buffer)
{
    const int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        return {};
    }
    const ssize_t got = read(fd, buffer.data(), buffer.size());
    close(fd);
    return got > 0 ? std::string_view(buffer.data(), static_cast<std::size_t>(got))
                   : std::string_view{};
}

template <typename Number> bool parse(std::string_view text, Number& number, int base = 10)
{
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number, base);
    return error == std::errc{} && end != text.data();
}

struct Status
{
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    bool zombie = false;
    // Since the system's start, in clock ticks: with the pid, it names
    // one process, as the pid alone may come to name another.
    std::uint64_t started = 0;
};

// From /proc/PID/stat: "pid (name) state ppid pgrp ...", where the name
// may hold blanks and parentheses of its own.
std::optional<Status> read_status(pid_t pid)
{
    std::array<char, longest_stat_line> buffer{};
    const std::string_view line = read_start(of_process(pid, "stat"), buffer);
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string_view::npos) {
        return std::nullopt;
    }
    // The fields after the name, counted from 1: 1 state, 2 ppid, 3 pgrp,
    // 4 session, ..., 20 starttime.
    constexpr int parent_field = 2;
    constexpr int group_field = 3;
    constexpr int session_field = 4;
    constexpr int started_field = 20;
    Status status;
    std::string_view rest = line.substr(name_end + 1);
    for (int field = 1; field <= started_field && !rest.empty(); ++field) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        const std::string_view word = rest.substr(0, rest.find(' '));
        rest.remove_prefix(word.size());
        if (field == 1) {
            status.zombie = word == "Z";
        } else if ((field == parent_field && !parse(word, status.parent)) ||
                   (field == group_field && !parse(word, status.group)) ||
                   (field == session_field && !parse(word, status.session))) {
            return std::nullopt;
        } else if (field == started_field) {
            return parse(word, status.started) ? std::optional{status} : std::nullopt;
        }
    }
    return std::nullopt;
}

// One pipe end that a process holds.
struct End
{
    pid_t pid;
    // Whether that process is of the job.
    bool member;
    // Whether it may still be putting the pipeline's pipes in place: it
    // has its parent's command line, and holds a pipe past standard error.
    bool setting_up;
    int fd;
    Inode pipe;
    bool reads;
    bool writes;
};

// What the search looks at, in static storage: a small stack is enough.
struct Survey
{
    std::array<pid_t, most_ancestors> ancestors{};
    std::size_t ancestor_count = 0;
    std::array<End, most_ends> ends{};
    std::size_t end_count = 0;
    std::array<Inode, most_pipes> pipes{};
    std::size_t pipe_count = 0;
    std::array<pid_t, PipelineReaders::most> readers{};
    std::array<std::uint64_t, PipelineReaders::most> reader_started{};
    std::size_t reader_count = 0;
};

Survey survey;

template <typename T> bool holds(std::span<const T> items, T item)
{
    return std::find(items.begin(), items.end(), item) != items.end();
}

bool is_ancestor(pid_t pid)
{
    return holds<pid_t>({survey.ancestors.data(), survey.ancestor_count}, pid);
}

// The process's parent, its parent's parent and so on, which may each be
// waiting for this process.
void find_ancestors()
{
    survey.ancestor_count = 0;
    for (pid_t pid = getppid(); pid > 1 && survey.ancestor_count < survey.ancestors.size();) {
        survey.ancestors[survey.ancestor_count++] = pid;
        const std::optional<Status> status = read_status(pid);
        if (!status) {
            return;
        }
        pid = status->parent;
    }
}

// The way a descriptor is held, from the "flags:" line of its fdinfo.
std::optional<int> access_mode(pid_t pid, std::string_view fd)
{
    std::array<char, longest_fdinfo_start> buffer{};
    ProcPath path = of_process(pid, "fdinfo/");
    const std::string_view info = read_start(path.append(fd), buffer);
    constexpr std::string_view label = "flags:";
    const std::size_t at = info.find(label);
    if (at == std::string_view::npos) {
        return std::nullopt;
    }
    std::string_view value = info.substr(at + label.size());
    value.remove_prefix(std::min(value.find_first_not_of(" \t"), value.size()));
    constexpr int octal = 8;
    int flags = 0;
    return parse(value.substr(0, value.find('\n')), flags, octal) ? std::optional{flags & O_ACCMODE}
                                                                  : std::nullopt;
}

// Whether pid still has its parent's command line: a shell's fork that may
// be still putting a pipeline's pipes in place before it starts the next
// program, or a subshell. (Not its executable: under an emulator such as
// qemu-user every program is the emulator's.)
bool has_parents_command_line(pid_t pid, pid_t parent)
{
    std::array<char, longest_command_line> own{};
    std::array<char, longest_command_line> parents{};
    const std::string_view own_line = read_start(of_process(pid, "cmdline"), own);
    return !own_line.empty() && own_line == read_start(of_process(parent, "cmdline"), parents);
}

enum class Seen
{
    yes,
    // It ended while it was looked at: it holds nothing.
    gone,
    // Its descriptors are not this user's to see.
    hidden,
    too_many,
};

// Adds the pipe ends that pid holds.
Seen collect_ends(pid_t pid, bool member)
{
    const int fds = open(of_process(pid, "fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) {
        return errno == ENOENT || errno == ESRCH ? Seen::gone : Seen::hidden;
    }
    DIR* const listing = fdopendir(fds);
    if (listing == nullptr) {
        close(fds);
        return Seen::hidden;
    }
    Seen seen = Seen::yes;
    constexpr std::string_view pipe_prefix = "pipe:[";
    while (const dirent* const entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        int fd = 0;
        if (!parse(name, fd)) {
            continue;
        }
        std::array<char, longest_link> target{};
        const ssize_t size =
            readlinkat(dirfd(listing), entry->d_name, target.data(), target.size());
        const std::string_view link(target.data(), size > 0 ? static_cast<std::size_t>(size) : 0);
        Inode pipe = 0;
        if (!link.starts_with(pipe_prefix) || !parse(link.substr(pipe_prefix.size()), pipe)) {
            continue;
        }
        const std::optional<int> mode = access_mode(pid, name);
        if (!mode) {
            continue; // closed meanwhile
        }
        if (survey.end_count == survey.ends.size()) {
            seen = Seen::too_many;
            break;
        }
        survey.ends[survey.end_count++] =
            End{pid, member, false, fd, pipe, *mode != O_WRONLY, *mode != O_RDONLY};
    }
    closedir(listing);
    return seen;
}

// From the most settled to the least: a search is as far from settled as
// its least settled pipe.
enum class Search
{
    found,
    // Every pipe has a reader of the job, but a process outside the job, or
    // an ancestor, holds one of them too: a shell that has yet to close its
    // copy, or one that runs a part of the pipeline itself (zsh's and
    // fish's `| { less }`), which holds it to the end; or no one at all is
    // seen to read a pipe, whose reader has just ended or is just starting.
    unsettled,
    // A pipe is read only from outside the job: by a reader that the shell
    // is still starting, or that has not joined the job yet (zsh's and
    // fish's join late), or by an ancestor that waits for this process to
    // end (`$(argv_vettore 5)`); or a process outside the job writes into
    // the listing's pipe: a shell that has yet to close its copy, or one
    // that writes after this process; or a reader is a fork of the shell
    // that may not have put the pipes in their places yet, so that where
    // its output goes is not known, or a subshell that holds more pipes.
    // Only time tells these apart.
    pending,
    impossible,
};

// The pipe ends of every process of the session but this one, and of the
// ancestors, which need not be in it.
Search collect_session_ends()
{
    const pid_t self = getpid();
    const pid_t group = getpgrp();
    const pid_t session = getsid(0);
    survey.end_count = 0;
    DIR* const processes = opendir("/proc");
    if (processes == nullptr) {
        return Search::impossible;
    }
    Search search = Search::found;
    while (const dirent* const entry = readdir(processes)) {
        pid_t pid = 0;
        if (!parse(std::string_view(entry->d_name), pid) || pid == self) {
            continue;
        }
        const std::optional<Status> status = read_status(pid);
        if (!status || status->zombie || (status->session != session && !is_ancestor(pid))) {
            continue;
        }
        // A process of the job that is another user's (`| sudo less`) may
        // hold any of its pipes. One outside the job that is (sshd, login,
        // su) holds none: the job's pipes are made by the shell that starts
        // the job, and any program between that shell and this one is of
        // the job itself, unless it gave this one a group of its own, as
        // sudo does, where the job's readers are not.
        const bool member = status->group == group;
        const std::size_t first = survey.end_count;
        const Seen seen = collect_ends(pid, member);
        if (seen == Seen::too_many || (seen == Seen::hidden && member)) {
            search = Search::impossible;
            break;
        }
        const std::span ends{survey.ends.data() + first, survey.end_count - first};
        const auto past_stderr = [](const End& end) { return end.fd > STDERR_FILENO; };
        if (member && std::any_of(ends.begin(), ends.end(), past_stderr) &&
            has_parents_command_line(pid, status->parent)) {
            for (End& end : ends) {
                end.setting_up = true;
            }
        }
    }
    closedir(processes);
    return search;
}

// Adds pipe to those to follow, unless it is there; false where there is
// no room for it.
bool follow_too(Inode pipe)
{
    if (holds<Inode>({survey.pipes.data(), survey.pipe_count}, pipe)) {
        return true;
    }
    if (survey.pipe_count == survey.pipes.size()) {
        return false;
    }
    survey.pipes[survey.pipe_count++] = pipe;
    return true;
}

// Adds the reader of an end, unless it is known, and follows the pipes
// that it writes its output or its errors into. Other descriptors that a
// reader was left with by whatever started it (a test runner's, say) say
// nothing of where its output goes. False where there is no room.
bool add_reader(pid_t pid)
{
    if (holds<pid_t>({survey.readers.data(), survey.reader_count}, pid)) {
        return true;
    }
    if (survey.reader_count == survey.readers.size()) {
        return false;
    }
    survey.readers[survey.reader_count++] = pid;
    const std::span<const End> ends{survey.ends.data(), survey.end_count};
    return std::all_of(ends.begin(), ends.end(), [pid](const End& output) {
        const bool standard_output = output.fd == STDOUT_FILENO || output.fd == STDERR_FILENO;
        return output.pid != pid || !output.writes || !standard_output || follow_too(output.pipe);
    });
}

// How settled one pipe is, adding its readers to those to wait for. The
// listing's pipe may have no other writer in the job, since its readers
// would end only after that one.
Search follow_pipe(Inode pipe, bool listings)
{
    Search search = Search::found;
    bool read_in_job = false;
    bool read_outside = false;
    for (const End& end : std::span{survey.ends.data(), survey.end_count}) {
        if (end.pipe != pipe) {
            continue;
        }
        // An ancestor is no reader to wait for, even of the job: it waits
        // for this process itself.
        const bool outside = !end.member || is_ancestor(end.pid);
        if (listings && end.writes) {
            if (!outside) {
                return Search::impossible;
            }
            search = std::max(search, Search::pending);
        }
        if (outside) {
            search = std::max(search, Search::unsettled);
            read_outside = read_outside || end.reads;
        } else if (end.reads) {
            read_in_job = true;
            if (end.setting_up) {
                search = std::max(search, Search::pending);
            }
            if (!add_reader(end.pid)) {
                return Search::impossible;
            }
        }
    }
    if (!read_in_job) {
        search = std::max(search, read_outside ? Search::pending : Search::unsettled);
    }
    return search;
}

// The readers of the listing's pipe, and of the pipes that they write into
// in turn, from the ends collected.
Search follow_pipes(Inode listing_pipe)
{
    survey.pipe_count = 1;
    survey.pipes[0] = listing_pipe;
    survey.reader_count = 0;
    Search search = Search::found;
    for (std::size_t followed = 0; followed < survey.pipe_count; ++followed) {
        search = std::max(search, follow_pipe(survey.pipes[followed], followed == 0));
        if (search == Search::impossible) {
            break;
        }
    }
    return search;
}

Search search_once(Inode listing_pipe)
{
    find_ancestors();
    const Search collected = collect_session_ends();
    if (collected != Search::found) {
        return collected;
    }
    const Search followed = follow_pipes(listing_pipe);
    for (std::size_t i = 0; i < survey.reader_count; ++i) {
        const std::optional<Status> status = read_status(survey.readers[i]);
        survey.reader_started[i] = status ? status->started : 0;
    }
    return followed;
}

void close_held(PipelineReaders& readers)
{
    for (std::size_t i = 0; i < readers.count; ++i) {
        close(readers.ended[i]);
    }
    readers.count = 0;
}

// A pidfd for each reader found; a reader that ended meanwhile needs none,
// and its pid may already name another process, which the start time
// tells apart.
bool hold_readers(PipelineReaders& readers)
{
    readers.count = 0;
    for (std::size_t i = 0; i < survey.reader_count; ++i) {
        const pid_t pid = survey.readers[i];
        const auto pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
        if (pidfd < 0 && errno == ESRCH) {
            continue;
        }
        if (pidfd < 0) {
            close_held(readers);
            return false;
        }
        const std::optional<Status> status = read_status(pid);
        if (!status || status->started != survey.reader_started[i]) {
            close(pidfd);
            continue;
        }
        readers.ended[readers.count++] = pidfd;
    }
    return true;
}

} // namespace

bool find_pipeline_readers(int fd, PipelineReaders& readers)
{
    struct stat output
    {
    };
    if (fstat(fd, &output) != 0 || !S_ISFIFO(output.st_mode)) {
        return false;
    }
    // A search gets settled within a few milliseconds; once it has had that
    // time, what still holds a pipe beside the job's readers is a shell
    // that runs a part of the pipeline itself: the readers of the job are
    // followed, but what that shell writes with its own builtins may come
    // after the prompt. What is pending may take longer to settle on a busy
    // machine; where it does not within half a second, the readers cannot
    // be followed (an ancestor reads the listing, say).
    constexpr std::array again_after_ms = {1, 2, 4, 8, 16, 32, 64, 128, 256};
    constexpr std::size_t settling_tries = 5;
    for (std::size_t attempt = 0;; ++attempt) {
        const Search search = search_once(output.st_ino);
        if (search == Search::found) {
            break;
        }
        if (search == Search::impossible) {
            return false;
        }
        const bool settling = search == Search::unsettled;
        if (attempt >= (settling ? settling_tries : again_after_ms.size())) {
            if (settling && survey.reader_count > 0) {
                break;
            }
            return false;
        }
        constexpr long ns_per_ms = 1000000;
        const timespec pause{0, again_after_ms[attempt] * ns_per_ms};
        nanosleep(&pause, nullptr);
    }
    if (!hold_readers(readers)) {
        return false;
    }
    ProcPath own = of_process(getpid(), "fd/");
    readers.listing = open(own.append(fd).c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    return true;
}

bool await_readers(PipelineReaders& readers)
{
    std::array<pollfd, PipelineReaders::most> watched{};
    for (std::size_t i = 0; i < readers.count; ++i) {
        watched[i] = pollfd{readers.ended[i], POLLIN, 0};
    }
    for (std::size_t left = readers.count; left > 0;) {
        if (poll(watched.data(), readers.count, -1) < 0) {
            // Nothing to wait by: the wait for the key comes now.
            if (errno != EINTR) {
                break;
            }
            continue;
        }
        for (std::size_t i = 0; i < readers.count; ++i) {
            if (watched[i].fd >= 0 && watched[i].revents != 0) {
                watched[i].fd = -1;
                --left;
            }
        }
    }
    close_held(readers);
    bool all_read = true;
    if (readers.listing >= 0) {
        int unread = 0;
        all_read = ioctl(readers.listing, FIONREAD, &unread) != 0 || unread == 0;
        close(readers.listing);
        readers.listing = -1;
    }
    return all_read;
}
