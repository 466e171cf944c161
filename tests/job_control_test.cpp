// SPDX-License-Identifier: MIT
// The key-press wait under job control, as a shell's user meets it: Ctrl-Z
// gives the shell the terminal back as the user had it, fg takes the key
// mode again, a stopped or background wait ends when it is killed, and a
// background run stops before it touches the terminal. job_shell, like
// dash, never repairs the terminal after a job.
#include "listing.h"
#include "terminal.h"

#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>

namespace {

// What bash's `kill %1` does to a stopped job: SIGTERM, then SIGCONT, so
// that the job meets the signal at all.
void kill_job(pid_t pid)
{
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
}

void stop_the_wait_with_ctrl_z(Terminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    terminal.type("\x1a");
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTSTP));
}

TEST(CtrlZ, GivesTheTerminalBackAndFgTakesTheKeyModeAgain)
{
    Terminal terminal({.args = {"2"}});
    ASSERT_NO_FATAL_FAILURE(stop_the_wait_with_ctrl_z(terminal));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));

    terminal.fg();
    ASSERT_TRUE(terminal.wait_for_screen(prompt, 2)) << "no prompt again after fg";
    ASSERT_TRUE(terminal.wait_for_key_mode());
    EXPECT_FALSE(terminal.next_status(200ms)) << "the wait ended without a key";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find('x'), std::string::npos) << "the key was echoed";
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    EXPECT_EQ(terminal.unread_input(), "");
}

TEST(CtrlZ, AStoppedWaitEndsWhenItIsKilled)
{
    Terminal terminal({.args = {"2"}});
    ASSERT_NO_FATAL_FAILURE(stop_the_wait_with_ctrl_z(terminal));
    kill_job(terminal.pid());
    EXPECT_TRUE(ended_by(terminal.next_status(), SIGTERM));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(CtrlZ, BgLeavesTheTerminalAloneUntilFg)
{
    Terminal terminal({.args = {"2"}});
    ASSERT_NO_FATAL_FAILURE(stop_the_wait_with_ctrl_z(terminal));
    terminal.bg();
    EXPECT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    terminal.fg();
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
}

// kill -STOP cannot be caught: the terminal stays in the key mode while the
// program is stopped, and after fg the program must find it still its own.
TEST(SigStop, AfterContinueTheKeyModeIsTakenAgainAndGivenBackWhole)
{
    Terminal terminal({.args = {"2"}});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    kill(terminal.pid(), SIGSTOP);
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGSTOP));
    terminal.fg();
    ASSERT_TRUE(terminal.wait_for_screen(prompt, 2));
    EXPECT_EQ(terminal.screen().find(prompt + prompt), std::string::npos)
        << "the prompt again, on the same line after the first";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Background, ARunStopsForTerminalInputAndWaitsAfterFg)
{
    Terminal terminal({.args = {"2"}, .background = true});
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    terminal.fg();
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    expect_answered_listing(terminal.screen(), 2, colours);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

// `timeout 2 argv_vettore 2` in a script, `kill %1` on a background job.
TEST(Background, AStoppedBackgroundRunEndsWhenItIsKilled)
{
    Terminal terminal({.args = {"2"}, .background = true});
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    kill_job(terminal.pid());
    EXPECT_TRUE(ended_by(terminal.next_status(), SIGTERM));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

TEST(Background, WithTerminalInputIgnoredThereIsNoWait)
{
    Terminal terminal({.args = {"2"}, .background = true, .ignored_signals = {SIGTTIN}});
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

// `setsid argv_vettore 2`: the terminal is standard input, but another
// session's, whose Ctrl-C would never reach the program.
TEST(OtherSession, ATerminalThatIsNotTheControllingOneIsLeftAlone)
{
    Terminal terminal({.args = {"2"}, .wrapper = {"/usr/bin/setsid", "-w"}});
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

} // namespace
