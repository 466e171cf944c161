// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// What the system shows, at one moment, of the processes that may hold the
// channel (a pipe, or a stream socket) that standard output writes into:
// every process of the run's session, and the run's ancestors, with the
// pipe and socket ends that each holds, and for the sockets their peers.
// pipeline_rules.h judges it without any further look at the system;
// pipeline_snapshot_linux.cpp takes it from /proc and NETLINK_SOCK_DIAG.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <sys/types.h>

using Inode = std::uint64_t;

enum class ChannelKind : std::uint8_t
{
    pipe,
    // A stream socket, one of a connected pair: what is written into one
    // socket is read from its peer.
    socket,
};

// A channel by the end that is written into: a pipe's inode, or the inode
// of the socket whose peer reads.
struct Channel
{
    ChannelKind kind = ChannelKind::pipe;
    Inode inode = 0;

    friend bool operator==(const Channel&, const Channel&) = default;
};

struct ProcessEntry
{
    pid_t pid = 0;
    pid_t parent = 0;
    pid_t group = 0;
    pid_t session = 0;
    // As ps shows it: R running, S sleeping, D in uninterruptible sleep,
    // T stopped, Z a zombie (whose thread group may still live, below).
    char state = 'S';
    // The threads of its thread group that have not ended.
    int threads = 1;
    uid_t owner = 0;
    // Since the system's start, in clock ticks: with the pid, it names one
    // process, as the pid alone may come to name another.
    std::uint64_t started = 0;
    // A hash of its command line: a shell's fork that has not started the
    // program it is to run has its shell's, byte for byte.
    std::uint64_t command_line = 0;
    // Whether its descriptors could be seen: another user's are not.
    bool descriptors_seen = true;
    // Whether one of them was closed between the listing of its
    // descriptors and the reading of that one: it was moving them, as a
    // shell's fork does to put a pipeline's pipes in place, and what was
    // seen of them is not of one moment.
    bool descriptors_moving = false;
};

// One pipe or socket end that a process holds.
struct EndEntry
{
    pid_t pid = 0;
    int fd = 0;
    ChannelKind kind = ChannelKind::pipe;
    Inode inode = 0;
    // For a pipe, the way its descriptor was opened; a socket both reads
    // and writes.
    bool reads = true;
    bool writes = true;
};

// A stream socket and the peer that it is connected to.
struct SocketPeer
{
    Inode socket = 0;
    Inode peer = 0;
};

// Fixed bounds, beyond which the snapshot is incomplete: a session has a
// handful of jobs, each with a handful of programs and pipes.
struct PipelineSnapshot
{
    static constexpr std::size_t most_ancestors = 64;
    static constexpr std::size_t most_processes = 1024;
    static constexpr std::size_t most_ends = 4096;
    static constexpr std::size_t most_peers = 256;

    pid_t self = 0;
    pid_t group = 0;
    pid_t session = 0;
    // What standard output writes into.
    Channel listing{};
    // The parent first, then its parent, and so on.
    std::array<pid_t, most_ancestors> ancestor_pids{};
    std::size_t ancestor_count = 0;
    // The session's processes and the ancestors, this process not among
    // them.
    std::array<ProcessEntry, most_processes> process_entries{};
    std::size_t process_count = 0;
    std::array<EndEntry, most_ends> end_entries{};
    std::size_t end_count = 0;
    std::array<SocketPeer, most_peers> peer_entries{};
    std::size_t peer_count = 0;
    // Whether the peers of the sockets could be asked for at all.
    bool peers_known = true;
    // Whether something did not fit, or could not be read as a whole.
    bool incomplete = false;
    // Whether the run or one of its ancestors started a process of the
    // session while the snapshot was taken: the list of processes is of the
    // moment before, what each of them holds of a moment after, and an end
    // that such a process took from its shell may be in neither.
    bool started_meanwhile = false;

    std::span<const pid_t> ancestors() const
    {
        return {ancestor_pids.data(), ancestor_count};
    }
    std::span<const ProcessEntry> processes() const
    {
        return {process_entries.data(), process_count};
    }
    std::span<const EndEntry> ends() const
    {
        return {end_entries.data(), end_count};
    }
    std::span<const SocketPeer> peers() const
    {
        return {peer_entries.data(), peer_count};
    }
    // The process of that pid, or nullptr where the snapshot has none.
    const ProcessEntry* process(pid_t pid) const
    {
        const auto listed = processes();
        const auto found = std::find_if(listed.begin(), listed.end(),
                                        [pid](const ProcessEntry& p) { return p.pid == pid; });
        return found != listed.end() ? &*found : nullptr;
    }
    bool is_ancestor(pid_t pid) const
    {
        const auto line = ancestors();
        return std::find(line.begin(), line.end(), pid) != line.end();
    }
};

// Takes the snapshot for the channel on fd, which must be a pipe or a
// stream socket: false where it is neither, or where /proc cannot be read.
bool take_pipeline_snapshot(int fd, PipelineSnapshot& snapshot);

// For a later look at one process, without a whole snapshot: its stat
// line now, or nothing once it has ended;
std::optional<ProcessEntry> look_at_process(pid_t pid);
// whether it sleeps where a shell waits for its children, in wait(2) or
// sigsuspend(2), or on a futex, as a shell with threads of its own (fish)
// does; false where the system does not say;
bool sleeps_in_a_wait(pid_t pid);
// its children, at most children.size() of them: how many, or nothing
// where they cannot be told;
std::optional<std::size_t> children_of(pid_t pid, std::span<pid_t> children);
// and whether it holds the pipe or socket end of that kind and inode for
// reading, and not the pipe's write side as well, as far as its
// descriptors can be seen.
bool reads_through(pid_t pid, ChannelKind kind, Inode end);
