// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The programs of the run's own pipeline that read what it writes into a
// pipe (`argv_vettore 5 | sort | less`): the readers of that pipe, the
// readers of their output pipes in turn, found where the system shows
// them, and watched until they have ended. Until then any of them may take
// the terminal (a pager) or write to it (`sort`), so the key-press wait
// begins only after them. One implementation per system:
// pipe_readers_linux.cpp reads /proc; pipe_readers_other.cpp finds none.
#pragma once

#include <array>
#include <cstddef>

struct PipelineReaders
{
    static constexpr std::size_t most = 64;
    // Each reader as a descriptor that turns readable once it has ended.
    std::array<int, most> ended{};
    std::size_t count = 0;
    // A read end of the pipe of its own, which tells once the readers have
    // ended whether they left some of the listing unread; or -1.
    int listing = -1;
};

// Finds the readers of the pipe on fd while fd is still open, only in this
// process's own process group (the job), and only where that search is
// complete and can be waited out: every process of the session that holds
// one of the pipes could be seen, and none of them is one that waits for
// this process to end, as an ancestor that reads it (`$(argv_vettore 5)`)
// or writes into it after it (`(argv_vettore 5; echo) | sort`) does. False,
// with nothing held, where that cannot be had.
bool find_pipeline_readers(int fd, PipelineReaders& readers);

// Once fd is closed: until every reader has ended. Whether they took all
// that was written, rather than leave some of it unread.
bool await_readers(PipelineReaders& readers);
