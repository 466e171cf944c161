// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The key-press wait under job control, as a shell's user meets it: Ctrl-Z
// gives the shell the terminal back as the user had it, fg takes the key
// mode again, a stopped or background wait ends when it is killed, and a
// background run stops before it touches the terminal. job_shell, like
// dash, never repairs the terminal after a job.
#include "listing.h"
#include "process.h"
#include "pseudo_terminal.h"

#include <csignal>
#include <gtest/gtest.h>
#include <initializer_list>
#include <ostream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// What bash's `kill %1` does to a stopped job: SIGTERM, then SIGCONT, so
// that the job meets the signal at all.
void kill_job(pid_t pid)
{
    kill(-pid, SIGTERM);
    kill(-pid, SIGCONT);
}

// The shell's own lines come after the stop, on a line of their own.
void stop_the_wait_with_ctrl_z(PseudoTerminal& terminal)
{
    ASSERT_TRUE(terminal.wait_for_prompt());
    terminal.type("\x1a");
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTSTP));
    EXPECT_TRUE(shell_line_follows_prompt(terminal.screen(), "[1]+  Stopped\r\n"));
}

// Ctrl-Z, and the stops that the system sends a background reader or
// writer of the terminal, sent by another process during the wait: each
// gives the terminal back before the process stops, and after fg the
// wait takes it again, shows the prompt again, and waits for a key.
struct StopCase
{
    const char* name;
    int number;
    // Typed at the terminal rather than sent with kill.
    std::string key;

    friend void PrintTo(const StopCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class StopDuringTheWait : public testing::TestWithParam<StopCase>
{
};

TEST_P(StopDuringTheWait, GivesTheTerminalBackAndFgTakesTheKeyModeAgain)
{
    const StopCase& stop = GetParam();
    PseudoTerminal terminal({.args = {"2"}});
    if (stop.key.empty()) {
        ASSERT_TRUE(terminal.wait_for_prompt());
        kill(terminal.pid(), stop.number);
        ASSERT_TRUE(stopped_by(terminal.next_status(), stop.number));
    } else {
        ASSERT_NO_FATAL_FAILURE(stop_the_wait_with_ctrl_z(terminal));
    }
    EXPECT_TRUE(terminal.settings_restored());

    terminal.fg();
    ASSERT_TRUE(terminal.wait_for_prompt(2)) << "no prompt again after fg";
    EXPECT_FALSE(terminal.next_status(200ms)) << "the wait ended without a key";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find('x'), std::string::npos) << "the key was echoed";
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_EQ(terminal.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Stops, StopDuringTheWait,
                         testing::Values(StopCase{"ctrl_z", SIGTSTP, "\x1a"},
                                         StopCase{"sigttin_from_outside", SIGTTIN, ""},
                                         StopCase{"sigttou_from_outside", SIGTTOU, ""}),
                         [](const auto& stop) { return std::string(stop.param.name); });

TEST(CtrlZ, AStoppedWaitEndsWhenItIsKilled)
{
    PseudoTerminal terminal({.args = {"2"}});
    ASSERT_NO_FATAL_FAILURE(stop_the_wait_with_ctrl_z(terminal));
    kill_job(terminal.pid());
    EXPECT_TRUE(ended_by(terminal.next_status(), SIGTERM));
    EXPECT_TRUE(terminal.settings_restored());
}

TEST(CtrlZ, BgLeavesTheTerminalAloneUntilFg)
{
    PseudoTerminal terminal({.args = {"2"}});
    ASSERT_NO_FATAL_FAILURE(stop_the_wait_with_ctrl_z(terminal));
    terminal.bg();
    EXPECT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    EXPECT_TRUE(terminal.settings_restored());
    terminal.fg();
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
}

// Ctrl-Z while the terminal is still taking the key mode, which TCSAFLUSH
// makes wait for the output to drain, as on a slow line: the stop comes
// once the mode is known to be set, and gives it back.
TEST(CtrlZ, WhileTheKeyModeIsBeingSetStillGivesTheTerminalBack)
{
    if (emulated()) {
        GTEST_SKIP() << "a library preloaded through job_shell would reach the emulator too";
    }
    PseudoTerminal terminal(
        {.args = {"2"}, .environment = slow_tcsetattr({"SLOW_TCSETATTR_MS=1000"})});
    ASSERT_TRUE(terminal.wait_for_screen("\r\n\r\n"));
    std::this_thread::sleep_for(300ms);
    terminal.type("\x1a");
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTSTP));
    EXPECT_TRUE(terminal.settings_restored());
    terminal.fg();
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// kill -STOP cannot be caught: the terminal stays in the key mode while the
// program is stopped, and after fg the program must find it still its own.
// The prompt shows again from the start of its line, or on a new one where
// the window is too narrow for it: a carriage return would reach only its
// last row and leave the rest of the first prompt behind.
TEST(SigStop, AfterContinueTheKeyModeIsTakenAgainAndGivenBackWhole)
{
    for (const unsigned short columns : std::initializer_list<unsigned short>{80, 38, 20}) {
        SCOPED_TRACE(std::to_string(columns) + " columns");
        PseudoTerminal terminal({.args = {"2"}, .columns = columns});
        ASSERT_TRUE(terminal.wait_for_prompt());
        kill(terminal.pid(), SIGSTOP);
        ASSERT_TRUE(stopped_by(terminal.next_status(), SIGSTOP));
        // The key mode, left on the terminal meanwhile, reads a byte at a
        // time: dash, which repairs nothing, reads its next line in it,
        // where a read that gave no byte would be the end of its input.
        EXPECT_EQ(terminal.settings().c_cc[VMIN], 1);
        terminal.fg();
        ASSERT_TRUE(terminal.wait_for_screen(prompt, 2));
        const std::string again = columns >= prompt.size() ? "\r" : "\r\n";
        EXPECT_NE(
            terminal.screen().find(prompt + paste_marks_off + paste_marks_on + again + prompt),
            std::string::npos)
            << shown(terminal.screen());
        terminal.type("x");
        EXPECT_TRUE(exited_with(terminal.next_status(), 1));
        EXPECT_TRUE(terminal.settings_restored());
    }
}

// bash, unlike dash, sets the terminal back to its own settings when a job
// stops, even by SIGSTOP: after fg the terminal is the user's again, and
// the wait takes it as at the start.
TEST(SigStop, AShellThatRepairsTheTerminalMeanwhileGetsThePromptAgain)
{
    PseudoTerminal terminal({.args = {"2"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    kill(terminal.pid(), SIGSTOP);
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGSTOP));
    terminal.set_settings(terminal.initial_settings());
    terminal.fg();
    ASSERT_TRUE(terminal.wait_for_prompt(2)) << "no wait after fg";
    EXPECT_FALSE(terminal.next_status(300ms)) << "the wait ended without a key";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// A key, then Ctrl-Z, before the wait has ended: the key still counts, and
// fg ends the run without asking again; so it does where both come in one
// write (tmux's send-keys x C-z), and the terminal would drop the key as
// it sends the signal.
TEST(CtrlZ, RightAfterTheKeyStillEndsTheRunAfterFg)
{
    for (const auto apart : {20ms, 0ms}) {
        SCOPED_TRACE(std::to_string(apart.count()) + " ms apart");
        PseudoTerminal terminal({.args = {"2"}});
        ASSERT_TRUE(terminal.wait_for_prompt());
        if (apart.count() > 0) {
            terminal.type("x");
            std::this_thread::sleep_for(apart);
            terminal.type("\x1a");
        } else {
            terminal.type("x\x1a");
        }
        ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTSTP));
        EXPECT_TRUE(terminal.settings_restored());
        terminal.fg();
        EXPECT_TRUE(exited_with(terminal.next_status(), 1)) << shown(terminal.screen());
        EXPECT_EQ(terminal.prompts_shown(), 1);
        EXPECT_TRUE(terminal.settings_restored());
        EXPECT_EQ(terminal.unread_input(), "");
    }
}

// A shell without job control (posh), `exec argv_vettore` or a program
// started by `script` or `screen`: the process group is orphaned, and the
// system discards the stop of Ctrl-Z. The wait goes on, with its one prompt.
TEST(NoJobControl, CtrlZStopsNothingAndThePromptStaysOne)
{
    PseudoTerminal terminal({.args = {"2"}, .job_control = false});
    ASSERT_TRUE(terminal.wait_for_prompt());
    terminal.type("\x1a");
    EXPECT_FALSE(terminal.next_status(300ms)) << "the wait ended, or the program stopped";
    EXPECT_EQ(terminal.prompts_shown(), 1) << shown(terminal.screen());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

TEST(Background, ARunStopsForTerminalInputAndWaitsAfterFg)
{
    PseudoTerminal terminal({.args = {"2"}, .background = true});
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(terminal.settings_restored());
    terminal.fg();
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    expect_answered_listing(terminal.screen(), 2, colours);
    EXPECT_TRUE(terminal.settings_restored());
}

// `timeout 2 argv_vettore 2` in a script, `kill %1` on a background job.
TEST(Background, AStoppedBackgroundRunEndsWhenItIsKilled)
{
    PseudoTerminal terminal({.args = {"2"}, .background = true});
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    kill_job(terminal.pid());
    EXPECT_TRUE(ended_by(terminal.next_status(), SIGTERM));
    EXPECT_TRUE(terminal.settings_restored());
}

// yash starts its jobs with SIGTTIN and SIGTTOU ignored, so that the
// system would neither stop a background reader nor keep it from setting
// the terminal: the wait stops all the same until the job is brought to the
// front, and sets no mode before.
TEST(Background, WithTerminalInputIgnoredTheWaitStillStopsUntilFg)
{
    PseudoTerminal terminal(
        {.args = {"2"}, .background = true, .ignored_signals = {SIGTTIN, SIGTTOU}});
    ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTTIN));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(terminal.settings_restored());
    terminal.fg();
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// As the first process of a PID namespace (`unshare --pid --fork`, a
// container's), whose ending signals the system drops once the terminal is
// given back and the signal let in: Ctrl-C ends the run all the same, with
// the status that a shell gives a run that SIGINT ended.
TEST(NamespaceInit, CtrlCEndsTheRunAllTheSame)
{
    const std::vector<std::string> unshare = {"/usr/bin/unshare", "--pid", "--fork",
                                              "--mount-proc"};
    if (geteuid() != 0 || emulated() || access(unshare[0].c_str(), X_OK) != 0) {
        GTEST_SKIP() << "needs root and the machine's own unshare";
    }
    // A container may refuse its processes a PID namespace of their own.
    std::vector<std::string> probe = unshare;
    probe.emplace_back("/bin/true");
    if (!exited_with(wait_for(spawn({.argv = probe})), 0)) {
        GTEST_SKIP() << "this machine gives no PID namespace";
    }
    PseudoTerminal terminal({.args = {"2"}, .wrapper = unshare});
    ASSERT_TRUE(terminal.wait_for_prompt());
    terminal.type("\x03");
    EXPECT_TRUE(exited_with(terminal.next_status(), 128 + SIGINT));
    EXPECT_EQ(terminal.prompts_shown(), 1) << shown(terminal.screen());
    EXPECT_TRUE(terminal.settings_restored());
}

// `setsid argv_vettore 2`: the terminal is standard input, but another
// session's, whose Ctrl-C would never reach the program.
TEST(OtherSession, ATerminalThatIsNotTheControllingOneIsLeftAlone)
{
    PseudoTerminal terminal({.args = {"2"}, .wrapper = {"/usr/bin/setsid", "-w"}});
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(terminal.settings_restored());
}

} // namespace
