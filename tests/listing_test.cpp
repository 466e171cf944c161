// SPDX-License-Identifier: MIT
// The program's output, status and error stream through a pipe, standard
// input from /dev/null: the argument check, the reading of the count, the
// listing and the failures.
#include "argument_cases.h"
#include "listing.h"
#include "process.h"

#include <csignal>
#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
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
    EXPECT_EQ(run.exit_code, 1);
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
    EXPECT_EQ(run.exit_code, 0);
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
        EXPECT_EQ(run.exit_code, 0);
    }
}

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
        EXPECT_EQ(run.exit_code, 1) << file;
        EXPECT_LE(run.peak_memory_kib, (4 * count + (4L << 20)) / 1024) << file;
    }
}

TEST(Memory, ASmallStackIsEnough)
{
    // `ulimit -s 64`, under which ls still runs with room to spare.
    const Outcome run = run_program({.args = {"100000"}, .stack = rlim_t{64} << 10});
    EXPECT_EQ(listed_values(run.out, 100000).size(), 100000U);
    EXPECT_EQ(run.exit_code, 1);
}

TEST(WriteError, OutputThatCannotBeWrittenIsReportedOnTheErrorStreamWithStatus0)
{
    for (const char* file : {"/dev/full", "-"}) {
        for (const std::vector<std::string>& args :
             {std::vector<std::string>{"5"}, std::vector<std::string>{"200000"},
              std::vector<std::string>{}}) {
            const Outcome run = run_program({.args = args, .output_file = file});
            EXPECT_EQ(run.err, write_error) << file << " with " << args.size() << " arguments";
            EXPECT_EQ(run.exit_code, 0);
        }
    }
}

TEST(WriteError, AFailedCloseIsAWriteError)
{
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"5"}, std::vector<std::string>{}}) {
        const Outcome run = run_program({.args = args, .preload = CLOSE_FAILS_PATH});
        EXPECT_EQ(run.err, write_error) << args.size() << " arguments";
        EXPECT_EQ(run.exit_code, 0);
    }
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
                EXPECT_EQ(run.term_signal, 0);
                EXPECT_EQ(run.exit_code, 0);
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
    EXPECT_EQ(run.exit_code, 1);
}

// The C library's own generator, seeded as the program seeds it.
std::vector<int> c_library_values(unsigned seed, int count)
{
    std::srand(seed);
    std::vector<int> values(static_cast<std::size_t>(count));
    for (int& value : values) {
        value = std::rand() % 100;
    }
    return values;
}

// Long enough to cross many of the output's blocks, each line checked as
// plain decimal by listed_values.
TEST(Values, AreThePlatformGeneratorsDrawsSeededFromTheCalendarSecond)
{
    constexpr int count = 300000;
    const std::time_t before = std::time(nullptr);
    const Outcome run = run_program({.args = {std::to_string(count)}});
    const std::time_t after = std::time(nullptr);
    EXPECT_TRUE(seeded_from_calendar_second(listed_values(run.out, count), before, after,
                                            c_library_values));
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
    EXPECT_TRUE(seeded_from_calendar_second(listed_values(run.out, count), before, after,
                                            c_library_values));
    EXPECT_EQ(run.exit_code, 1);
}

} // namespace
