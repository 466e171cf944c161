// SPDX-License-Identifier: MIT
// The key-press wait on a terminal: one key ends it however many bytes it
// sends, keys typed before the prompt do not count, every signal that ends
// the program gives the terminal back first and leaves the cursor on a new
// line, a pipeline's reader gets the listing before the prompt shows, and a
// pager's keys stay the pager's, whenever it takes the terminal.
#include "listing.h"
#include "process.h"
#include "pseudo_terminal.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <sys/wait.h>
#include <vector>

namespace {

struct KeyCase
{
    const char* name;
    // A key's bytes, in pieces as they arrive: over a slow link the rest
    // of an escape sequence may come a little after its first byte.
    std::vector<std::string> pieces;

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
        std::this_thread::sleep_for(30ms);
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
                    KeyCase{"f1", {"\033OP"}}, KeyCase{"f5", {"\033[15~"}},
                    KeyCase{"e_grave", {"\xc3\xa8"}}, KeyCase{"ctrl_s", {"\x13"}},
                    KeyCase{"ctrl_q", {"\x11"}},
                    KeyCase{"paste", {std::string(2000, 'a'), std::string(2000, 'b')}}),
    [](const auto& key) { return std::string(key.param.name); });

// An arrow held down repeats for as long as it is held; the wait ends with
// the first of it, not when it is let go.
TEST(HeldKey, EndsTheWaitWhileItRepeats)
{
    PseudoTerminal terminal({.args = {"1"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    std::optional<int> status;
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
        expect_answered_listing(terminal.screen(), 2);
    }
}

TEST(WrongArguments, AreReportedBeforeTheWaitWithStatus0)
{
    PseudoTerminal terminal({});
    EXPECT_TRUE(exited_with(terminal.answer_prompt(" "), 0));
    EXPECT_EQ(terminal.screen(),
              colours + "numero di parametri non corretto\r\n" + prompt + "\r\n");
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

// A pager that takes the terminal while the wait holds it, as less does
// when it starts late in `argv_vettore 100 | cat | (sleep 0.02; less)`: it
// saves the wait's mode, sets its own, reads its keys, and on leaving puts
// back what it saved, or the user's own settings.
class LatePager
{
  public:
    explicit LatePager(PseudoTerminal& terminal) : terminal_{terminal}, saved_{terminal.settings()}
    {
        terminal_.set_settings(pager_mode_of(saved_));
    }

    // Every key typed reaches the pager, and none the program.
    void expect_its_keys(const std::string& keys)
    {
        terminal_.type(keys);
        EXPECT_EQ(terminal_.read_keys(300ms), keys) << "the wait took keys meant for the pager";
    }

    void quit_putting_back_what_it_saved()
    {
        terminal_.set_settings(saved_);
    }

    // Once continued after a stop in which it put back what it saved: its
    // own mode again, with what it saved at its start kept.
    void take_the_terminal_again()
    {
        terminal_.set_settings(pager_mode_of(saved_));
    }

  private:
    PseudoTerminal& terminal_;
    termios saved_;
};

TEST(LatePager, KeepsItsKeysAndTheWaitGoesOnOnceItGivesTheModeBack)
{
    PseudoTerminal terminal({.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee});
    ASSERT_TRUE(terminal.wait_for_prompt());
    LatePager pager{terminal};
    pager.expect_its_keys("jjjjj");
    EXPECT_FALSE(terminal.next_status(300ms)) << "the wait ended while the pager held the keys";
    pager.quit_putting_back_what_it_saved();
    ASSERT_TRUE(terminal.wait_for_prompt(2)) << "no prompt again once the pager had left";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

TEST(LatePager, LeavingTheUsersSettingsEndsTheWaitAndTheyStay)
{
    PseudoTerminal terminal({.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee});
    ASSERT_TRUE(terminal.wait_for_prompt());
    LatePager pager{terminal};
    pager.expect_its_keys("jq");
    terminal.set_settings(terminal.initial_settings());
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// The pager starts in the instant after the wait has set its mode, before
// it could know that the mode is set: a slow TCSAFLUSH stands in for that
// instant.
TEST(LatePager, StartingAsTheModeIsSetDoesNotMakeItsModeTheWaits)
{
    if (emulated()) {
        GTEST_SKIP() << "a library preloaded through job_shell would reach the emulator too";
    }
    PseudoTerminal terminal(
        {.args = {"5"},
         .output = TerminalLaunch::Output::pipe_through_tee,
         .environment = slow_tcsetattr({"SLOW_TCSETATTR_MS=500", "SLOW_TCSETATTR_AFTER=1"})});
    ASSERT_TRUE(terminal.wait_for_key_mode());
    LatePager pager{terminal};
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    pager.expect_its_keys("jjj");
    pager.quit_putting_back_what_it_saved();
    ASSERT_TRUE(terminal.wait_for_prompt(2)) << shown(terminal.screen());
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(terminal.settings_restored());
}

// The pager takes the terminal while the wait is still reading the rest of
// an escape key, in the tenth of a second after its first byte: its keys
// stay its own, and the wait gives the user's settings back once the pager
// has put the wait's mode back. Where the pager comes before the wait has
// read the escape, or after that tenth, it tries again.
TEST(LatePager, StartingJustAfterTheKeyIsWaitedForToGiveTheSettingsBack)
{
    bool within_the_key = false;
    for (int attempt = 0; attempt < 5 && !within_the_key; ++attempt) {
        PseudoTerminal terminal(
            {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee});
        ASSERT_TRUE(terminal.wait_for_prompt());
        terminal.type("\033");
        std::this_thread::sleep_for(30ms);
        if ((terminal.settings().c_lflag & ICANON) != 0) {
            EXPECT_TRUE(exited_with(terminal.next_status(), 1));
            continue;
        }
        LatePager pager{terminal};
        if (terminal.read_keys(20ms).empty()) {
            within_the_key = true;
            pager.expect_its_keys("j");
            EXPECT_FALSE(terminal.next_status(300ms)) << "the wait left the pager with its mode";
        }
        pager.quit_putting_back_what_it_saved();
        if (!within_the_key) {
            EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
            continue;
        }
        EXPECT_TRUE(exited_with(terminal.next_status(), 1));
        EXPECT_TRUE(terminal.settings_restored());
    }
    EXPECT_TRUE(within_the_key) << "never within the tenth of a second after the key";
}

// A signal that would end the program while a late pager holds the keys
// waits until the pager has put the wait's mode back: only then can the
// user's settings be given back, and the pager would otherwise leave the
// wait's mode behind when it quits.
TEST(LatePager, ASignalThatEndsTheProgramWaitsForTheTerminalToComeBack)
{
    for (const bool typed : {false, true}) {
        SCOPED_TRACE(typed ? "Ctrl-C typed" : "SIGTERM sent");
        PseudoTerminal terminal(
            {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee});
        ASSERT_TRUE(terminal.wait_for_prompt());
        LatePager pager{terminal};
        pager.expect_its_keys("j");
        if (typed) {
            terminal.type("\x03");
        } else {
            kill(terminal.pid(), SIGTERM);
        }
        EXPECT_FALSE(terminal.next_status(300ms)) << "the program left the pager with its mode";
        pager.expect_its_keys("jq");
        pager.quit_putting_back_what_it_saved();
        EXPECT_TRUE(ended_by(terminal.next_status(), typed ? SIGINT : SIGTERM));
        EXPECT_TRUE(terminal.settings_restored());
    }
}

// Ctrl-Z and fg while a late pager holds the keys: all of the pipeline
// stops and goes on, and the wait's mode is still the pager's to give back
// after fg. A pager that puts the wait's mode back as it stops itself, as
// less does, lets the shell have the user's settings while the job is
// stopped; one that does not keeps its own meanwhile.
TEST(LatePager, StoppedWithTheProgramStillGetsTheSettingsBack)
{
    for (const bool gives_back_at_stop : {true, false}) {
        SCOPED_TRACE(gives_back_at_stop ? "the pager gives the mode back as it stops"
                                        : "the pager keeps its mode while stopped");
        PseudoTerminal terminal(
            {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee});
        ASSERT_TRUE(terminal.wait_for_prompt());
        LatePager pager{terminal};
        pager.expect_its_keys("j");
        kill(terminal.pid(), SIGTSTP);
        if (gives_back_at_stop) {
            pager.quit_putting_back_what_it_saved();
        }
        ASSERT_TRUE(stopped_by(terminal.next_status(), SIGTSTP));
        if (gives_back_at_stop) {
            EXPECT_TRUE(terminal.settings_restored())
                << "the shell got another mode than the user's";
            pager.take_the_terminal_again();
        }
        terminal.fg();
        pager.expect_its_keys("jj");
        EXPECT_FALSE(terminal.next_status(300ms)) << "the wait ended while the pager held the keys";
        pager.quit_putting_back_what_it_saved();
        ASSERT_TRUE(terminal.wait_for_prompt(2));
        terminal.type("x");
        EXPECT_TRUE(exited_with(terminal.next_status(), 1));
        EXPECT_TRUE(terminal.settings_restored());
    }
}

struct SignalCase
{
    std::string name;
    int number;
    // Typed at the terminal rather than sent with kill.
    std::string key{};

    friend void PrintTo(const SignalCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

std::vector<SignalCase> ending_signals()
{
    std::vector<SignalCase> cases = {
        {"ctrl_c", SIGINT, "\x03"}, {"ctrl_backslash", SIGQUIT, "\x1c"},
        {"sighup", SIGHUP},         {"sigterm", SIGTERM},
        {"sigusr1", SIGUSR1},       {"sigusr2", SIGUSR2},
        {"sigalrm", SIGALRM},       {"sigpipe", SIGPIPE},
        {"sigxcpu", SIGXCPU},       {"sigxfsz", SIGXFSZ},
        {"sigvtalrm", SIGVTALRM},   {"sigprof", SIGPROF},
        {"sigpoll", SIGPOLL},       {"sigpwr", SIGPWR},
        {"sigsys", SIGSYS},         {"sigabrt", SIGABRT},
        {"sigsegv", SIGSEGV},       {"sigbus", SIGBUS},
        {"sigfpe", SIGFPE},         {"sigill", SIGILL},
        {"sigtrap", SIGTRAP},       {"sigstkflt", SIGSTKFLT},
        {"sigrtmin", SIGRTMIN},     {"sigrtmax", SIGRTMAX},
    };
    return cases;
}

class EndingSignal : public testing::TestWithParam<SignalCase>
{
};

TEST_P(EndingSignal, GivesTheTerminalBackThenEndsTheProgramByThatSignal)
{
    if (emulated() && GetParam().number == SIGRTMAX) {
        GTEST_SKIP() << "qemu-user has no host signal to carry its guest's SIGRTMAX";
    }
    PseudoTerminal terminal({.args = {"3"}});
    ASSERT_TRUE(terminal.wait_for_prompt());
    if (GetParam().key.empty()) {
        kill(terminal.pid(), GetParam().number);
    } else {
        terminal.type(GetParam().key);
    }
    EXPECT_TRUE(ended_by(terminal.next_status(), GetParam().number));
    EXPECT_TRUE(terminal.settings_restored());
    // What the system writes of the signal (qemu-user: "uncaught target
    // signal") comes after, on a line of its own.
    const std::string& screen = terminal.screen();
    EXPECT_TRUE(screen.substr(screen.rfind(prompt) + prompt.size()).starts_with("\r\n"))
        << "the cursor stayed on the prompt's line: " << shown(screen);
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(ending_signals()),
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

// Standard output a pipe, standard input the terminal: `argv_vettore | tee`.
TEST(Pipeline, TheListingComesThroughItsReaderBeforeThePrompt)
{
    PseudoTerminal terminal(
        {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee, .reader_delay = 300ms});
    EXPECT_TRUE(exited_with(terminal.answer_prompt("q"), 1));
    expect_answered_listing(terminal.screen(), 5);
    EXPECT_EQ(listed_values(terminal.piped_output(), 5).size(), 5U);
    EXPECT_TRUE(terminal.settings_restored());
}

// `argv_vettore | less`: the pager has put the terminal in its own key mode.
TEST(Pipeline, NoPromptAndNoWaitWhileAPagerHoldsTheKeys)
{
    PseudoTerminal terminal(
        {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee, .pager_mode = true});
    const termios pager_mode = terminal.initial_settings();
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), pager_mode));
    EXPECT_EQ(listed_values(terminal.piped_output(), 5).size(), 5U);
}

TEST(RedirectedOutput, AFileGetsTheListingAndThePromptShowsOnTheTerminal)
{
    PseudoTerminal terminal({.args = {"2"}, .output = TerminalLaunch::Output::file});
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    EXPECT_EQ(terminal.screen(), prompt + "\r\n");
    EXPECT_EQ(listed_values(terminal.piped_output(), 2).size(), 2U);
}

// `argv_vettore 5 | head -7`: the reader takes all seven lines and exits,
// whenever it starts; that is no reader that left with some unread.
TEST(Pipeline, AReaderThatTookEverythingAndLeftIsFollowedByTheWait)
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

TEST(Pipeline, AReaderThatLeavesBeforeTakingTheListingEndsTheRunQuietly)
{
    PseudoTerminal terminal({.args = {"5"}, .output = TerminalLaunch::Output::pipe_unread});
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program did not wait for its reader";
    terminal.close_pipe();
    EXPECT_TRUE(exited_with(terminal.next_status(), 0));
    EXPECT_EQ(terminal.screen(), "");
    EXPECT_TRUE(terminal.settings_restored());
}

} // namespace
