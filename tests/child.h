// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Child processes as the tests start them, all in one way: spawn() starts
// one with the descriptors, limits, signal actions and environment that it
// is to have, and a controlling terminal where it is to have one;
// collect() reads what it writes, on any number of descriptors; and
// WaitStatus says how it ended, or that it stopped.
#pragma once

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <span>
#include <string>
#include <sys/resource.h>
#include <sys/types.h>
#include <utility>
#include <vector>

// The built argv_vettore.
std::string program_path();

// What runs a built executable: the executable itself, or the emulator of
// a build for another machine with the executable as its argument.
std::vector<std::string> built_command(const std::string& executable);

// Whether the built executables run under an emulator, which cannot give
// them everything that the machine itself would.
bool emulated();

// The environment, as "NAME=value" settings, that preloads library into a
// built executable: LD_PRELOAD, or what tells the emulator to set it for
// its guest alone; and under AddressSanitizer, what lets it come first.
std::vector<std::string> preloading(const std::string& library);

struct Spawn
{
    // The program, by its path, and its arguments.
    std::vector<std::string> argv;
    // The child's descriptors, each made from one of the parent's: {the
    // child's number, the parent's}, where -1 leaves it closed. The
    // parent's own close at exec, since the tests open every descriptor
    // with O_CLOEXEC.
    std::vector<std::pair<int, int>> descriptors{};
    // A terminal, the slave side of a pseudo-terminal, that the child
    // takes as the controlling terminal of a session of its own; or -1.
    int controlling_terminal = -1;
    // "NAME=value" to set, or "NAME" to take away, in the environment the
    // child gets from the tests'.
    std::vector<std::string> environment{};
    // Resource limits, each its soft and hard limit at once.
    std::vector<std::pair<int, rlim_t>> limits{};
    // Every signal has its default action, whatever the tests were started
    // with (a background job of a script ignores SIGINT), but these, which
    // are ignored; none is blocked.
    std::vector<int> ignored_signals{};
};

pid_t spawn(const Spawn& child);

// A descriptor that collect() reads, into text.
struct Stream
{
    int fd;
    std::string* text;
    // Once text holds this many bytes, the descriptor is closed, as a
    // reader that has seen enough closes its end, and the stream ends.
    std::size_t limit = std::string::npos;
    bool ended = false;
};

// How long collect() waits for something to arrive: for its first read,
// and for each read after that. Nothing: as long as it takes.
struct Patience
{
    std::optional<std::chrono::milliseconds> first{};
    std::optional<std::chrono::milliseconds> then{};
};

// Appends to each stream's text what arrives on its descriptor, until every
// stream has ended (at its end, at an error, such as a pseudo-terminal's
// EIO once no one holds its other side, or at its limit), nothing arrives
// within the patience, or done() holds.
void collect(std::span<Stream> streams, Patience patience = {},
             const std::function<bool()>& done = nullptr);

// Looks at done() until it holds, doing wait() between the looks, for at
// most patience; whether it came to hold.
bool holds_within(std::chrono::milliseconds patience, const std::function<bool()>& done,
                  const std::function<void()>& wait);

// How a child ended, or that it stopped, as wait(2) reports it.
struct WaitStatus
{
    int raw;
};

std::string described(WaitStatus status);

// Until pid has ended, with its resource usage if asked.
WaitStatus wait_for(pid_t pid, rusage* usage = nullptr);

// How pid ended, if it has, without waiting.
std::optional<WaitStatus> ended_yet(pid_t pid);

// Whether the status is there, and says that the child exited with code,
// ended by the signal, or stopped by it.
testing::AssertionResult exited_with(const std::optional<WaitStatus>& status, int code);
testing::AssertionResult ended_by(const std::optional<WaitStatus>& status, int signal_number);
testing::AssertionResult stopped_by(const std::optional<WaitStatus>& status, int signal_number);
