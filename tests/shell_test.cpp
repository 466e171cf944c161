// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The wait under the system's own interactive shells, in the ways that
// each of them builds a pipeline: where a shell is not installed, its
// cases report themselves skipped. After every case the shell's commands
// get the very terminal settings that they had before it.
#include "listing.h"
#include "shell_session.h"

#include <csignal>
#include <gtest/gtest.h>
#include <string>
#include <thread>

namespace {

struct ShellCase
{
    const char* name;
    const char* shell;
    // A command line that lists five values; then what prints the
    // program's own exit status.
    const char* line;
    const char* status;

    friend void PrintTo(const ShellCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class PipelineUnderShell : public testing::TestWithParam<ShellCase>
{
};

// The five values, then the prompt, one key, status 1, and the shell's own
// settings back; and nothing typed reaches the shell.
TEST_P(PipelineUnderShell, ListsEverythingThenWaitsForOneKey)
{
    const ShellCase& c = GetParam();
    std::optional<ShellSession> session = ShellSession::start(c.shell);
    if (!session) {
        GTEST_SKIP() << c.shell << " is not installed, or the program runs under an emulator";
    }
    const std::optional<std::string> before = session->stty();
    ASSERT_TRUE(before);
    const std::size_t from = session->screen().size();
    session->type_line(c.line);
    ASSERT_TRUE(session->wait_for(prompt)) << shown(session->screen());
    // The readers have had their time to write after the prompt, if any did.
    session->read_for(300ms);
    EXPECT_EQ(value_rows_before_prompt(session->screen(), from), 5U) << shown(session->screen());
    session->type("x");
    ASSERT_TRUE(session->wait_until_gone("argv_vettore"));
    const std::optional<std::string> status = session->output_of(c.status);
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("status 1"), std::string::npos) << shown(*status);
    EXPECT_EQ(session->stty(), before);
    EXPECT_EQ(session->screen().find("command not found"), std::string::npos)
        << shown(session->screen());
}

INSTANTIATE_TEST_SUITE_P(
    SystemShells, PipelineUnderShell,
    testing::Values(
        // Standard error into the pipe too: the run holds a write end of
        // its own beside standard output.
        ShellCase{"bash_with_standard_error", "bash", "argv_vettore 5 2>&1 | sort -n",
                  "echo status ${PIPESTATUS[0]}"},
        ShellCase{"bash_with_another_descriptor", "bash", "argv_vettore 5 3>&1 | sort -n",
                  "echo status ${PIPESTATUS[0]}"},
        // A reader that the shell starts outside the job, with descriptor 63
        // open in the program besides standard output.
        ShellCase{"bash_into_a_process_substitution", "bash", "argv_vettore 5 > >(sort -n)",
                  "echo status $?"},
        ShellCase{"zsh_with_standard_error", "zsh", "argv_vettore 5 |& sort -n",
                  "echo status ${pipestatus[1]}"},
        // zsh and fish run a last compound command in the shell itself.
        ShellCase{"zsh_running_a_part_itself", "zsh", "argv_vettore 5 | { sleep 0.5; cat }",
                  "echo status ${pipestatus[1]}"},
        ShellCase{"fish_running_a_part_itself", "fish",
                  "argv_vettore 5 | begin; sleep 0.5; cat; end", "echo status $pipestatus[1]"},
        ShellCase{"fish_with_standard_error", "fish", "argv_vettore 5 &| sort -n",
                  "echo status $pipestatus[1]"},
        // ksh93 makes its pipelines of socket pairs; its readers here take
        // their time, as a slow reader would.
        ShellCase{"ksh93_through_sockets", "ksh93",
                  "set -o pipefail; argv_vettore 5 | sh -c 'sleep 0.3; exec tac'",
                  "echo status $?"},
        ShellCase{"ksh93_through_a_chain_of_sockets", "ksh93",
                  "set -o pipefail; argv_vettore 5 | sort -n | sh -c 'sleep 0.3; exec cat'",
                  "echo status $?"}),
    [](const auto& c) { return std::string(c.param.name); });

// The shell reads the listing itself and waits for the run to end, as a
// command substitution does: the prompt comes, one key ends the run, and
// the shell has the whole listing. fish keeps both ends of the pipe while
// it waits, and zsh waits in sigsuspend rather than wait.
class SubstitutionUnderShell : public testing::TestWithParam<ShellCase>
{
};

TEST_P(SubstitutionUnderShell, WaitsForOneKeyAndTheShellHasTheListing)
{
    const ShellCase& c = GetParam();
    std::optional<ShellSession> session = ShellSession::start(c.shell);
    if (!session) {
        GTEST_SKIP() << c.shell << " is not installed, or the program runs under an emulator";
    }
    const std::optional<std::string> before = session->stty();
    ASSERT_TRUE(before);
    session->type_line(c.line);
    ASSERT_TRUE(session->wait_for(prompt)) << shown(session->screen());
    session->type("x");
    ASSERT_TRUE(session->wait_until_gone("argv_vettore"));
    const std::optional<std::string> listed = session->output_of(c.status);
    ASSERT_TRUE(listed);
    EXPECT_NE(listed->find("dimensione del vettore = 5"), std::string::npos) << shown(*listed);
    EXPECT_EQ(session->stty(), before);
}

INSTANTIATE_TEST_SUITE_P(
    SystemShells, SubstitutionUnderShell,
    testing::Values(ShellCase{"bash", "bash", "x=$(argv_vettore 5)", "echo \"$x\""},
                    ShellCase{"zsh", "zsh", "x=$(argv_vettore 5)", "echo \"$x\""},
                    ShellCase{"fish", "fish", "set x (argv_vettore 5)", "echo $x"},
                    ShellCase{"ksh93", "ksh93", "x=$(argv_vettore 5)", "echo \"$x\""},
                    ShellCase{"yash", "yash", "x=$(argv_vettore 5)", "echo \"$x\""}),
    [](const auto& c) { return std::string(c.param.name); });

// The shell reads the listing itself and runs on at its end: the run ends
// without a wait, since the terminal is the shell's again, and every line
// typed after goes to the shell whole.
TEST(ShellThatRunsOn, HasTheTerminalAndEveryKeyAfterTheListing)
{
    std::optional<ShellSession> session = ShellSession::start("bash");
    if (!session) {
        GTEST_SKIP() << "bash is not installed, or the program runs under an emulator";
    }
    const std::optional<std::string> before = session->stty();
    ASSERT_TRUE(before);
    const std::optional<std::string> read =
        session->output_of("mapfile -t lines < <(argv_vettore 5); echo read ${#lines[@]}");
    ASSERT_TRUE(read);
    EXPECT_NE(read->find("read 7"), std::string::npos) << shown(*read);
    session->read_for(300ms);
    const std::optional<std::string> echoed = session->output_of("echo typed whole");
    ASSERT_TRUE(echoed);
    EXPECT_NE(echoed->find("typed whole"), std::string::npos) << shown(*echoed);
    EXPECT_EQ(session->screen().find(prompt), std::string::npos) << shown(session->screen());
    EXPECT_EQ(session->stty(), before);
}

// yash starts its jobs with SIGTTIN and SIGTTOU ignored where it was
// started so, as tmux starts the shells of its windows: after Ctrl-Z and bg
// the wait stops again, as a background reader of the terminal, until fg;
// it never ends as if a key had come.
TEST(Yash, ABackgroundWaitStopsUntilFg)
{
    std::optional<ShellSession> session = ShellSession::start("yash", {SIGTTIN, SIGTTOU});
    if (!session) {
        GTEST_SKIP() << "yash is not installed, or the program runs under an emulator";
    }
    const std::optional<std::string> before = session->stty();
    ASSERT_TRUE(before);
    session->type_line("argv_vettore 2");
    ASSERT_TRUE(session->wait_for(prompt));
    session->type("\x1a");
    ASSERT_TRUE(session->wait_for("Stopped"));
    session->type_line("bg");
    // yash says that a job has stopped when it next prompts.
    session->read_for(300ms);
    session->type_line("jobs");
    ASSERT_TRUE(session->wait_for("Stopped(SIGTTIN)")) << shown(session->screen());
    session->type_line("fg");
    ASSERT_TRUE(session->wait_for(prompt, 2)) << shown(session->screen());
    session->read_for(200ms);
    session->type("x");
    ASSERT_TRUE(session->wait_until_gone("argv_vettore"));
    const std::optional<std::string> status = session->output_of("echo status $?");
    ASSERT_TRUE(status);
    EXPECT_NE(status->find("status 1"), std::string::npos) << shown(*status);
    EXPECT_EQ(session->stty(), before);
}

} // namespace
