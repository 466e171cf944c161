// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The snapshot from Linux's /proc, read as procps reads it: each process's
// stat line gives its state, parent, process group, session, threads and
// start time; /proc/PID/fd names each pipe or socket that it holds
// ("pipe:[inode]", "socket:[inode]"), and /proc/PID/fdinfo/FD the way a
// pipe's descriptor was opened. Where the leader of a thread group has
// ended before its other threads, its descriptors are under one of theirs,
// /proc/PID/task/TID. The peers of Unix stream sockets come from the
// kernel's socket diagnostics (NETLINK_SOCK_DIAG, UNIX_DIAG_PEER), as for
// `ss -x`.
//
// Every file is read into a small fixed buffer: nothing here allocates
// but opendir().
#include "pipeline_snapshot.h"
#include "posix_io.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <linux/sock_diag.h>
#include <linux/unix_diag.h>
#include <optional>
#include <span>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Room for what is read: a relative path under /proc, a stat line (its
// name is at most 16 bytes), an fdinfo file's start, a link's target
// ("socket:[N]"), and as much of a command line as tells a fork from the
// program that it starts.
constexpr std::size_t longest_path = 96;
constexpr std::size_t longest_stat_line = 1024;
constexpr std::size_t longest_fdinfo_start = 256;
// Up to its Tgid line, after a name of at most 64 bytes escaped.
constexpr std::size_t longest_status_start = 512;
constexpr std::size_t longest_link = 64;
constexpr std::size_t longest_command_line = 4096;

// /proc, open for one look, which every path below is relative to.
class Proc
{
  public:
    Proc() : fd_{open("/proc", O_RDONLY | O_DIRECTORY | O_CLOEXEC)} {}
    Proc(const Proc&) = delete;
    Proc& operator=(const Proc&) = delete;
    ~Proc()
    {
        if (fd_ >= 0) {
            close(fd_);
        }
    }
    int fd() const
    {
        return fd_;
    }

  private:
    int fd_;
};

// A path relative to /proc, made without the heap.
class ProcPath
{
  public:
    ProcPath& append(std::string_view part)
    {
        const std::size_t taken = std::min(part.size(), text_.size() - 1 - size_);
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

// Where a process's descriptors are: /proc/PID, or the task of one of its
// threads that runs on.
ProcPath of_process(pid_t pid, pid_t thread, std::string_view rest)
{
    ProcPath path;
    path.append(static_cast<long>(pid)).append("/");
    if (thread != pid) {
        path.append("task/").append(static_cast<long>(thread)).append("/");
    }
    return path.append(rest);
}

// The start of a small file under /proc, or nothing where it cannot be
// read: its process has ended, say.
std::string_view read_start(int proc, const ProcPath& path, std::span<char> buffer)
{
    const int fd = openat(proc, path.c_str(), O_RDONLY | O_CLOEXEC);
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

// From /proc/PID/stat: "pid (name) state ppid pgrp session ...", where the
// name may hold blanks and parentheses of its own.
std::optional<ProcessEntry> read_stat(int proc, pid_t pid, pid_t thread = 0)
{
    std::array<char, longest_stat_line> buffer{};
    const std::string_view line =
        read_start(proc, of_process(pid, thread == 0 ? pid : thread, "stat"), buffer);
    const std::size_t name_end = line.rfind(')');
    if (name_end == std::string_view::npos) {
        return std::nullopt;
    }
    // The fields after the name, counted from 1: 1 state, 2 ppid, 3 pgrp,
    // 4 session, ..., 18 num_threads, ..., 20 starttime.
    constexpr int state_field = 1;
    constexpr int parent_field = 2;
    constexpr int group_field = 3;
    constexpr int session_field = 4;
    constexpr int threads_field = 18;
    constexpr int started_field = 20;
    ProcessEntry process;
    process.pid = pid;
    std::string_view rest = line.substr(name_end + 1);
    for (int field = 1; field <= started_field && !rest.empty(); ++field) {
        rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
        const std::string_view word = rest.substr(0, rest.find(' '));
        rest.remove_prefix(word.size());
        bool read = true;
        switch (field) {
        case state_field:
            process.state = word.empty() ? '?' : word.front();
            break;
        case parent_field:
            read = parse(word, process.parent);
            break;
        case group_field:
            read = parse(word, process.group);
            break;
        case session_field:
            read = parse(word, process.session);
            break;
        case threads_field:
            read = parse(word, process.threads);
            break;
        case started_field:
            return parse(word, process.started) ? std::optional{process} : std::nullopt;
        default:
            break;
        }
        if (!read) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

// FNV-1a: enough to tell two command lines apart.
std::uint64_t hash_of(std::string_view text)
{
    constexpr std::uint64_t basis = 14695981039346656037ULL;
    constexpr std::uint64_t prime = 1099511628211ULL;
    std::uint64_t hash = basis;
    for (const char c : text) {
        hash = (hash ^ static_cast<unsigned char>(c)) * prime;
    }
    return hash;
}

std::uint64_t command_line_of(int proc, pid_t pid)
{
    std::array<char, longest_command_line> buffer{};
    const std::string_view line = read_start(proc, of_process(pid, pid, "cmdline"), buffer);
    return line.empty() ? 0 : hash_of(line);
}

// A thread of the group that runs on, where the leader has ended: its
// descriptors are the whole group's. The leader itself otherwise.
pid_t thread_with_descriptors(int proc, const ProcessEntry& process)
{
    if (process.state != 'Z' || process.threads <= 1) {
        return process.pid;
    }
    const int tasks_fd = openat(proc, of_process(process.pid, process.pid, "task").c_str(),
                                O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const tasks = tasks_fd >= 0 ? fdopendir(tasks_fd) : nullptr;
    if (tasks == nullptr) {
        if (tasks_fd >= 0) {
            close(tasks_fd);
        }
        return process.pid;
    }
    pid_t found = process.pid;
    while (const dirent* const entry = readdir(tasks)) {
        pid_t thread = 0;
        if (!parse(std::string_view(entry->d_name), thread) || thread == process.pid) {
            continue;
        }
        const std::optional<ProcessEntry> task = read_stat(proc, process.pid, thread);
        if (task && task->state != 'Z') {
            found = thread;
            break;
        }
    }
    closedir(tasks);
    return found;
}

// The value on a line of a /proc file that starts with label ("flags:",
// "Tgid:"), without the blanks before it; empty where there is no such
// line.
std::string_view labelled_value(std::string_view text, std::string_view label)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        std::string_view line = text.substr(at, end - at);
        if (line.starts_with(label)) {
            line.remove_prefix(label.size());
            line.remove_prefix(std::min(line.find_first_not_of(" \t"), line.size()));
            return line;
        }
        at = end + 1;
    }
    return {};
}

// Whether a pipe's descriptor reads and writes, from its fdinfo's flags,
// under holder, where the process's descriptors are.
std::optional<int> access_mode(int proc, ProcPath holder, std::string_view fd)
{
    std::array<char, longest_fdinfo_start> buffer{};
    const std::string_view info = read_start(proc, holder.append("fdinfo/").append(fd), buffer);
    constexpr int octal = 8;
    int flags = 0;
    return parse(labelled_value(info, "flags:"), flags, octal) ? std::optional{flags & O_ACCMODE}
                                                               : std::nullopt;
}

std::optional<EndEntry> end_of_link(std::string_view link)
{
    constexpr std::string_view pipe_prefix = "pipe:[";
    constexpr std::string_view socket_prefix = "socket:[";
    EndEntry end;
    std::string_view number;
    if (link.starts_with(pipe_prefix)) {
        end.kind = ChannelKind::pipe;
        number = link.substr(pipe_prefix.size());
    } else if (link.starts_with(socket_prefix)) {
        end.kind = ChannelKind::socket;
        number = link.substr(socket_prefix.size());
    } else {
        return std::nullopt;
    }
    return parse(number, end.inode) ? std::optional{end} : std::nullopt;
}

enum class Descriptors
{
    seen,
    moving,
    unseen,
};

// Calls take(end) for each pipe and socket end that the process holds,
// until take returns false; says whether its descriptors could be seen,
// and whether one of them was closed while they were read.
template <typename Take> Descriptors for_each_end(int proc, const ProcessEntry& process, Take take)
{
    const ProcPath holder = of_process(process.pid, thread_with_descriptors(proc, process), "");
    ProcPath fds_path = holder;
    const int fds = openat(proc, fds_path.append("fd").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fds < 0) {
        // One that has ended meanwhile holds nothing.
        return errno == ENOENT || errno == ESRCH ? Descriptors::seen : Descriptors::unseen;
    }
    DIR* const listing = fdopendir(fds);
    if (listing == nullptr) {
        close(fds);
        return Descriptors::unseen;
    }
    Descriptors seen = Descriptors::seen;
    while (const dirent* const entry = readdir(listing)) {
        const std::string_view name = entry->d_name;
        int fd = 0;
        if (!parse(name, fd)) {
            continue;
        }
        std::array<char, longest_link> target{};
        const ssize_t size =
            readlinkat(dirfd(listing), entry->d_name, target.data(), target.size());
        if (size < 0 && errno == ENOENT) {
            seen = Descriptors::moving;
        }
        std::optional<EndEntry> end =
            end_of_link({target.data(), size > 0 ? static_cast<std::size_t>(size) : 0});
        if (!end) {
            continue;
        }
        end->pid = process.pid;
        end->fd = fd;
        if (end->kind == ChannelKind::pipe) {
            const std::optional<int> mode = access_mode(proc, holder, name);
            if (!mode) {
                seen = Descriptors::moving;
                continue;
            }
            end->reads = *mode != O_WRONLY;
            end->writes = *mode != O_RDONLY;
        }
        if (!take(*end)) {
            break;
        }
    }
    closedir(listing);
    return seen;
}

// Adds the pipe and socket ends that the process holds.
Descriptors collect_ends(int proc, const ProcessEntry& process, PipelineSnapshot& snapshot)
{
    return for_each_end(proc, process, [&snapshot](const EndEntry& end) {
        if (snapshot.end_count == snapshot.end_entries.size()) {
            snapshot.incomplete = true;
            return false;
        }
        snapshot.end_entries[snapshot.end_count++] = end;
        return true;
    });
}

// The process's parent, its parent's parent and so on, up to the first
// process of all.
void find_ancestors(int proc, PipelineSnapshot& snapshot)
{
    for (pid_t pid = getppid(); pid > 0;) {
        if (snapshot.ancestor_count == snapshot.ancestor_pids.size()) {
            snapshot.incomplete = true;
            return;
        }
        snapshot.ancestor_pids[snapshot.ancestor_count++] = pid;
        const std::optional<ProcessEntry> status = read_stat(proc, pid);
        if (!status) {
            return;
        }
        pid = status->parent;
    }
}

// The processes, listed from the first: a listing of its own, since a
// dup(2) of /proc's descriptor would share its offset with every listing
// made before, and start where the last one ended.
DIR* list_processes(int proc)
{
    const int listing = openat(proc, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const processes = listing >= 0 ? fdopendir(listing) : nullptr;
    if (processes == nullptr && listing >= 0) {
        close(listing);
    }
    return processes;
}

// Every process of the session but this one, and the ancestors, which need
// not be in it, with what each of them holds.
bool collect_processes(int proc, PipelineSnapshot& snapshot)
{
    DIR* const processes = list_processes(proc);
    if (processes == nullptr) {
        return false;
    }
    while (const dirent* const entry = readdir(processes)) {
        pid_t pid = 0;
        if (!parse(std::string_view(entry->d_name), pid) || pid == snapshot.self) {
            continue;
        }
        // One system call passes over the processes of other sessions,
        // most of a busy machine's, without the stat line's making.
        if (getsid(pid) != snapshot.session && !snapshot.is_ancestor(pid)) {
            continue;
        }
        std::optional<ProcessEntry> process = read_stat(proc, pid);
        if (!process || (process->session != snapshot.session && !snapshot.is_ancestor(pid))) {
            continue;
        }
        if (snapshot.process_count == snapshot.process_entries.size()) {
            snapshot.incomplete = true;
            break;
        }
        struct stat owner
        {
        };
        if (fstatat(proc, entry->d_name, &owner, 0) == 0) {
            process->owner = owner.st_uid;
        }
        process->command_line = command_line_of(proc, pid);
        const Descriptors seen = collect_ends(proc, *process, snapshot);
        process->descriptors_seen = seen != Descriptors::unseen;
        process->descriptors_moving = seen == Descriptors::moving;
        snapshot.process_entries[snapshot.process_count++] = *process;
    }
    closedir(processes);
    return true;
}

// The last process or thread id that the system handed out in this pid
// namespace, or nothing where it does not say.
std::optional<pid_t> last_pid(int proc)
{
    std::array<char, std::numeric_limits<pid_t>::digits10 + 2> buffer{};
    pid_t pid = 0;
    return parse(read_start(proc, ProcPath{}.append("sys/kernel/ns_last_pid"), buffer), pid)
               ? std::optional{pid}
               : std::nullopt;
}

// Whether pid names a process rather than another thread of one: /proc
// has a directory for either, though it lists only the processes.
bool is_process(int proc, pid_t pid)
{
    std::array<char, longest_status_start> buffer{};
    const std::string_view status = read_start(proc, of_process(pid, pid, "status"), buffer);
    pid_t group_leader = 0;
    return parse(labelled_value(status, "Tgid:"), group_leader) && group_leader == pid;
}

// Whether pid is a process of the session that the run or an ancestor
// started, and not in the snapshot.
bool started_by_own_line(int proc, const PipelineSnapshot& snapshot, pid_t pid)
{
    if (pid == snapshot.self || getsid(pid) != snapshot.session ||
        snapshot.process(pid) != nullptr) {
        return false;
    }
    const std::optional<ProcessEntry> process = read_stat(proc, pid);
    return process && (process->parent == snapshot.self || snapshot.is_ancestor(process->parent)) &&
           is_process(proc, pid);
}

// Whether the run or an ancestor has started a process of the session
// since the snapshot's list of processes was read. The ids handed out
// meanwhile are those after the last one before it, up to the last one
// now, which on a quiet machine are none; where they cannot be told, or
// have come round past the highest id, every process is looked at again.
bool finds_started_meanwhile(int proc, const PipelineSnapshot& snapshot,
                             std::optional<pid_t> last_before)
{
    constexpr pid_t most_to_try = 4096;
    const std::optional<pid_t> last_now = last_pid(proc);
    if (last_before && last_now && *last_before <= *last_now &&
        *last_now - *last_before <= most_to_try) {
        for (pid_t pid = *last_before + 1; pid <= *last_now; ++pid) {
            if (started_by_own_line(proc, snapshot, pid)) {
                return true;
            }
        }
        return false;
    }
    DIR* const processes = list_processes(proc);
    if (processes == nullptr) {
        return false;
    }
    bool found = false;
    while (const dirent* const entry = readdir(processes)) {
        pid_t pid = 0;
        if (parse(std::string_view(entry->d_name), pid) &&
            started_by_own_line(proc, snapshot, pid)) {
            found = true;
            break;
        }
    }
    closedir(processes);
    return found;
}

bool is_held(const PipelineSnapshot& snapshot, Inode socket)
{
    const auto ends = snapshot.ends();
    return snapshot.listing == Channel{ChannelKind::socket, socket} ||
           std::any_of(ends.begin(), ends.end(), [socket](const EndEntry& end) {
               return end.kind == ChannelKind::socket && end.inode == socket;
           });
}

// Keeps the peer that one message of the socket table names, where a
// process of the snapshot holds the socket.
void take_peer(const nlmsghdr& header, PipelineSnapshot& snapshot)
{
    if (header.nlmsg_len < NLMSG_LENGTH(sizeof(unix_diag_msg))) {
        return;
    }
    const auto* const message = static_cast<const unix_diag_msg*>(NLMSG_DATA(&header));
    if (!is_held(snapshot, message->udiag_ino)) {
        return;
    }
    auto left = static_cast<int>(header.nlmsg_len - NLMSG_LENGTH(sizeof *message));
    for (const auto* attribute = reinterpret_cast<const rtattr*>(message + 1);
         RTA_OK(attribute, left); attribute = RTA_NEXT(attribute, left)) {
        if (attribute->rta_type != UNIX_DIAG_PEER) {
            continue;
        }
        if (snapshot.peer_count == snapshot.peer_entries.size()) {
            snapshot.incomplete = true;
            return;
        }
        std::uint32_t peer = 0;
        std::memcpy(&peer, RTA_DATA(attribute), sizeof peer);
        snapshot.peer_entries[snapshot.peer_count++] = {message->udiag_ino, peer};
    }
}

// The peer of every Unix socket that a process of the snapshot holds, from
// one dump of the kernel's table of them. False where it cannot be had.
bool collect_peers(PipelineSnapshot& snapshot)
{
    const int diag = socket(AF_NETLINK, SOCK_DGRAM | SOCK_CLOEXEC, NETLINK_SOCK_DIAG);
    if (diag < 0) {
        return false;
    }
    struct Request
    {
        nlmsghdr header;
        unix_diag_req body;
    };
    Request request{};
    request.header.nlmsg_len = sizeof request;
    request.header.nlmsg_type = SOCK_DIAG_BY_FAMILY;
    request.header.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    request.body.sdiag_family = AF_UNIX;
    request.body.udiag_states = ~0U;
    request.body.udiag_show = UDIAG_SHOW_PEER;
    bool done = false;
    bool failed = send(diag, &request, sizeof request, 0) != static_cast<ssize_t>(sizeof request);
    // Netlink messages are aligned to 4 bytes, as this buffer is.
    constexpr std::size_t buffer_size = 16384;
    alignas(nlmsghdr) std::array<char, buffer_size> buffer{};
    while (!done && !failed) {
        const ssize_t got = recv(diag, buffer.data(), buffer.size(), 0);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        failed = got <= 0;
        const std::size_t size = failed ? 0 : static_cast<std::size_t>(got);
        // Message by message, as NLMSG_OK and NLMSG_NEXT step, but in
        // unsigned sizes that no message's length can carry past the end.
        for (std::size_t at = 0; !done && !failed && size - at >= sizeof(nlmsghdr);) {
            const auto* const header = reinterpret_cast<const nlmsghdr*>(buffer.data() + at);
            if (header->nlmsg_len < sizeof(nlmsghdr) || header->nlmsg_len > size - at) {
                failed = true;
                break;
            }
            done = header->nlmsg_type == NLMSG_DONE;
            failed = header->nlmsg_type == NLMSG_ERROR;
            if (!done && !failed) {
                take_peer(*header, snapshot);
            }
            at += std::min<std::size_t>(NLMSG_ALIGN(header->nlmsg_len), size - at);
        }
    }
    close(diag);
    return done;
}

bool holds_sockets(const PipelineSnapshot& snapshot)
{
    const auto ends = snapshot.ends();
    return snapshot.listing.kind == ChannelKind::socket ||
           std::any_of(ends.begin(), ends.end(),
                       [](const EndEntry& end) { return end.kind == ChannelKind::socket; });
}

std::optional<Channel> channel_of(int fd)
{
    struct stat status
    {
    };
    if (fstat(fd, &status) != 0) {
        return std::nullopt;
    }
    if (S_ISFIFO(status.st_mode)) {
        return Channel{ChannelKind::pipe, status.st_ino};
    }
    if (S_ISSOCK(status.st_mode) && is_stream_socket(fd)) {
        return Channel{ChannelKind::socket, status.st_ino};
    }
    return std::nullopt;
}

// A child of pid by its stat line, scanning every process: for kernels
// without /proc/PID/task/TID/children.
std::optional<std::size_t> children_by_scan(const Proc& proc, pid_t pid, std::span<pid_t> children)
{
    DIR* const processes = list_processes(proc.fd());
    if (processes == nullptr) {
        return std::nullopt;
    }
    std::size_t count = 0;
    while (const dirent* const entry = readdir(processes)) {
        pid_t child = 0;
        if (!parse(std::string_view(entry->d_name), child)) {
            continue;
        }
        const std::optional<ProcessEntry> process = read_stat(proc.fd(), child);
        if (process && process->parent == pid && count < children.size()) {
            children[count++] = child;
        }
    }
    closedir(processes);
    return count;
}

} // namespace

bool take_pipeline_snapshot(int fd, PipelineSnapshot& snapshot)
{
    // Emptied field by field: a whole new snapshot would be a large
    // temporary on the stack.
    snapshot.ancestor_count = 0;
    snapshot.process_count = 0;
    snapshot.end_count = 0;
    snapshot.peer_count = 0;
    snapshot.peers_known = true;
    snapshot.incomplete = false;
    snapshot.started_meanwhile = false;
    const std::optional<Channel> listing = channel_of(fd);
    if (!listing) {
        return false;
    }
    const Proc proc;
    if (proc.fd() < 0) {
        return false;
    }
    snapshot.listing = *listing;
    snapshot.self = getpid();
    snapshot.group = getpgrp();
    snapshot.session = getsid(0);
    find_ancestors(proc.fd(), snapshot);
    const std::optional<pid_t> last_before = last_pid(proc.fd());
    const bool collected = collect_processes(proc.fd(), snapshot);
    if (collected && holds_sockets(snapshot)) {
        snapshot.peers_known = collect_peers(snapshot);
    }
    // Beyond the snapshot's bounds every process of the session is one that
    // it does not list.
    snapshot.started_meanwhile = collected && !snapshot.incomplete &&
                                 finds_started_meanwhile(proc.fd(), snapshot, last_before);
    return collected;
}

bool reads_through(pid_t pid, ChannelKind kind, Inode end)
{
    const Proc proc;
    const std::optional<ProcessEntry> process =
        proc.fd() >= 0 ? read_stat(proc.fd(), pid) : std::nullopt;
    if (!process) {
        return false;
    }
    bool reads = false;
    bool writes = false;
    static_cast<void>(for_each_end(proc.fd(), *process, [&](const EndEntry& each) {
        if (each.kind == kind && each.inode == end) {
            reads = reads || each.reads;
            writes = writes || (kind == ChannelKind::pipe && each.writes);
        }
        return true;
    }));
    return reads && !writes;
}

std::optional<ProcessEntry> look_at_process(pid_t pid)
{
    const Proc proc;
    return proc.fd() >= 0 ? read_stat(proc.fd(), pid) : std::nullopt;
}

bool sleeps_in_a_wait(pid_t pid)
{
    const Proc proc;
    std::array<char, longest_link> buffer{};
    const std::string_view where = read_start(proc.fd(), of_process(pid, pid, "wchan"), buffer);
    // The kernel's own names, which have changed between its versions.
    constexpr std::array waits = {
        std::string_view{"do_wait"},          std::string_view{"sigsuspend"},
        std::string_view{"do_sigtimedwait"},  std::string_view{"__futex_wait"},
        std::string_view{"futex_wait_queue"}, std::string_view{"futex_wait_queue_me"},
    };
    return std::find(waits.begin(), waits.end(), where) != waits.end();
}

std::optional<std::size_t> children_of(pid_t pid, std::span<pid_t> children)
{
    const Proc proc;
    if (proc.fd() < 0) {
        return std::nullopt;
    }
    const int tasks_fd =
        openat(proc.fd(), of_process(pid, pid, "task").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* const tasks = tasks_fd >= 0 ? fdopendir(tasks_fd) : nullptr;
    if (tasks == nullptr) {
        if (tasks_fd >= 0) {
            close(tasks_fd);
        }
        return std::nullopt;
    }
    std::size_t count = 0;
    bool listed = true;
    while (const dirent* const entry = readdir(tasks)) {
        pid_t thread = 0;
        if (!parse(std::string_view(entry->d_name), thread)) {
            continue;
        }
        std::array<char, longest_stat_line> buffer{};
        const int fd =
            openat(proc.fd(), of_process(pid, thread, "children").c_str(), O_RDONLY | O_CLOEXEC);
        if (fd < 0) {
            listed = errno != ENOENT || thread != pid;
            if (!listed) {
                break;
            }
            continue;
        }
        const ssize_t got = read(fd, buffer.data(), buffer.size());
        close(fd);
        std::string_view rest(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
        while (!rest.empty()) {
            rest.remove_prefix(std::min(rest.find_first_not_of(' '), rest.size()));
            const std::string_view word = rest.substr(0, rest.find(' '));
            rest.remove_prefix(word.size());
            pid_t child = 0;
            if (parse(word, child) && count < children.size()) {
                children[count++] = child;
            }
        }
    }
    closedir(tasks);
    return listed ? std::optional{count} : children_by_scan(proc, pid, children);
}
