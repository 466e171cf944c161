// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The wait after a listing into a pipe, with standard input the terminal:
// the programs of the same job that read the listing, and the readers of
// their output in turn, end before the prompt shows, so that none of them
// writes after it (`| sort`) or takes the terminal after the wait has
// (`| less`, a pager that starts late, its shell escape). A reader that
// cannot be followed, as one that waits for the program to end, gets the
// listing before the prompt, and the program never waits for it to end.
#include "listing.h"
#include "process.h"
#include "pseudo_terminal.h"

#include <csignal>
#include <cstdio>
#include <filesystem>
#include <gtest/gtest.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// The pager has the terminal and shows the listing's first line. Only then
// is a key or a signal typed: the pager may take the terminal before the
// program, forked first, has left the stand-in shell's code between fork
// and exec, where the stop signals are still ignored.
bool pager_shows_listing(PseudoTerminal& terminal)
{
    return terminal.wait_for_key_mode() && terminal.wait_for_screen("dimensione del vettore = ");
}

// The prompt comes once all five value lines stand above it, and one key
// ends the run with the user's settings back.
void expect_wait_after_every_value_line(PseudoTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_prompt());
    EXPECT_EQ(value_rows_before_prompt(terminal.screen()), 5U) << shown(terminal.screen());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

struct ReaderCase
{
    const char* name;
    std::vector<std::string> command;

    friend void PrintTo(const ReaderCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class EndPrintingReader : public testing::TestWithParam<ReaderCase>
{
};

// Readers that write what they read only once their input has ended, or a
// moment later: every line stands on the screen before the prompt.
TEST_P(EndPrintingReader, WritesEverythingBeforeThePrompt)
{
    PseudoTerminal terminal({.args = {"5"}, .readers = {GetParam().command}});
    expect_wait_after_every_value_line(terminal);
}

INSTANTIATE_TEST_SUITE_P(
    Readers, EndPrintingReader,
    testing::Values(ReaderCase{"cat", {"cat"}}, ReaderCase{"sort", {"sort", "-n"}},
                    ReaderCase{"tac", {"tac"}},
                    ReaderCase{"a_moment_after_its_input_ends",
                               {"/bin/sh", "-c", "v=$(cat); sleep 0.3; printf '%s\\n' \"$v\""}}),
    [](const auto& reader) { return std::string(reader.param.name); });

// `argv_vettore 5 | less`: the pager has the terminal, and every key, until
// q; then the wait comes, with its prompt, for one key of its own.
TEST(Pager, KeepsTheKeysUntilItQuitsAndThenTheWaitComes)
{
    PseudoTerminal terminal({.args = {"5"}, .readers = {pager_command()}});
    ASSERT_TRUE(pager_shows_listing(terminal));
    terminal.type("jj");
    ASSERT_TRUE(terminal.wait_for_screen("(j)(j)"));
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program ended while the pager ran";
    EXPECT_EQ(terminal.prompts_shown(), 0);
    terminal.type("q");
    ASSERT_TRUE(terminal.wait_for_prompt());
    EXPECT_TRUE(terminal.screen().find("(q)") == std::string::npos);
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_EQ(terminal.unread_input(), "");
}

// Shells start a pipeline in ways of their own: zsh's programs may join the
// job a moment late, and a fork of any shell may put its pipes in place
// late on a busy machine. Either way a reader that writes at its end, and
// then a pager, are followed to their end.
class ShellWay : public testing::TestWithParam<ReaderCase>
{
};

TEST_P(ShellWay, TheReadersAreFollowedToTheirEnd)
{
    PseudoTerminal terminal({.args = {"5"},
                             .readers = {{"sort", "-n"}, pager_command()},
                             .shell_options = GetParam().command});
    ASSERT_TRUE(pager_shows_listing(terminal));
    terminal.type("j");
    ASSERT_TRUE(terminal.wait_for_screen("(j)"));
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program ended while the pager ran";
    EXPECT_EQ(terminal.prompts_shown(), 0) << shown(terminal.screen());
    terminal.type("q");
    expect_wait_after_every_value_line(terminal);
}

INSTANTIATE_TEST_SUITE_P(Shells, ShellWay,
                         testing::Values(ReaderCase{"as_bash_and_dash", {}},
                                         ReaderCase{"readers_joining_late", {"--late-join=15"}},
                                         ReaderCase{"readers_late_to_take_their_pipes",
                                                    {"--late-plumbing=30"}}),
                         [](const auto& way) { return std::string(way.param.name); });

// zsh and fish run a last `{ less }` in the shell itself, which holds the
// pipes to it meanwhile and may read them with builtins of its own: the
// readers cannot all be followed, and the shell runs on beside the run
// rather than waiting for it, so the run ends without a wait, and the
// pager keeps the keys.
TEST(ReaderNotFollowed, AShellThatRunsAPartItselfKeepsTheTerminal)
{
    PseudoTerminal terminal({.args = {"5"},
                             .readers = {{"sort", "-n"}, pager_command()},
                             .shell_options = {"--holds-pipes"}});
    ASSERT_TRUE(pager_shows_listing(terminal));
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    terminal.type("j");
    ASSERT_TRUE(terminal.wait_for_screen("(j)"));
    EXPECT_EQ(terminal.prompts_shown(), 0) << shown(terminal.screen());
}

// `argv_vettore 100 | cat | (sleep 0.02; less)`, then a shell escape in
// the pager, with a key typed meanwhile: the pager saved the user's own
// settings, not a mode of the wait's, so its escape and its end put those
// back; the wait comes only after it, and gives them back too.
TEST(LatePager, ItsShellEscapeAndItsEndLeaveTheUsersSettings)
{
    PseudoTerminal terminal(
        {.args = {"100"},
         .readers = {
             {"cat"}, [] {
                 std::vector<std::string> late = {"/bin/sh", "-c", "sleep 0.02; exec \"$@\"", "sh"};
                 const std::vector<std::string> pager = pager_command(500);
                 late.insert(late.end(), pager.begin(), pager.end());
                 return late;
             }()}});
    ASSERT_TRUE(pager_shows_listing(terminal));
    terminal.type("!");
    ASSERT_TRUE(holds_within(
        2s, [&] { return terminal.settings_restored(); }, [] { std::this_thread::sleep_for(5ms); }))
        << "the shell escape did not get the user's settings";
    terminal.type("k");
    ASSERT_TRUE(terminal.wait_for_screen("(k)"));
    EXPECT_EQ(terminal.prompts_shown(), 0) << "the prompt came while the pager ran";
    terminal.type("q");
    ASSERT_TRUE(terminal.wait_for_prompt());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// Ctrl-Z stops the whole job; the pager gives the user's settings back as
// it stops, and after fg it has the keys again until q.
TEST(Pager, StopsWithTheJobAndHasTheKeysAgainAfterFg)
{
    PseudoTerminal terminal({.args = {"5"}, .readers = {pager_command()}});
    ASSERT_TRUE(pager_shows_listing(terminal));
    terminal.type("\x1a");
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTSTP));
    EXPECT_TRUE(holds_within(
        2s, [&] { return terminal.settings_restored(); },
        [] { std::this_thread::sleep_for(5ms); }));
    terminal.fg();
    ASSERT_TRUE(terminal.wait_for_key_mode());
    terminal.type("j");
    ASSERT_TRUE(terminal.wait_for_screen("(j)"));
    terminal.type("q");
    ASSERT_TRUE(terminal.wait_for_prompt());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// `argv_vettore 10000 | head -c 1`: the reader leaves the rest unread.
TEST(FollowedReader, ThatLeftSomeUnreadEndsTheRunQuietly)
{
    PseudoTerminal terminal({.args = {"10000"}, .readers = {{"head", "-c", "1"}}});
    EXPECT_TRUE(exited_with(terminal.next_status(), 0));
    EXPECT_EQ(terminal.prompts_shown(), 0);
    EXPECT_TRUE(terminal.settings_restored());
}

// `(argv_vettore 5; echo x) | sort`: sort ends only after the shell that
// runs the program does, so the program cannot wait for it; it waits for
// the pipe to be read, and ends after the key.
TEST(ReaderNotFollowed, WhileAnotherProcessWritesIntoThePipeTooTheRunEnds)
{
    PseudoTerminal terminal({.args = {"5"},
                             .wrapper = {"/bin/sh", "-c", "\"$0\" \"$@\"; echo x"},
                             .readers = {{"sort"}}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 0)) << "the shell around the program";
    EXPECT_TRUE(terminal.wait_for_screen("\r\nx\r\n")) << shown(terminal.screen());
    EXPECT_TRUE(terminal.settings_restored());
}

// The program and its reader run as another user from a root shell, as
// `sudo -u` runs them: the pipe is root's, and the program cannot open
// another read end of it to see what its reader left. What it cannot see
// is not taken as read: a reader that took 10 of the 42 bytes ends the
// run quietly, as everywhere else.
TEST(ReaderAsAnotherUser, ThatLeftSomeUnreadEndsTheRunQuietly)
{
    if (geteuid() != 0 || emulated()) {
        GTEST_SKIP() << "needs root to run as nobody, and the machine's own setpriv";
    }
    const std::vector<std::string> as_nobody = {"/usr/bin/setpriv", "--reuid=nobody",
                                                "--regid=nogroup", "--clear-groups"};
    std::vector<std::string> reader = as_nobody;
    reader.insert(reader.end(), {"/bin/sh", "-c", "head -c 10 >/dev/null; sleep 0.2"});
    PseudoTerminal terminal({.args = {"5"}, .wrapper = as_nobody, .readers = {reader}});
    EXPECT_TRUE(exited_with(terminal.next_status(), 0));
    EXPECT_EQ(terminal.prompts_shown(), 0) << shown(terminal.screen());
    EXPECT_TRUE(terminal.settings_restored());
}

// `argv_vettore 5 1<>fifo`: the program is a reader of its own output,
// which no one else may ever read.
TEST(ReaderNotFollowed, AFifoOpenForReadingAndWritingIsNoReasonToWait)
{
    const std::filesystem::path fifo =
        std::filesystem::temp_directory_path() / ("argv_vettore_fifo_" + std::to_string(getpid()));
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    {
        PseudoTerminal terminal(
            {.args = {"5"},
             .wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 1<>'" + fifo.string() + "'"}});
        EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
        EXPECT_TRUE(terminal.settings_restored());
    }
    std::filesystem::remove(fifo);
}

// The pipe is watched until its reader has taken the listing; where poll
// fails, that is a write error, reported before the wait, not a loop.
TEST(ReaderNotFollowed, APollThatFailsWhileThePipeIsWatchedIsAWriteError)
{
    if (emulated()) {
        GTEST_SKIP() << "a library preloaded through job_shell would reach the emulator too";
    }
    PseudoTerminal terminal({.args = {"5"},
                             .output = TerminalLaunch::Output::pipe_unread,
                             .environment = preloading(POLL_FAILS_PATH)});
    ASSERT_TRUE(terminal.wait_for_prompt());
    EXPECT_NE(terminal.screen().find(with_newline(write_error, "\r\n") + paste_marks_on + prompt),
              std::string::npos)
        << shown(terminal.screen());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 0));
    EXPECT_TRUE(terminal.settings_restored());
}

// The test itself reads the pipe, as a process outside the job, and one
// that waits for the program to end: it is not followed, and the listing
// comes through it before the prompt.
TEST(ReaderNotFollowed, TheListingComesThroughItBeforeThePrompt)
{
    PseudoTerminal terminal(
        {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee, .reader_delay = 300ms});
    EXPECT_TRUE(exited_with(terminal.answer_prompt("q"), 1));
    expect_answered_listing(terminal.screen(), 5);
    EXPECT_EQ(listed_values(terminal.piped_output(), 5).size(), 5U);
    EXPECT_TRUE(terminal.settings_restored());
}

// A reader that cannot be followed may be a pager that holds the keys (one
// of another user's, `| sudo less`): a terminal that is not gathering lines
// is left to it, with no prompt and no wait.
TEST(ReaderNotFollowed, AKeyModeIsLeftToItWithoutAWait)
{
    PseudoTerminal terminal({.args = {"5"},
                             .output = TerminalLaunch::Output::pipe_through_tee,
                             .user_mode = pager_mode_of});
    const termios pager_mode = terminal.initial_settings();
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), pager_mode));
    EXPECT_EQ(listed_values(terminal.piped_output(), 5).size(), 5U);
}

// `argv_vettore 5 | head -7`: the reader takes all seven lines and exits,
// whenever it starts; that is no reader that left with some unread.
TEST(ReaderNotFollowed, ThatTookEverythingAndLeftIsFollowedByTheWait)
{
    for (const auto delay : {0ms, 5ms, 20ms, 50ms, 0ms, 5ms, 20ms, 50ms}) {
        SCOPED_TRACE(std::to_string(delay.count()) + " ms before the reader starts");
        PseudoTerminal terminal({.args = {"5"},
                                 .output = TerminalLaunch::Output::pipe_through_head,
                                 .reader_delay = delay,
                                 .head_lines = 7});
        EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
        EXPECT_TRUE(terminal.settings_restored());
    }
}

TEST(ReaderNotFollowed, ThatLeavesBeforeTakingTheListingEndsTheRunQuietly)
{
    PseudoTerminal terminal({.args = {"5"}, .output = TerminalLaunch::Output::pipe_unread});
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program did not wait for its reader";
    terminal.close_pipe();
    EXPECT_TRUE(exited_with(terminal.next_status(), 0));
    EXPECT_EQ(terminal.screen(), "");
    EXPECT_TRUE(terminal.settings_restored());
}

} // namespace
