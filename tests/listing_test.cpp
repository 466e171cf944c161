// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The program's output, status and error stream through a pipe, standard
// input from /dev/null: the argument check, the reading of the count, the
// listing and the failures.
#include "argument_cases.h"
#include "listing.h"
#include "process.h"
#include "rand_oracle.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <ostream>
#include <string>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

namespace {

class CountIsRead : public testing::TestWithParam<CountCase>
{
};

TEST_P(CountIsRead, HeaderThenOneValueLinePerElementAndStatus1)
{
    const Outcome run = run_program({.args = GetParam().args});
    listed_values(run.out, GetParam().count);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(exited_with(run.ended, 1));
}

INSTANTIATE_TEST_SUITE_P(AtoiReadingRule, CountIsRead, testing::ValuesIn(count_cases));

class RunFails : public testing::TestWithParam<FailureCase>
{
};

TEST_P(RunFails, OneMessageLineOnStandardOutputAndStatus0)
{
    const Outcome run = run_program({.args = GetParam().args});
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(exited_with(run.ended, 0));
}

INSTANTIATE_TEST_SUITE_P(WrongArgumentsAndInvalidCounts, RunFails,
                         testing::ValuesIn(failure_cases));

TEST(Memory, AnArrayThatCannotBeAllocatedIsReportedAfterTheHeader)
{
#ifdef ARGV_VETTORE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    if (emulated()) {
        GTEST_SKIP() << "the address space limit would hold the emulator, not the program";
    }
    for (const char* count : {"2147483647", "100000000"}) {
        const Outcome run = run_program({.args = {count}, .address_space = rlim_t{256} << 20});
        EXPECT_EQ(run.out, header(std::atoi(count)) + no_memory);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(exited_with(run.ended, 0));
    }
}

// How a run short of memory may end, as its user sees it; anything else,
// a signal above all, is a fault.
enum class Shortage
{
    // The system could not start the program: exec or the dynamic loader
    // failed, which ends the child with status 127 (the program's own
    // statuses are 0 and 1) before the program has written anything.
    not_started,
    // The header, the empty line and the memory line, with status 0.
    no_memory,
    // The whole listing, with status 1.
    listed,
    fault,
};

// Whether out is the header of count values, then count value lines, each
// a plain decimal from 0 to 99, and nothing else; quietly, for the many
// runs whose ending is only being told apart.
bool whole_listing(const std::string& out, int count)
{
    const std::string expected_header = header(count);
    if (out.compare(0, expected_header.size(), expected_header) != 0) {
        return false;
    }
    std::size_t at = expected_header.size();
    for (int i = 0; i < count; ++i) {
        const std::size_t end = out.find('\n', at);
        const bool plain = end != std::string::npos && end > at && end - at <= 2 &&
                           out.find_first_not_of("0123456789", at) >= end &&
                           (end - at == 1 || out[at] != '0');
        if (!plain) {
            return false;
        }
        at = end + 1;
    }
    return at == out.size();
}

Shortage shortage_ending(const Outcome& run, int count)
{
    if (exited_with(run.ended, 127) && run.out.empty()) {
        return Shortage::not_started;
    }
    if (exited_with(run.ended, 0) && run.err.empty() && run.out == header(count) + no_memory) {
        return Shortage::no_memory;
    }
    if (exited_with(run.ended, 1) && run.err.empty() && whole_listing(run.out, count)) {
        return Shortage::listed;
    }
    return Shortage::fault;
}

std::string ending_name(Shortage ending)
{
    switch (ending) {
    case Shortage::not_started:
        return "not started";
    case Shortage::no_memory:
        return "the memory line";
    case Shortage::listed:
        return "listed";
    case Shortage::fault:
        break;
    }
    return "a fault";
}

Outcome run_with_address_space_kib(int count, rlim_t kib)
{
    return run_program({.args = {std::to_string(count)}, .address_space = kib << 10});
}

class AddressSpaceSweep : public testing::TestWithParam<int>
{
};

// `ulimit -v` at each KiB across the window where the start-up and the
// vector find too little address space: from limits under which the
// dynamic loader cannot map the C library, through those under which the
// program starts but its vector cannot be had, to those under which it
// lists. The window's place depends on the build (libstdc++ shared or
// not, debugging or not), so its top is found first, by halving, and the
// sweep goes down from just above it until the program has failed to
// start at 64 limits in a row. That is well inside the loader's part,
// some 2 MiB wide or more, where the C library cannot be mapped: only far
// below it does the kernel itself fail to finish the exec, and kill the
// child by SIGSEGV before any code of the program's or the loader's has
// run.
TEST_P(AddressSpaceSweep, EveryRunFailsToStartOrSaysNoMemoryOrLists)
{
#ifdef ARGV_VETTORE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer needs more address space than the limit leaves";
#endif
    if (emulated()) {
        GTEST_SKIP() << "the address space limit would hold the emulator, not the program";
    }
    const int count = GetParam();
    rlim_t not_listing = 0;
    rlim_t listing = rlim_t{1} << 20;
    ASSERT_EQ(shortage_ending(run_with_address_space_kib(count, listing), count), Shortage::listed)
        << "under a limit of " << listing << " KiB";
    while (listing - not_listing > 1) {
        const rlim_t middle = not_listing + (listing - not_listing) / 2;
        const Shortage ending = shortage_ending(run_with_address_space_kib(count, middle), count);
        (ending == Shortage::listed ? listing : not_listing) = middle;
    }

    // The endings by range of limits, from the top down: a run that ends
    // as the one above it widens that one's range.
    struct Range
    {
        rlim_t lowest;
        rlim_t highest;
        Shortage ending;
    };
    std::vector<Range> ranges;
    int faults = 0;
    int memory_lines = 0;
    int not_started_in_a_row = 0;
    for (rlim_t kib = listing + 64; kib > 0 && not_started_in_a_row < 64; --kib) {
        const Outcome run = run_with_address_space_kib(count, kib);
        const Shortage ending = shortage_ending(run, count);
        not_started_in_a_row = ending == Shortage::not_started ? not_started_in_a_row + 1 : 0;
        memory_lines += ending == Shortage::no_memory ? 1 : 0;
        if (ending == Shortage::fault && ++faults <= 10) {
            ADD_FAILURE() << "under a limit of " << kib << " KiB: the program "
                          << described(run.ended) << ", output " << shown(run.out.substr(0, 80))
                          << ", error stream " << shown(run.err.substr(0, 120));
        }
        if (ranges.empty() || ranges.back().ending != ending) {
            ranges.push_back({kib, kib, ending});
        }
        ranges.back().lowest = kib;
    }
    std::string windows;
    for (auto range = ranges.rbegin(); range != ranges.rend(); ++range) {
        windows += std::to_string(range->lowest) + "-" + std::to_string(range->highest) +
                   " KiB: " + ending_name(range->ending) + "\n";
    }
    EXPECT_EQ(faults, 0) << windows;
    EXPECT_EQ(not_started_in_a_row, 64) << "no 64 limits in a row kept the program from starting\n"
                                        << windows;
    if (count == 0) {
        EXPECT_EQ(memory_lines, 0) << "no values need no memory\n" << windows;
    } else {
        EXPECT_GT(memory_lines, 0) << "the vector was had at every limit that started\n" << windows;
    }
}

INSTANTIATE_TEST_SUITE_P(NoValuesAndManyValues, AddressSpaceSweep, testing::Values(0, 100000));

// What a run gives on a system whose every allocation fails.
struct AllocationFailsCase
{
    std::vector<std::string> args;
    // Standard output to this file, as in Launch, or to a pipe.
    std::string output_file;
    std::string out;
    std::string err;
    int status;

    friend void PrintTo(const AllocationFailsCase& c, std::ostream* os)
    {
        *os << describe(c.args) << (c.output_file.empty() ? "" : " >" + c.output_file);
    }
};

class AllocationFails : public testing::TestWithParam<AllocationFailsCase>
{
};

TEST_P(AllocationFails, TheVectorIsTheOnlyMemoryThatTheRunNeeds)
{
#ifdef ARGV_VETTORE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's allocator cannot be replaced";
#endif
    const Outcome run = run_program({.args = GetParam().args,
                                     .output_file = GetParam().output_file,
                                     .preload = ALLOCATION_FAILS_PATH});
    EXPECT_EQ(run.out, GetParam().out);
    EXPECT_EQ(run.err, GetParam().err);
    EXPECT_TRUE(exited_with(run.ended, GetParam().status));
}

INSTANTIATE_TEST_SUITE_P(
    EmptyVectorsListAndOthersSayNoMemory, AllocationFails,
    testing::Values(AllocationFailsCase{{"0"}, "", header(0), "", 1},
                    AllocationFailsCase{{"--help"}, "", header(0), "", 1},
                    AllocationFailsCase{{"1"}, "", header(1) + no_memory, "", 0},
                    AllocationFailsCase{{"100000"}, "", header(100000) + no_memory, "", 0},
                    AllocationFailsCase{{}, "", wrong_arguments, "", 0},
                    AllocationFailsCase{{"5"}, "/dev/full", "", write_error, 0}));

TEST(Memory, ThePeakIsTheArrayAndAtMostFourMebibytesMore)
{
#ifdef ARGV_VETTORE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer's own memory would count too";
#endif
    if (emulated()) {
        GTEST_SKIP() << "the emulator's own memory would count too";
    }
    constexpr long count = 10'000'000;
    for (const char* file : {"/dev/null", ""}) {
        const Outcome run = run_program({.args = {std::to_string(count)}, .output_file = file});
        EXPECT_TRUE(exited_with(run.ended, 1)) << file;
        EXPECT_LE(run.peak_memory_kib, (4 * count + (4L << 20)) / 1024) << file;
    }
}

TEST(Memory, ASmallStackIsEnough)
{
    // `ulimit -s 64`, under which ls still runs with room to spare.
    const Outcome run = run_program({.args = {"100000"}, .stack = rlim_t{64} << 10});
    EXPECT_EQ(listed_values(run.out, 100000).size(), 100000U);
    EXPECT_TRUE(exited_with(run.ended, 1));
}

TEST(WriteError, OutputThatCannotBeWrittenIsReportedOnTheErrorStreamWithStatus0)
{
    for (const char* file : {"/dev/full", "-"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"5"}, std::vector<std::string>{"200000"},
              std::vector<std::string>{}}) {
            const Outcome run = run_program({.args = args, .output_file = file});
            EXPECT_EQ(run.err, write_error) << file << " with " << args.size() << " arguments";
            EXPECT_TRUE(exited_with(run.ended, 0));
        }
    }
}

TEST(WriteError, AFailedCloseIsAWriteError)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"5"}, std::vector<std::string>{}}) {
        const Outcome run = run_program({.args = args, .preload = CLOSE_FAILS_PATH});
        EXPECT_EQ(run.err, write_error) << args.size() << " arguments";
        EXPECT_TRUE(exited_with(run.ended, 0));
    }
}

// `argv_vettore 5 2>&1 >/dev/full | true`: the error stream's reader has
// gone too, which is no reason for a signal to decide the status.
TEST(WriteError, IsStatus0WhereTheErrorStreamsReaderHasGoneToo)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"5"}, std::vector<std::string>{}}) {
        const Outcome run =
            run_program({.args = args, .output_file = "/dev/full", .error_reader_gone = true});
        EXPECT_TRUE(exited_with(run.ended, 0)) << args.size() << " arguments";
    }
}

// An empty file of the test's own, taken away with it.
class ScratchFile
{
  public:
    ScratchFile()
    {
        const int fd = mkstemp(path_.data());
        if (fd >= 0) {
            close(fd);
        }
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;
    ~ScratchFile()
    {
        unlink(path_.c_str());
    }
    const std::string& path() const
    {
        return path_;
    }
    std::string text() const
    {
        std::ifstream file{path_, std::ios::binary};
        return {std::istreambuf_iterator<char>{file}, std::istreambuf_iterator<char>{}};
    }

  private:
    std::string path_ = "/tmp/argv_vettore_output.XXXXXX";
};

// The listing of count values that rand() gives after srand(seed), as the
// program writes it.
std::string rand_listing(unsigned seed, int count)
{
    std::string text = header(count);
    for (const int value : rand_values(seed, count)) {
        text += std::to_string(value) + '\n';
    }
    return text;
}

// A file size limit (`ulimit -f`) on the file that takes the listing.
struct FileSizeCase
{
    int count;
    rlim_t limit;
    // The error stream into the same file (`>file 2>&1`), where the error
    // line finds no room either.
    bool error_into_file = false;

    friend void PrintTo(const FileSizeCase& c, std::ostream* os)
    {
        *os << c.count << " values into a file of at most " << c.limit << " bytes"
            << (c.error_into_file ? ", the error stream too" : "");
    }
};

class FileSizeLimit : public testing::TestWithParam<FileSizeCase>
{
};

// The file that reaches its limit is a write error like a full disk's,
// not an end by SIGXFSZ: the file holds the listing's start, up to the
// limit, and a listing under the limit arrives whole.
TEST_P(FileSizeLimit, IsAWriteErrorAfterAsMuchOfTheListingAsFits)
{
    const FileSizeCase& limited = GetParam();
    std::vector<std::string> command;
    if (limited.error_into_file) {
        command = {"/bin/sh", "-c", "exec \"$@\" 2>&1", "sh"};
        const std::vector<std::string> program = built_command(program_path());
        command.insert(command.end(), program.begin(), program.end());
    }
    const ScratchFile file;
    const std::time_t before = std::time(nullptr);
    const Outcome run = run_program({.args = {std::to_string(limited.count)},
                                     .command = command,
                                     .output_file = file.path(),
                                     .file_size = limited.limit});
    const std::time_t after = std::time(nullptr);
    const std::string written = file.text();

    bool seeded = false;
    std::size_t listing_size = 0;
    for (std::time_t second = before - 1; second <= after + 1 && !seeded; ++second) {
        const std::string listing = rand_listing(static_cast<unsigned>(second), limited.count);
        listing_size = listing.size();
        seeded = listing.compare(0, written.size(), written) == 0;
    }
    EXPECT_TRUE(seeded) << "the file is no start of the listing: " << shown(written.substr(0, 80));
    if (listing_size <= limited.limit) {
        EXPECT_EQ(written.size(), listing_size);
        EXPECT_EQ(run.err, "");
        EXPECT_TRUE(exited_with(run.ended, 1));
        return;
    }
    EXPECT_EQ(written.size(), limited.limit);
    EXPECT_EQ(run.err, limited.error_into_file ? "" : write_error);
    EXPECT_TRUE(exited_with(run.ended, 0));
}

// Limits inside the header, inside the first block, past several blocks,
// and above the whole listing.
INSTANTIATE_TEST_SUITE_P(UlimitF, FileSizeLimit,
                         testing::Values(FileSizeCase{5, 0}, FileSizeCase{5, 10},
                                         FileSizeCase{100000, 4096},
                                         FileSizeCase{1000000, (rlim_t{1} << 20) + 1000},
                                         FileSizeCase{100000, 4096, true}, FileSizeCase{5, 4096}));

// A full pipe that a parent made non-blocking, on a system whose poll
// fails: the wait for room cannot be made, which is a write error, not a
// loop that tries again and again.
TEST(WriteError, AWaitForRoomThatPollCannotMakeIsAWriteError)
{
    const Outcome run = run_program({.args = {"1000000"},
                                     .nonblocking_output = true,
                                     .read_delay = 300ms,
                                     .preload = POLL_FAILS_PATH});
    EXPECT_EQ(run.err, write_error);
    EXPECT_TRUE(exited_with(run.ended, 0));
}

// `argv_vettore 10000000 | head -2`, whatever the timing, through a pipe or
// a socket, with SIGPIPE as the caller left it: one event, one status. The
// listing is far larger than what a pipe or a socket's buffers hold.
TEST(ReaderLeaves, EarlyTheProgramEndsQuietlyWithStatus0)
{
    for (int attempt = 0; attempt < 10; ++attempt) {
        for (const bool ignore_sigpipe : {false, true}) {
            for (const bool tcp_output : {false, true}) {
                const Outcome run = run_program({.args = {"10000000"},
                                                 .tcp_output = tcp_output,
                                                 .read_limit = 100,
                                                 .ignore_sigpipe = ignore_sigpipe});
                SCOPED_TRACE(std::string(tcp_output ? "socket" : "pipe") +
                             (ignore_sigpipe ? ", SIGPIPE ignored" : ""));
                EXPECT_EQ(run.err, "");
                EXPECT_TRUE(exited_with(run.ended, 0));
            }
        }
    }
}

// A parent that leaves the pipe non-blocking (an event loop's, say), with a
// reader that is slower than the program: "not now" is no failure.
TEST(NonBlockingOutput, GetsTheWholeListing)
{
    constexpr int count = 1000000;
    const Outcome run = run_program(
        {.args = {std::to_string(count)}, .nonblocking_output = true, .read_delay = 300ms});
    EXPECT_EQ(listed_values(run.out, count).size(), static_cast<std::size_t>(count));
    EXPECT_EQ(run.err, "");
    EXPECT_TRUE(exited_with(run.ended, 1));
}

// Long enough to cross many of the output's blocks, each line checked as
// plain decimal by listed_values.
TEST(Values, AreThePlatformGeneratorsDrawsSeededFromTheCalendarSecond)
{
    constexpr int count = 300000;
    const std::time_t before = std::time(nullptr);
    const Outcome run = run_program({.args = {std::to_string(count)}});
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(
        seeded_from_calendar_second(listed_values(run.out, count), before, after, rand_values));
}

// The plain line writer, which a CPU without the build's vector forms
// gets: the x86-64 program on qemu's model of the first x86-64 CPUs, which
// have no SSSE3, say. Long enough to cross many of the output's blocks.
TEST(Values, AreTheSameOnACpuWithoutTheVectorForms)
{
#ifdef ARGV_VETTORE_SANITIZED
    GTEST_SKIP() << "AddressSanitizer does not run under the emulator";
#endif
    std::vector<std::string> command = {ARGV_VETTORE_PLAIN_CPU_LAUNCHER};
    if (command.empty()) {
        GTEST_SKIP() << "no emulator of a CPU without the vector forms (qemu-user) for this build";
    }
    command.push_back(program_path());
    constexpr int count = 300000;
    const std::time_t before = std::time(nullptr);
    const Outcome run = run_program({.args = {std::to_string(count)}, .command = command});
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(
        seeded_from_calendar_second(listed_values(run.out, count), before, after, rand_values));
    EXPECT_TRUE(exited_with(run.ended, 1));
}

} // namespace
