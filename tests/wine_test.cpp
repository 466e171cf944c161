// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The Windows build, cross-compiled, under wine: its command processor
// carries out "color" and "pause" itself, and the runtime writes CR LF.
#include "argument_cases.h"
#include "listing.h"
#include "process.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <iterator>
#include <optional>
#include <pty.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

using namespace std::chrono_literals;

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

    // Nothing follows the program's lines on standard output, a pipe: the
    // command processor's key-press prompt goes to the console instead, and
    // these runs have none.
    static void expect_no_prompt(const std::string& rest)
    {
        EXPECT_EQ(rest, "") << "after the program's lines";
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
        expect_no_prompt(read_listing(outcome.out, c.count, "\r\n").rest);
        EXPECT_TRUE(exited_with(outcome.ended, 1));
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
        expect_no_prompt(outcome.out.substr(std::min(line.size(), outcome.out.size())));
        EXPECT_TRUE(exited_with(outcome.ended, 0));
        EXPECT_EQ(outcome.err, "");
    }
}

TEST_F(Windows, ValuesAreTheRuntimesGeneratorSeededFromTheCalendarSecond)
{
    constexpr int count = 500;
    const std::time_t before = std::time(nullptr);
    const Outcome outcome = run({std::to_string(count)});
    const std::time_t after = std::time(nullptr);
    ASSERT_TRUE(exited_with(outcome.ended, 1));

    EXPECT_TRUE(seeded_from_calendar_second(read_listing(outcome.out, count, "\r\n").values, before,
                                            after, msvcrt_values));
}

// `argv_vettore.exe 1000000 | head -2`
TEST_F(Windows, AReaderThatLeavesEarlyEndsTheRunQuietly)
{
    const Outcome outcome =
        run_program({.args = {"1000000"}, .command = {wine, exe}, .read_limit = 100});
    EXPECT_EQ(outcome.err, "");
    EXPECT_TRUE(exited_with(outcome.ended, 0));
}

TEST_F(Windows, OutputThatCannotBeWrittenIsReportedOnTheErrorStream)
{
    const Outcome outcome =
        run_program({.args = {"5"}, .command = {wine, exe}, .output_file = "/dev/full"});
    EXPECT_EQ(outcome.err, crlf(write_error));
    EXPECT_TRUE(exited_with(outcome.ended, 0));
}

// The wait, the resources and the zip, as a Windows user meets them.

// What wine's command processor writes for pause.
const std::string wine_prompt = "Press any key to continue...";

// A path of the machine's own, as a Windows program is given it.
std::string windows_path(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

std::string file_text(const std::filesystem::path& path)
{
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// The screen as text: wine's console draws with escape sequences, makes
// some spaces a step of the cursor (ESC [ n C) and ends lines in CR LF.
std::string screen_text(const std::string& bytes)
{
    std::string text;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        if (bytes.compare(at, 2, "\033[") == 0) {
            std::size_t end = at + 2;
            while (end < bytes.size() && (bytes[end] < '@' || bytes[end] > '~')) {
                ++end;
            }
            if (end < bytes.size() && bytes[end] == 'C') {
                const std::string steps = bytes.substr(at + 2, end - at - 2);
                text.append(steps.empty() ? 1 : std::strtoul(steps.c_str(), nullptr, 10), ' ');
            }
            at = end;
        } else if (bytes.compare(at, 2, "\033]") == 0) {
            at = std::min(bytes.find('\a', at), bytes.size());
        } else if (bytes[at] != '\r') {
            text += bytes[at];
        }
    }
    return text;
}

// Where standard output goes in a run on the console.
enum class Output
{
    console,
    file,
    // The NUL device, by the command processor's own redirection.
    nul,
    pipe,
};

struct ConsoleRun
{
    // What the console showed, as text.
    std::string screen;
    // What reached the file or the pipe.
    std::string output;
    bool prompt_shown = false;
    // Whether it was still running, as for a key, after the prompt showed.
    bool waited = false;
    // Nothing if the run did not end after the key.
    std::optional<WaitStatus> ended;
};

// Runs the program in a console, which wine makes of a pseudo-terminal, the
// program's standard input and error stream; waits for the prompt on the
// screen, types one key and waits for the end of the run. The patience is
// for a wine that is slow to start, never a measure of the program.
ConsoleRun run_on_console(const std::vector<std::string>& args, Output output)
{
    Spawn child{.argv = {wine}};
    if (output == Output::nul) {
        child.argv.insert(child.argv.end(), {"cmd", "/c", windows_path(exe)});
    } else {
        child.argv.push_back(exe);
    }
    child.argv.insert(child.argv.end(), args.begin(), args.end());
    if (output == Output::nul) {
        child.argv.emplace_back(">NUL");
    }

    int master = -1;
    int slave = -1;
    winsize size{25, 80, 0, 0};
    if (openpty(&master, &slave, nullptr, nullptr, &size) != 0) {
        ADD_FAILURE() << "no pseudo-terminal";
        return {};
    }
    for (const int fd : {master, slave}) {
        fcntl(fd, F_SETFD, FD_CLOEXEC);
    }
    std::array<int, 2> out{-1, -1};
    std::string file_name;
    if (output == Output::file) {
        file_name = std::filesystem::temp_directory_path() / "argv_vettore_wine.XXXXXX";
        out[1] = mkostemp(file_name.data(), O_CLOEXEC);
    } else if (output == Output::pipe && pipe2(out.data(), O_CLOEXEC) != 0) {
        ADD_FAILURE() << "no pipe";
    }
    child.descriptors = {{STDIN_FILENO, slave},
                         {STDOUT_FILENO, out[1] >= 0 ? out[1] : slave},
                         {STDERR_FILENO, slave}};
    child.controlling_terminal = slave;
    const pid_t pid = spawn(child);
    close(slave);
    if (out[1] >= 0) {
        close(out[1]);
    }

    ConsoleRun run;
    std::string screen;
    // The end of the screen is EIO, once no one holds the terminal.
    std::array streams{Stream{master, &screen},
                       Stream{out[0], &run.output, std::string::npos, out[0] < 0}};
    const auto read_some = [&] { collect(streams, {100ms, 0ms}); };
    constexpr auto patience = 20s;
    run.prompt_shown = holds_within(
        patience, [&] { return screen_text(screen).find(wine_prompt) != std::string::npos; },
        read_some);
    // Still there a moment after the prompt: waiting for the key.
    holds_within(
        500ms, [] { return false; }, read_some);
    run.waited = !ended_yet(pid);
    // The key, even with no prompt in sight: a wait that shows it elsewhere
    // ends too.
    const ssize_t written = write(master, "k", 1);
    static_cast<void>(written);
    if (holds_within(
            patience, [&] { return (run.ended = ended_yet(pid)).has_value(); }, read_some)) {
        read_some();
    } else {
        kill(pid, SIGKILL);
        wait_for(pid);
    }
    close(master);
    if (out[0] >= 0) {
        close(out[0]);
    }
    if (!file_name.empty()) {
        run.output = file_text(file_name);
        std::filesystem::remove(file_name);
    }
    run.screen = screen_text(screen);
    return run;
}

// argv_vettore.exe 5 > out.txt, > NUL and into a pipe: the output holds the
// listing alone, the prompt shows in the window, one key ends the run.
TEST_F(Windows, RedirectedOutputHoldsOnlyTheListingWhileThePromptShowsOnTheConsole)
{
    const std::vector<std::pair<Output, std::string>> outputs = {
        {Output::file, "> out.txt"}, {Output::nul, "> NUL"}, {Output::pipe, "| a reader"}};
    for (const auto& [output, name] : outputs) {
        const ConsoleRun run = run_on_console({"5"}, output);
        EXPECT_TRUE(run.prompt_shown) << name << ": " << run.screen;
        EXPECT_TRUE(run.waited) << name;
        EXPECT_TRUE(exited_with(run.ended, 1)) << name;
        EXPECT_EQ(run.screen.find("dimensione"), std::string::npos) << name << ": " << run.screen;
        if (output != Output::nul) {
            EXPECT_EQ(read_listing(run.output, 5, "\r\n").rest, "") << name;
        }
    }
}

// Standard output that is the console gets the command processor's own
// pause, as it always did: the prompt right after the listing.
TEST_F(Windows, OnTheConsoleThePromptFollowsTheListing)
{
    const ConsoleRun run = run_on_console({"3"}, Output::console);
    ASSERT_TRUE(run.prompt_shown) << run.screen;
    EXPECT_TRUE(run.waited);
    EXPECT_TRUE(exited_with(run.ended, 1));
    const std::string first_line = header(3).substr(0, header(3).find('\n'));
    const std::size_t listing = run.screen.rfind(first_line);
    ASSERT_NE(listing, std::string::npos) << run.screen;
    const std::string rest = read_listing(run.screen.substr(listing), 3).rest;
    EXPECT_EQ(rest.substr(0, wine_prompt.size()), wine_prompt) << run.screen;
}

// A run that no console is attached to (started detached, by a service, or
// here from a shell without a terminal) has no one to wait for: it ends
// at once, with nothing but the listing in its output.
TEST_F(Windows, WithoutAConsoleTheRunEndsAtOnceAndTheOutputHoldsOnlyTheListing)
{
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("argv_vettore_wine_" + std::to_string(getpid()));
    const Outcome to_file = run_program(
        {.args = {"5"}, .command = {"/usr/bin/setsid", "-w", wine, exe}, .output_file = file});
    EXPECT_TRUE(exited_with(to_file.ended, 1));
    EXPECT_EQ(to_file.err, "");
    EXPECT_EQ(read_listing(file_text(file), 5, "\r\n").rest, "");
    std::filesystem::remove(file);

    const Outcome to_nul =
        run_program({.args = {"5", ">NUL"},
                     .command = {"/usr/bin/setsid", "-w", wine, "cmd", "/c", windows_path(exe)}});
    EXPECT_TRUE(exited_with(to_nul.ended, 1));
    EXPECT_EQ(to_nul.out, "");
    EXPECT_EQ(to_nul.err, "");
}

// The manifest's UTF-8 code page: an argument's characters outside ASCII
// reach the program as their UTF-8 bytes, as on POSIX, not as the ASCII
// look-alikes that an older code page's best fit makes of some, such as
// the fullwidth digit seven, which counts as 0 here as it does there.
TEST_F(Windows, ArgumentsAreReadInUtf8AsOnPosix)
{
    const Outcome outcome = run_program(
        {.args = {"\xef\xbc\x97"}, .command = {"/usr/bin/env", "LC_ALL=C.UTF-8", wine, exe}});
    EXPECT_EQ(read_listing(outcome.out, 0, "\r\n").rest, "");
    EXPECT_TRUE(exited_with(outcome.ended, 1));
}

// The version resource and the manifest, read back from the .exe by the
// resource compiler that put them there.
TEST_F(Windows, TheExeCarriesItsVersionAndItsManifest)
{
    const Outcome resources = run_program({.command = {WINDRES_PATH, "-i", exe, "-O", "rc"}});
    ASSERT_TRUE(exited_with(resources.ended, 0)) << resources.err;
    const std::string version = PROJECT_VERSION;
    std::string numbers = version;
    for (std::size_t at = numbers.find('.'); at != std::string::npos; at = numbers.find('.', at)) {
        numbers.replace(at, 1, ", ");
    }
    for (const std::string& expected : {
             " FILEVERSION " + numbers + ", 0\n",
             " PRODUCTVERSION " + numbers + ", 0\n",
             "VALUE \"FileVersion\", \"" + version + "\"\n",
             "VALUE \"ProductVersion\", \"" + version + "\"\n",
             std::string("VALUE \"ProductName\", \"argv_vettore\"\n"),
             std::string("VALUE \"OriginalFilename\", \"argv_vettore.exe\"\n"),
             std::string("VALUE \"FileDescription\", \"List pseudo-random numbers"),
             std::string("VALUE \"LegalCopyright\", \"Copyright (c) "),
             std::string("VALUE \"Translation\", 0x409, 1200\n"),
             // The manifest, resource 1 of type 24, with its settings.
             std::string("1 24 /* RT_MANIFEST */\n"),
             std::string("level=\"\"asInvoker\"\""),
             // Windows 10 and 11
             std::string("<supportedOS Id=\"\"{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}\"\"/>"),
             std::string(">true</longPathAware>"),
             std::string(">UTF-8</activeCodePage>"),
         }) {
        EXPECT_NE(resources.out.find(expected), std::string::npos) << expected << resources.out;
    }
}

// The zip unpacks into one folder, named as the zip is, that holds the
// .exe and its three texts, each with CR LF line endings throughout, and
// no licence tag in what the user reads.
TEST_F(Windows, TheZipUnpacksIntoOneFolderOfTheExeAndItsTexts)
{
    const std::filesystem::path zip = WINDOWS_ZIP_PATH;
    const std::filesystem::path unpacked =
        std::filesystem::temp_directory_path() / ("argv_vettore_zip_" + std::to_string(getpid()));
    std::filesystem::create_directory(unpacked);
    const std::string unpack =
        "cd '" + unpacked.string() + "' && '" + CMAKE_PATH + "' -E tar xf '" + zip.string() + "'";
    ASSERT_EQ(std::system(unpack.c_str()), 0) << unpack;

    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(unpacked)) {
        entries.push_back(std::filesystem::relative(entry.path(), unpacked).string());
    }
    std::sort(entries.begin(), entries.end());
    const std::string folder = zip.stem().string();
    EXPECT_EQ(folder, "argv-vettore-" + std::string(PROJECT_VERSION) + "-windows-x86_64");
    EXPECT_EQ(entries, (std::vector<std::string>{
                           folder, folder + "/LICENSE.txt", folder + "/README.txt",
                           folder + "/THIRD-PARTY-NOTICES.txt", folder + "/argv_vettore.exe"}));
    for (const char* name : {"LICENSE.txt", "README.txt", "THIRD-PARTY-NOTICES.txt"}) {
        const std::string text = file_text(unpacked / folder / name);
        std::size_t bare = 0;
        for (std::size_t at = text.find('\n'); at != std::string::npos;
             at = text.find('\n', at + 1)) {
            bare += at == 0 || text[at - 1] != '\r' ? 1 : 0;
        }
        EXPECT_EQ(bare, 0U) << name << " has lines without CR LF";
        EXPECT_TRUE(text.ends_with("\r\n")) << name;
        EXPECT_EQ(text.find("SPDX"), std::string::npos) << name;
    }
    std::filesystem::remove_all(unpacked);
}

} // namespace
