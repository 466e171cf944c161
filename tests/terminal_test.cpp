// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The key-press wait on a terminal: whatever mode the user left it in, one
// key ends it however many bytes it sends and however slowly they come, a
// paste is taken whole, keys typed before the prompt do not count, every
// signal that ends the program gives the terminal back first and leaves
// the shell a fresh line, and output redirected elsewhere leaves the prompt
// on the terminal.
#include "listing.h"
#include "process.h"
#include "pseudo_terminal.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace {

struct KeyCase
{
    const char* name;
    // A key's bytes, in pieces as they arrive: over a slow link the rest
    // of an escape sequence may come a little after its first byte.
    std::vector<std::string> pieces;
    std::chrono::milliseconds apart = 30ms;

    friend void PrintTo(const KeyCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class OneKey : public testing::TestWithParam<KeyCase>
{
};

TEST_P(OneKey, EndsTheWaitWholeAndLeavesTheTerminalAsItWas)
{
    PseudoTerminal terminal({.args = {"3"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0U);
    EXPECT_NE(terminal.settings().c_lflag & ISIG, 0U);
    EXPECT_EQ(terminal.settings().c_iflag & IXON, 0U) << "Ctrl-S would stop the output";
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program did not wait for the key";

    for (const std::string& piece : GetParam().pieces) {
        terminal.type(piece);
        std::this_thread::sleep_for(GetParam().apart);
    }
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    expect_answered_listing(terminal.screen(), 3, colours);
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_EQ(terminal.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKey,
    testing::Values(KeyCase{"letter", {"x"}}, KeyCase{"enter", {"\r"}}, KeyCase{"escape", {"\033"}},
                    KeyCase{"arrow_up", {"\033[A"}}, KeyCase{"arrow_up_slow_link", {"\033", "[A"}},
                    KeyCase{
                        "ctrl_up_in_five_pieces_80_ms_apart", {"\033", "[", "1", ";5", "A"}, 80ms},
                    KeyCase{"f1", {"\033OP"}}, KeyCase{"f5", {"\033[15~"}},
                    KeyCase{"e_grave", {"\xc3\xa8"}}, KeyCase{"ctrl_s", {"\x13"}},
                    KeyCase{"ctrl_q", {"\x11"}},
                    KeyCase{"paste", {std::string(2000, 'a'), std::string(2000, 'b')}},
                    // They begin as a terminal's reports do, but never end.
                    KeyCase{"alt_close_bracket", {"\033]"}}, KeyCase{"alt_shift_p", {"\033P"}}),
    [](const auto& key) { return std::string(key.param.name); });

// What a terminal sends of its own accord is no key, however it comes:
// vim's :terminal answers the colours that the program sets with a report
// of each, and terminals report their attributes. The wait goes on until a
// key comes, which then ends it at once.
class TerminalReport : public testing::TestWithParam<KeyCase>
{
};

TEST_P(TerminalReport, IsNoKey)
{
    PseudoTerminal terminal({.args = {"3"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    for (const std::string& piece : GetParam().pieces) {
        terminal.type(piece);
        std::this_thread::sleep_for(GetParam().apart);
    }
    EXPECT_FALSE(terminal.next_status(300ms)) << "a report ended the wait";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_EQ(terminal.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Reports, TerminalReport,
    testing::Values(KeyCase{"vims_colour_reports",
                            {"\033]10;rgb:0000/0000/0000\a\033]11;rgb:ffff/ffff/ffff\a"}},
                    KeyCase{"a_colour_report_in_pieces",
                            {"\033]11;rgb:ff", "ff/ffff/ff", "ff\033", "\\"}},
                    KeyCase{"a_control_string_ended_by_st", {"\033P1$r0m\033\\"}},
                    KeyCase{"primary_device_attributes", {"\033[?62;22c"}},
                    KeyCase{"secondary_device_attributes", {"\033[>41;380;0c"}}),
    [](const auto& report) { return std::string(report.param.name); });

// Where the wait cannot wait for input at all (ppoll refused, as by a
// seccomp filter), it ends at once, as a read error ends it, rather than
// asking again and again.
TEST(FailingWait, EndsTheWaitAtOnce)
{
    if (emulated()) {
        GTEST_SKIP() << "a library preloaded through job_shell would reach the emulator too";
    }
    PseudoTerminal terminal({.args = {"3"}, .environment = preloading(PPOLL_FAILS_PATH)});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    EXPECT_TRUE(exited_with(terminal.next_status(2s), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// Whatever mode the user's terminal was left in (`stty cbreak`, by a
// program that ended without restoring it, or raw), the wait is the last
// act of the run, and the terminal is given back exactly as found.
struct ModeCase
{
    const char* name;
    termios (*mode)(const termios&);

    friend void PrintTo(const ModeCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class UsersMode : public testing::TestWithParam<ModeCase>
{
};

TEST_P(UsersMode, IsWaitedInAndGivenBackAsItWas)
{
    PseudoTerminal terminal({.args = {"2"}, .user_mode = GetParam().mode});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program did not wait for the key";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_EQ(terminal.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Modes, UsersMode,
                         testing::Values(ModeCase{"cbreak",
                                                  [](const termios& found) {
                                                      termios mode = found;
                                                      mode.c_lflag &=
                                                          ~static_cast<tcflag_t>(ICANON);
                                                      return mode;
                                                  }},
                                         ModeCase{"icanon_off_min_0_time_0",
                                                  [](const termios& found) {
                                                      termios mode = found;
                                                      mode.c_lflag &=
                                                          ~static_cast<tcflag_t>(ICANON);
                                                      mode.c_cc[VMIN] = 0;
                                                      mode.c_cc[VTIME] = 0;
                                                      return mode;
                                                  }},
                                         ModeCase{"pager_like", pager_mode_of},
                                         ModeCase{"raw",
                                                  [](const termios& found) {
                                                      termios mode = found;
                                                      cfmakeraw(&mode);
                                                      return mode;
                                                  }}),
                         [](const auto& mode) { return std::string(mode.param.name); });

// A paste, which the terminal marks at both ends once asked to, is taken
// whole however long it is and however long it pauses, so that none of its
// lines reaches the shell to run there; the terminal is asked to mark
// pastes only while the wait holds it.
TEST(Paste, IsTakenWholeUpToItsEndMark)
{
    PseudoTerminal terminal({.args = {"1"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    EXPECT_NE(terminal.screen().find(paste_marks_on + prompt), std::string::npos)
        << shown(terminal.screen());
    const std::string lines(64 * 1024, 'p');
    terminal.type("\033[200~" + lines);
    std::this_thread::sleep_for(700ms);
    EXPECT_FALSE(terminal.next_status(0ms)) << "the wait ended within the paste";
    for (int part = 0; part < 16; ++part) {
        terminal.type(lines);
    }
    terminal.type("touch pasted\r\033[201~");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.screen().ends_with(paste_marks_off)) << shown(terminal.screen());
    EXPECT_EQ(terminal.unread_input(), "");
    EXPECT_TRUE(terminal.settings_restored());
}

// `argv_vettore 2 0>/dev/tty`: the terminal, but open for writing only.
TEST(WriteOnlyInput, AKeyStillEndsTheWait)
{
    PseudoTerminal terminal(
        {.args = {"2"}, .wrapper = {"/bin/sh", "-c", "exec \"$0\" \"$@\" 0>/dev/tty"}});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_EQ(terminal.unread_input(), "");
}

// An arrow held down repeats for as long as it is held; the wait ends with
// the first of it, not when it is let go.
TEST(HeldKey, EndsTheWaitWhileItRepeats)
{
    PseudoTerminal terminal({.args = {"1"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    std::optional<WaitStatus> status;
    for (int repeat = 0; repeat < 60 && !status; ++repeat) {
        terminal.type("\033[B");
        status = terminal.next_status(30ms);
    }
    EXPECT_TRUE(exited_with(status, 1)) << "the wait went on while the key was held";
    EXPECT_TRUE(terminal.settings_restored());
}

TEST(TypeAhead, KeysTypedBeforeThePromptDoNotEndTheWait)
{
    // A listing longer than the terminal buffers: the program is still
    // writing it, well before its wait, when these keys arrive.
    PseudoTerminal terminal({.args = {"20000"}});
    terminal.type("abc\r");
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    EXPECT_FALSE(terminal.next_status(300ms)) << "a key typed before the prompt ended the wait";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.unread_input(), "");
}

// A terminal that says it is dumb, or does not say what it is.
TEST(DumbTerminal, GetsNoEscapeSequenceAndStillWaits)
{
    for (const char* term : {"TERM=dumb", "TERM=", "TERM"}) {
        SCOPED_TRACE(term);
        // "TERM" alone, which putenv takes as taking TERM away.
        PseudoTerminal terminal({.args = {"2"}, .environment = {term}});
        EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
        EXPECT_EQ(terminal.screen().find('\033'), std::string::npos) << shown(terminal.screen());
        expect_answered_listing(terminal.screen(), 2, "", false);
    }
}

TEST(WrongArguments, AreReportedBeforeTheWaitWithStatus0)
{
    PseudoTerminal terminal({});
    EXPECT_TRUE(exited_with(terminal.answer_prompt(" "), 0));
    EXPECT_EQ(terminal.screen(),
              colours + "numero di parametri non corretto\r\n" + answered_prompt());
}

// `stty -ixon` from another window: the mode is left as that program set
// it, and a key that no program reads still ends the wait.
TEST(OtherPrograms, AModeSetByAnotherProgramDuringTheWaitIsLeftAsItIs)
{
    PseudoTerminal terminal({.args = {"1"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    termios theirs = terminal.settings();
    theirs.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    theirs.c_cc[VTIME] = 2;
    terminal.set_settings(theirs);
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(same_settings(terminal.settings(), theirs)) << "the other mode was overwritten";
}

// A signal during the wait, sent or typed: it gives the terminal back,
// then ends or stops the program by that very signal, and what the shell
// writes next stands on the row right after the prompt's. A shell writes
// its own after a job that a signal ended or stopped: bash and zsh start a
// new line of their own first, dash and the rest do not, and qemu-user
// writes "uncaught target signal" first, on a row of its own.
struct SignalCase
{
    std::string name;
    int number;
    // Typed at the terminal rather than sent with kill.
    std::string key{};
    bool stops = false;
    std::string shell_writes = "Terminated\r\n";

    friend void PrintTo(const SignalCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

std::vector<SignalCase> signals_during_the_wait()
{
    std::vector<SignalCase> cases = {
        {"ctrl_c", SIGINT, "\x03"},
        {"ctrl_backslash", SIGQUIT, "\x1c"},
        {"sighup", SIGHUP},
        {"sigterm", SIGTERM},
        {"sigusr1", SIGUSR1},
        {"sigusr2", SIGUSR2},
        {"sigalrm", SIGALRM},
        {"sigpipe", SIGPIPE},
        {"sigxcpu", SIGXCPU},
        {"sigxfsz", SIGXFSZ},
        {"sigvtalrm", SIGVTALRM},
        {"sigprof", SIGPROF},
        {"sigpoll", SIGPOLL},
        {"sigpwr", SIGPWR},
        {"sigsys", SIGSYS},
        {"sigabrt", SIGABRT},
        {"sigsegv", SIGSEGV},
        {"sigbus", SIGBUS},
        {"sigfpe", SIGFPE},
        {"sigill", SIGILL},
        {"sigtrap", SIGTRAP},
        {"sigstkflt", SIGSTKFLT},
        {"sigrtmin", SIGRTMIN},
        {"sigrtmax", SIGRTMAX},
        {"ctrl_c_then_bash", SIGINT, "\x03", false, "\r\n$ "},
        {"sigterm_then_dash", SIGTERM, "", false, "Terminated\r\n$ "},
        {"ctrl_z_then_bash", SIGTSTP, "\x1a", true, "\r\n[1]+  Stopped\r\n$ "},
        {"ctrl_z_then_dash", SIGTSTP, "\x1a", true, "[1] + Stopped\r\n$ "},
    };
    return cases;
}

class SignalDuringTheWait : public testing::TestWithParam<SignalCase>
{
};

TEST_P(SignalDuringTheWait, GivesTheTerminalBackThenActsAndTheShellsLineFollows)
{
    const SignalCase& signal = GetParam();
    if (emulated() && signal.number == SIGRTMAX) {
        GTEST_SKIP() << "qemu-user has no host signal to carry its guest's SIGRTMAX";
    }
    PseudoTerminal terminal({.args = {"3"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    if (signal.key.empty()) {
        kill(terminal.pid(), signal.number);
    } else {
        terminal.type(signal.key);
    }
    const std::optional<WaitStatus> status = terminal.next_status();
    EXPECT_TRUE(signal.stops ? stopped_by(status, signal.number) : ended_by(status, signal.number));
    EXPECT_TRUE(terminal.settings_restored());
    EXPECT_TRUE(shell_line_follows_prompt(terminal.screen(), signal.shell_writes));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWait, testing::ValuesIn(signals_during_the_wait()),
                         [](const auto& signal) { return signal.param.name; });

TEST(IgnoredSignals, StayIgnoredDuringTheWait)
{
    PseudoTerminal terminal({.args = {"1"}, .ignored_signals = {SIGHUP, SIGINT, SIGUSR1}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    kill(terminal.pid(), SIGHUP);
    kill(terminal.pid(), SIGUSR1);
    terminal.type("\x03");
    EXPECT_FALSE(terminal.next_status(300ms)) << "an ignored signal ended the wait";
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
}

TEST(RedirectedOutput, AFileGetsTheListingAndThePromptShowsOnTheTerminal)
{
    PseudoTerminal terminal({.args = {"2"}, .output = TerminalLaunch::Output::file});
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    EXPECT_EQ(terminal.screen(), answered_prompt());
    EXPECT_EQ(listed_values(terminal.piped_output(), 2).size(), 2U);
}

} // namespace
