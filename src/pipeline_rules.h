// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Which programs read the listing, judged from a snapshot alone, without
// any I/O: the readers of the channel that standard output writes into,
// and the readers of the channels that those write their output into in
// turn (`argv_vettore 5 | sort | less`), which the wait is to wait out; or
// that the wait is to look again a moment later, since what it sees can
// still settle; or that the readers cannot all be followed, and the
// delivery falls back on watching the channel until it has been read.
//
// The rules:
// - A process that holds a followed channel for reading is a reader, of
//   the run's process group or not: the shell may have started it outside
//   the group (`argv_vettore 5 > >(sort)`). A process other than a reader
//   that writes into the listing's channel, or one outside the process
//   group that writes into another followed channel, would keep the
//   channel's readers from ending until it ends, which the run cannot wait
//   for: the run falls back.
// - A channel that a reader writes into on its standard output or error is
//   followed too, unless an ancestor holds it for writing as well: then it
//   is the session's (a terminal emulator's pipe, a CI runner's log), and
//   says nothing of where the pipeline's output goes.
// - An ancestor that holds a followed channel waits for the run, or reads
//   the listing itself (`$(argv_vettore 5)`, zsh's and fish's `| { ... }`,
//   which they run in their own process), or writes after it
//   (`(argv_vettore 5; echo) | sort`, and sudo, which keeps its standard
//   output open): its part cannot be waited out, so the run falls back at
//   once. Only a running ancestor is given time: a shell still building
//   the pipeline, which has yet to close its copy.
// - A shell's fork that has not started its program yet (it has the
//   command line of the shell that it was forked from: its parent's, or,
//   where the parent was a fork that has started a program since, as the
//   run's own fork does for bash's `> >(sort)`, an ancestor's in the
//   session) may still move its descriptors and join the process
//   group (as zsh's do, a moment late): where it holds a followed channel
//   from outside the group, or holds a pipe past standard error that no
//   ancestor holds, the run looks again. So it does where such a fork
//   closed a descriptor while the snapshot read them: what was seen of
//   them is not of one moment, and may lack the very listing's.
// - So it does where a process that the run or an ancestor started while
//   the snapshot was taken is not in it: `argv_vettore 5 &| sort` under
//   fish, whose sort holds the pipe's only read end.
// - A process of the group whose descriptors cannot be seen may hold
//   anything: the run falls back.
//
// Errors: none; the judgement says why it is what it is.
#pragma once

#include "pipeline_snapshot.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <sys/types.h>

enum class Verdict
{
    follow,
    look_again,
    fall_back,
};

// Why, in the order in which the rules are tried.
enum class Finding
{
    readers_found,
    // Look again:
    started_meanwhile,
    fork_still_wiring,
    ancestor_still_wiring,
    // Fall back:
    ancestor_reads,
    ancestor_writes,
    another_writer,
    descriptors_unseen,
    no_reader,
    socket_without_peer,
    too_many,
};

struct FollowedReader
{
    pid_t pid = 0;
    std::uint64_t started = 0;
};

// An ancestor of the run's own session that holds a followed channel for
// reading: a shell that shares the terminal with the run, which is to be
// waiting for the run to end before the run takes the terminal, and no
// longer to hold the end that it read through, which it might yet hand to
// another reader.
struct ReadingAncestor
{
    pid_t pid = 0;
    ChannelKind kind = ChannelKind::pipe;
    Inode end = 0;
};

struct Judgement
{
    static constexpr std::size_t most_readers = 64;
    static constexpr std::size_t most_channels = 64;
    static constexpr std::size_t most_reading_ancestors = 8;

    Verdict verdict = Verdict::follow;
    Finding finding = Finding::readers_found;
    // The readers to wait out, where the verdict is to follow them.
    std::array<FollowedReader, most_readers> reader_entries{};
    std::size_t reader_count = 0;
    std::array<ReadingAncestor, most_reading_ancestors> reading_ancestor_entries{};
    std::size_t reading_ancestor_count = 0;

    std::span<const FollowedReader> readers() const
    {
        return {reader_entries.data(), reader_count};
    }
    std::span<const ReadingAncestor> reading_ancestors() const
    {
        return {reading_ancestor_entries.data(), reading_ancestor_count};
    }
};

Judgement judge_pipeline(const PipelineSnapshot& snapshot);
