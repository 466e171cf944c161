// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The rules of pipeline_rules.h, one channel at a time from the listing's
// on: each end that holds a channel is its holder's part, and the
// strongest finding over all of them is the verdict.
#include "pipeline_rules.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <optional>
#include <span>
#include <unistd.h>

namespace {

Verdict verdict_of(Finding finding)
{
    switch (finding) {
    case Finding::readers_found:
        return Verdict::follow;
    case Finding::started_meanwhile:
    case Finding::fork_still_wiring:
    case Finding::ancestor_still_wiring:
        return Verdict::look_again;
    case Finding::ancestor_reads:
    case Finding::ancestor_writes:
    case Finding::another_writer:
    case Finding::descriptors_unseen:
    case Finding::no_reader:
    case Finding::socket_without_peer:
    case Finding::too_many:
        break;
    }
    return Verdict::fall_back;
}

// A zombie whose other threads run on still holds its descriptors.
bool is_live(const ProcessEntry& process)
{
    return process.state != 'Z' || process.threads > 1;
}

// Running, or in an uninterruptible sleep, rather than waiting for
// something to happen: a shell in the middle of building a pipeline.
bool is_running(const ProcessEntry& process)
{
    return process.state == 'R' || process.state == 'D';
}

// The inode that the channel's readers hold: a pipe's own, a socket's peer.
std::optional<Inode> read_side_of(const PipelineSnapshot& snapshot, const Channel& channel)
{
    if (channel.kind == ChannelKind::pipe) {
        return channel.inode;
    }
    if (!snapshot.peers_known) {
        return std::nullopt;
    }
    const auto peers = snapshot.peers();
    const auto found = std::find_if(peers.begin(), peers.end(), [&channel](const SocketPeer& pair) {
        return pair.socket == channel.inode;
    });
    return found != peers.end() ? std::optional{found->peer} : std::nullopt;
}

bool holds_write_side(const EndEntry& end, const Channel& channel)
{
    return end.kind == channel.kind && end.inode == channel.inode && end.writes;
}

bool holds_read_side(const EndEntry& end, const Channel& channel, Inode read_side)
{
    return end.kind == channel.kind && end.inode == read_side && end.reads;
}

bool held_by_ancestor(const PipelineSnapshot& snapshot, ChannelKind kind, Inode inode)
{
    const auto ends = snapshot.ends();
    return std::any_of(ends.begin(), ends.end(), [&](const EndEntry& end) {
        return end.kind == kind && end.inode == inode && snapshot.is_ancestor(end.pid);
    });
}

// A channel that an ancestor writes into too is the session's.
bool is_sessions(const PipelineSnapshot& snapshot, const Channel& channel)
{
    const auto ends = snapshot.ends();
    return std::any_of(ends.begin(), ends.end(), [&](const EndEntry& end) {
        return holds_write_side(end, channel) && snapshot.is_ancestor(end.pid);
    });
}

// A shell's fork that has not started its program, and may still be
// putting the pipeline's pipes in place: it has the command line of the
// shell that it was forked from. That is its parent's, or, where the
// parent was a fork too and has started its own program since, that of
// an ancestor of the parent in the session: for `> >(sort)`, bash forks
// the reader from the fork that then becomes the run.
bool is_unstarted_fork(const PipelineSnapshot& snapshot, const ProcessEntry& process)
{
    if (process.command_line == 0) {
        return false;
    }
    pid_t pid = process.parent;
    for (std::size_t step = 0; step < PipelineSnapshot::most_ancestors; ++step) {
        if (pid == snapshot.self) {
            // The run is not among the snapshot's processes; its parent is.
            if (snapshot.ancestor_count == 0) {
                return false;
            }
            pid = snapshot.ancestor_pids[0];
            continue;
        }
        const ProcessEntry* const forked_from = snapshot.process(pid);
        if (forked_from == nullptr) {
            return false;
        }
        if (forked_from->command_line == process.command_line) {
            return true;
        }
        if (forked_from->session != snapshot.session) {
            return false;
        }
        pid = forked_from->parent;
    }
    return false;
}

// Whether the process holds, past standard error, a pipe or socket that no
// ancestor holds: one of the pipeline's, not one that the whole session
// inherited (`exec 8> >(tee log)`).
bool holds_own_channel_past_stderr(const PipelineSnapshot& snapshot, const ProcessEntry& process)
{
    const auto ends = snapshot.ends();
    return std::any_of(ends.begin(), ends.end(), [&](const EndEntry& end) {
        if (end.pid != process.pid || end.fd <= STDERR_FILENO) {
            return false;
        }
        if (held_by_ancestor(snapshot, end.kind, end.inode)) {
            return false;
        }
        const std::optional<Inode> peer =
            end.kind == ChannelKind::socket
                ? read_side_of(snapshot, Channel{ChannelKind::socket, end.inode})
                : std::nullopt;
        return !peer || !held_by_ancestor(snapshot, end.kind, *peer);
    });
}

// What the rules have found so far, and the channels still to look at.
struct Walk
{
    Judgement judgement;
    std::array<Channel, Judgement::most_channels> channels{};
    std::size_t channel_count = 0;
};

// The strongest finding stands; of equals, the first.
void note(Walk& walk, Finding finding)
{
    if (verdict_of(finding) > verdict_of(walk.judgement.finding)) {
        walk.judgement.finding = finding;
    }
}

void follow_too(Walk& walk, const Channel& channel)
{
    const auto known = std::span{walk.channels}.first(walk.channel_count);
    if (std::find(known.begin(), known.end(), channel) != known.end()) {
        return;
    }
    if (walk.channel_count == walk.channels.size()) {
        note(walk, Finding::too_many);
        return;
    }
    walk.channels[walk.channel_count++] = channel;
}

// A reader, and the channels that its standard output and
// error write into. Other descriptors that it was left with by whatever
// started it say nothing of where its output goes.
void add_reader(const PipelineSnapshot& snapshot, Walk& walk, const ProcessEntry& process)
{
    Judgement& judgement = walk.judgement;
    const auto known = judgement.readers();
    if (std::any_of(known.begin(), known.end(),
                    [&process](const FollowedReader& r) { return r.pid == process.pid; })) {
        return;
    }
    if (judgement.reader_count == judgement.reader_entries.size()) {
        note(walk, Finding::too_many);
        return;
    }
    judgement.reader_entries[judgement.reader_count++] = {process.pid, process.started};
    for (const EndEntry& end : snapshot.ends()) {
        const bool standard_output = end.fd == STDOUT_FILENO || end.fd == STDERR_FILENO;
        const Channel output{end.kind, end.inode};
        if (end.pid == process.pid && standard_output && end.writes &&
            !is_sessions(snapshot, output)) {
            follow_too(walk, output);
        }
    }
}

void add_reading_ancestor(const PipelineSnapshot& snapshot, Walk& walk,
                          const ReadingAncestor& reading)
{
    Judgement& judgement = walk.judgement;
    const ProcessEntry* const ancestor = snapshot.process(reading.pid);
    const auto known = judgement.reading_ancestors();
    if (ancestor == nullptr || ancestor->session != snapshot.session ||
        std::any_of(known.begin(), known.end(), [&reading](const ReadingAncestor& other) {
            return other.pid == reading.pid && other.kind == reading.kind &&
                   other.end == reading.end;
        })) {
        return;
    }
    if (judgement.reading_ancestor_count == judgement.reading_ancestor_entries.size()) {
        note(walk, Finding::too_many);
        return;
    }
    judgement.reading_ancestor_entries[judgement.reading_ancestor_count++] = reading;
}

// One holder's part in a channel, by the end that it holds and the side
// that the end is of.
void judge_holder(const PipelineSnapshot& snapshot, Walk& walk, const ProcessEntry& holder,
                  const EndEntry& end, bool reads, bool listing)
{
    if (snapshot.is_ancestor(holder.pid)) {
        if (is_running(holder)) {
            note(walk, Finding::ancestor_still_wiring);
        } else if (reads) {
            note(walk, Finding::ancestor_reads);
            add_reading_ancestor(snapshot, walk, {holder.pid, end.kind, end.inode});
        } else {
            note(walk, Finding::ancestor_writes);
        }
        return;
    }
    const bool member = holder.group == snapshot.group;
    if (is_unstarted_fork(snapshot, holder) &&
        (!member || holds_own_channel_past_stderr(snapshot, holder))) {
        note(walk, Finding::fork_still_wiring);
    } else if (reads) {
        add_reader(snapshot, walk, holder);
    } else if (listing || !member) {
        // The channel's readers would end only after this writer, which
        // the run cannot wait for.
        note(walk, Finding::another_writer);
    }
}

void judge_channel(const PipelineSnapshot& snapshot, Walk& walk, const Channel& channel,
                   bool listing)
{
    const std::optional<Inode> read_side = read_side_of(snapshot, channel);
    if (!read_side) {
        note(walk, Finding::socket_without_peer);
        return;
    }
    bool read = false;
    for (const EndEntry& end : snapshot.ends()) {
        const bool reads = holds_read_side(end, channel, *read_side);
        if (!reads && !holds_write_side(end, channel)) {
            continue;
        }
        const ProcessEntry* const holder = snapshot.process(end.pid);
        if (holder == nullptr || !is_live(*holder)) {
            continue;
        }
        read = read || reads;
        judge_holder(snapshot, walk, *holder, end, reads, listing);
    }
    if (!read) {
        note(walk, Finding::no_reader);
    }
}

// A process started meanwhile, or a fork caught moving its descriptors,
// may hold a channel that the snapshot missed, the listing's own among
// them, so that nothing that the snapshot shows can be judged.
std::optional<Finding> not_of_one_moment(const PipelineSnapshot& snapshot)
{
    if (snapshot.started_meanwhile) {
        return Finding::started_meanwhile;
    }
    const auto processes = snapshot.processes();
    if (std::any_of(processes.begin(), processes.end(), [&](const ProcessEntry& process) {
            return process.descriptors_moving && is_live(process) &&
                   !snapshot.is_ancestor(process.pid) && is_unstarted_fork(snapshot, process);
        })) {
        return Finding::fork_still_wiring;
    }
    return std::nullopt;
}

} // namespace

Judgement judge_pipeline(const PipelineSnapshot& snapshot)
{
    Walk walk;
    if (const std::optional<Finding> finding = not_of_one_moment(snapshot)) {
        walk.judgement.finding = *finding;
        walk.judgement.verdict = verdict_of(*finding);
        return walk.judgement;
    }
    if (snapshot.incomplete) {
        note(walk, Finding::too_many);
    }
    for (const ProcessEntry& process : snapshot.processes()) {
        if (process.group == snapshot.group && !process.descriptors_seen && is_live(process)) {
            note(walk, Finding::descriptors_unseen);
        }
    }
    walk.channels[walk.channel_count++] = snapshot.listing;
    for (std::size_t i = 0; i < walk.channel_count; ++i) {
        judge_channel(snapshot, walk, walk.channels[i], i == 0);
    }
    walk.judgement.verdict = verdict_of(walk.judgement.finding);
    if (walk.judgement.verdict != Verdict::follow) {
        walk.judgement.reader_count = 0;
    }
    return walk.judgement;
}
