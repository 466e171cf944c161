// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The programs of the run's own pipeline that read what it writes into a
// pipe or a stream socket (`argv_vettore 5 | sort | less`), found by the
// rules of pipeline_rules.h and watched until they have ended: until then
// any of them may take the terminal (a pager) or write to it (`sort`), so
// the key-press wait begins only after them. One implementation per
// system: pipeline_readers_linux.cpp, from snapshots of /proc;
// pipeline_readers_other.cpp, which finds none.
#pragma once

#include "delivery.h"
#include "pipeline_rules.h"

#include <array>
#include <cstddef>
#include <span>
#include <sys/types.h>

struct PipelineReaders
{
    // Each reader as a descriptor that turns readable once it has ended.
    std::array<int, Judgement::most_readers> ended{};
    std::size_t count = 0;
    // What tells, once they have ended, whether they left some of the
    // listing unread: a read end of the pipe of the process's own, or the
    // socket itself, shut down for writing before they are waited for.
    int listing = -1;
    bool listing_is_socket = false;
    // Where they cannot be followed: the processes above the run, in its
    // session, that read the listing themselves.
    std::array<ReadingAncestor, Judgement::most_reading_ancestors> reading_ancestors{};
    std::size_t reading_ancestor_count = 0;
};

// Finds the readers of the channel on fd while fd is still open, looking
// again for as long as what it sees can settle, and holds them; false,
// with none held, where they cannot all be followed, or where what they
// leave unread could not be told.
bool find_pipeline_readers(int fd, PipelineReaders& readers);

// Once fd and every other descriptor of the process's own that wrote into
// the channel are closed: until every reader has ended. Whether they took
// all that was written, rather than leave some of it unread; a count that
// cannot be had is no proof that they did.
bool await_readers(PipelineReaders& readers);

// Whether each of those ancestors that read the listing waits for the run
// to end, as the shell of `$(argv_vettore 5)` does, rather than running on
// beside it, as the shell of `mapfile < <(argv_vettore 5)` does, running
// another command of the terminal's foreground besides the run, or still
// holding the end that it read through, which fish and zsh do while they
// run the pipeline's last part themselves. An ancestor that has just read
// the listing's end is given a moment to get there.
bool reading_ancestors_wait(std::span<const OutputReaders::Ancestor> ancestors);
