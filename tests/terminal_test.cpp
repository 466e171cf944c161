// SPDX-License-Identifier: MIT
// The key-press wait on a terminal: one key ends it however many bytes it
// sends, keys typed before the prompt do not count, every signal that ends
// the program gives the terminal back first, and a pipeline's reader gets
// the listing, and a pager the keys, before the prompt would show.
#include "listing.h"
#include "process.h"
#include "terminal.h"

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
    Terminal terminal({.args = {"3"}});
    ASSERT_TRUE(terminal.wait_for_screen(prompt)) << terminal.screen();
    ASSERT_TRUE(terminal.wait_for_key_mode());
    EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0U);
    EXPECT_NE(terminal.settings().c_lflag & ISIG, 0U);
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program did not wait for the key";

    for (const std::string& piece : GetParam().pieces) {
        terminal.type(piece);
        std::this_thread::sleep_for(30ms);
    }
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    expect_answered_listing(terminal.screen(), 3, colours);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    EXPECT_EQ(terminal.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(
    Keys, OneKey,
    testing::Values(KeyCase{"letter", {"x"}}, KeyCase{"enter", {"\r"}}, KeyCase{"escape", {"\033"}},
                    KeyCase{"arrow_up", {"\033[A"}}, KeyCase{"arrow_up_slow_link", {"\033", "[A"}},
                    KeyCase{"f1", {"\033OP"}}, KeyCase{"f5", {"\033[15~"}},
                    KeyCase{"e_grave", {"\xc3\xa8"}},
                    KeyCase{"paste", {std::string(2000, 'a'), std::string(2000, 'b')}}),
    [](const auto& key) { return std::string(key.param.name); });

TEST(TypeAhead, KeysTypedBeforeThePromptDoNotEndTheWait)
{
    // A listing longer than the terminal buffers: the program is still
    // writing it, well before its wait, when these keys arrive.
    Terminal terminal({.args = {"20000"}});
    terminal.type("abc\r");
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    EXPECT_FALSE(terminal.next_status(300ms)) << "a key typed before the prompt ended the wait";
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.unread_input(), "");
}

TEST(DumbTerminal, GetsNoEscapeSequenceAndStillWaits)
{
    Terminal terminal({.args = {"2"}, .environment = {"TERM=dumb"}});
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
    EXPECT_EQ(terminal.screen().find('\033'), std::string::npos) << shown(terminal.screen());
    expect_answered_listing(terminal.screen(), 2);
}

TEST(WrongArguments, AreReportedBeforeTheWaitWithStatus0)
{
    Terminal terminal({});
    EXPECT_TRUE(exited_with(terminal.answer_prompt(" "), 0));
    EXPECT_EQ(terminal.screen(),
              colours + "numero di parametri non corretto\r\n" + prompt + "\r\n");
}

TEST(OtherPrograms, AModeSetByAnotherProgramDuringTheWaitIsLeftAsItIs)
{
    Terminal terminal({.args = {"1"}});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    termios theirs = terminal.settings();
    theirs.c_lflag &= ~static_cast<tcflag_t>(ECHOE);
    theirs.c_cc[VTIME] = 2;
    terminal.set_settings(theirs);
    terminal.type("x");
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_TRUE(same_settings(terminal.settings(), theirs)) << "the other mode was overwritten";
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
    Terminal terminal({.args = {"3"}});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    if (GetParam().key.empty()) {
        kill(terminal.pid(), GetParam().number);
    } else {
        terminal.type(GetParam().key);
    }
    EXPECT_TRUE(ended_by(terminal.next_status(), GetParam().number));
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, EndingSignal, testing::ValuesIn(ending_signals()),
                         [](const auto& signal) { return signal.param.name; });

TEST(IgnoredSignals, StayIgnoredDuringTheWait)
{
    Terminal terminal({.args = {"1"}, .ignored_signals = {SIGHUP, SIGINT, SIGUSR1}});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    kill(terminal.pid(), SIGHUP);
    kill(terminal.pid(), SIGUSR1);
    terminal.type("\x03");
    EXPECT_FALSE(terminal.next_status(300ms)) << "an ignored signal ended the wait";
    EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
}

// Standard output a pipe, standard input the terminal: `argv_vettore | tee`.
TEST(Pipeline, TheListingComesThroughItsReaderBeforeThePrompt)
{
    Terminal terminal(
        {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee, .tee_delay = 300ms});
    EXPECT_TRUE(exited_with(terminal.answer_prompt("q"), 1));
    expect_answered_listing(terminal.screen(), 5);
    EXPECT_EQ(listed_values(terminal.piped_output(), 5).size(), 5U);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

// `argv_vettore | less`: the pager has put the terminal in its own key mode.
TEST(Pipeline, NoPromptAndNoWaitWhileAPagerHoldsTheKeys)
{
    Terminal terminal(
        {.args = {"5"}, .output = TerminalLaunch::Output::pipe_through_tee, .pager_mode = true});
    const termios pager_mode = terminal.initial_settings();
    EXPECT_TRUE(exited_with(terminal.next_status(), 1));
    EXPECT_EQ(terminal.screen().find(prompt), std::string::npos);
    EXPECT_TRUE(same_settings(terminal.settings(), pager_mode));
    EXPECT_EQ(listed_values(terminal.piped_output(), 5).size(), 5U);
}

TEST(RedirectedOutput, AFileGetsTheListingAndThePromptShowsOnTheTerminal)
{
    Terminal terminal({.args = {"2"}, .output = TerminalLaunch::Output::file});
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
        Terminal terminal({.args = {"5"},
                           .output = TerminalLaunch::Output::pipe_through_head,
                           .tee_delay = delay,
                           .head_lines = 7});
        EXPECT_TRUE(exited_with(terminal.answer_prompt("x"), 1));
        EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    }
}

TEST(Pipeline, AReaderThatLeavesBeforeTakingTheListingEndsTheRunQuietly)
{
    Terminal terminal({.args = {"5"}, .output = TerminalLaunch::Output::pipe_unread});
    EXPECT_FALSE(terminal.next_status(300ms)) << "the program did not wait for its reader";
    terminal.close_pipe();
    EXPECT_TRUE(exited_with(terminal.next_status(), 0));
    EXPECT_EQ(terminal.screen(), "");
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

} // namespace
