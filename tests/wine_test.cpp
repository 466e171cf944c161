// SPDX-License-Identifier: MIT
// The Windows build, cross-compiled, under wine: its command processor
// carries out "color" and "pause" itself, and the runtime writes CR LF.
#include "argument_cases.h"
#include "listing.h"
#include "process.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

const std::string wine = WINE_PATH;
const std::string wineserver = WINESERVER_PATH;
const std::string exe = WINDOWS_EXE_PATH;

// The program's text as the Windows runtime writes it: each line in CR LF.
std::string crlf(const std::string& text)
{
    return with_newline(text, "\r\n");
}

class Windows : public testing::Test
{
  protected:
    // One wine prefix for the whole suite, in a folder of its own that is
    // also the home folder wine sees: its first start takes a while, and no
    // one's own home is read or written.
    static void SetUpTestSuite()
    {
        if (wine.empty() || exe.empty()) {
            return;
        }
        std::string folder = (std::filesystem::temp_directory_path() / "argv_vettore_wine.XXXXXX");
        if (mkdtemp(folder.data()) == nullptr) {
            return;
        }
        home_ = folder;
        setenv("HOME", home_.c_str(), 1);
        setenv("TMPDIR", home_.c_str(), 1); // where the server keeps its socket
        std::filesystem::create_directory(home_ / "prefix");
        setenv("WINEPREFIX", (home_ / "prefix").c_str(), 1);
        setenv("WINEDEBUG", "-all", 1);
        // No Mono or Gecko installer and no desktop menu entries.
        setenv("WINEDLLOVERRIDES", "mscoree,mshtml=,winemenubuilder.exe=d", 1);
        unsetenv("DISPLAY");
        // A server and services that stay up between the runs, and whose
        // output is not a run's: wine's background processes inherit it and
        // would hold a run's output pipes open long after its end.
        const std::string server = "'" + wineserver + "' --persistent >/dev/null 2>&1";
        const std::string boot = "'" + wine + "' wineboot --init >/dev/null 2>&1";
        prefix_ready_ = std::system(server.c_str()) == 0 && std::system(boot.c_str()) == 0;
    }

    static void TearDownTestSuite()
    {
        if (!home_.empty()) {
            run_program({.command = {wineserver, "--kill"}});
            run_program({.command = {wineserver, "--wait"}});
            std::filesystem::remove_all(home_);
        }
    }

    void SetUp() override
    {
        if (wine.empty() || exe.empty()) {
            GTEST_SKIP() << "needs wine and the MinGW-w64 cross compiler";
        }
        ASSERT_TRUE(prefix_ready_) << "the wine prefix could not be made";
    }

    static Outcome run(const std::vector<std::string>& args)
    {
        return run_program({.args = args, .command = {wine, exe}});
    }

    // What follows the program's lines on standard output is the command
    // processor's own key-press prompt, whose wording is wine's.
    static void expect_prompt(const std::string& rest)
    {
        EXPECT_FALSE(rest.empty()) << "no key-press prompt after the program's lines";
        EXPECT_EQ(rest.find("\r\n"), std::string::npos) << rest;
    }

  private:
    static inline std::filesystem::path home_;
    static inline bool prefix_ready_ = false;
};

// The Microsoft C runtime's generator, which wine's msvcrt follows.
std::vector<int> msvcrt_values(unsigned seed, int count)
{
    std::uint32_t state = seed;
    std::vector<int> values;
    for (int i = 0; i < count; ++i) {
        state = state * 214013U + 2531011U;
        values.push_back(static_cast<int>((state >> 16) & 0x7fffU) % 100);
    }
    return values;
}

TEST_F(Windows, CountsAreReadAsOnPosixAndListedWithCrLf)
{
    for (const CountCase& c : count_cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome outcome = run(c.args);
        expect_prompt(read_listing(outcome.out, c.count, "\r\n").rest);
        EXPECT_EQ(outcome.exit_code, 1);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(Windows, ArgumentErrorsAndInvalidCountsEndWithStatus0)
{
    for (const FailureCase& c : failure_cases) {
        SCOPED_TRACE(describe(c.args));
        const Outcome outcome = run(c.args);
        const std::string line = crlf(c.out);
        EXPECT_EQ(outcome.out.substr(0, line.size()), line);
        expect_prompt(outcome.out.substr(std::min(line.size(), outcome.out.size())));
        EXPECT_EQ(outcome.exit_code, 0);
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(Windows, ValuesAreTheRuntimesGeneratorSeededFromTheCalendarSecond)
{
    constexpr int count = 500;
    const std::time_t before = std::time(nullptr);
    const Outcome outcome = run({std::to_string(count)});
    const std::time_t after = std::time(nullptr);
    ASSERT_EQ(outcome.exit_code, 1);

    EXPECT_TRUE(seeded_from_calendar_second(read_listing(outcome.out, count, "\r\n").values, before,
                                            after, msvcrt_values));
}

// `argv_vettore.exe 1000000 | head -2`
TEST_F(Windows, AReaderThatLeavesEarlyEndsTheRunQuietly)
{
    const Outcome outcome =
        run_program({.args = {"1000000"}, .command = {wine, exe}, .read_limit = 100});
    EXPECT_EQ(outcome.err, "");
    EXPECT_EQ(outcome.exit_code, 0);
}

TEST_F(Windows, OutputThatCannotBeWrittenIsReportedOnTheErrorStream)
{
    const Outcome outcome =
        run_program({.args = {"5"}, .command = {wine, exe}, .output_file = "/dev/full"});
    EXPECT_EQ(outcome.err, crlf(write_error));
    EXPECT_EQ(outcome.exit_code, 0);
}

} // namespace
