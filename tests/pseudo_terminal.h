// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The program on a pseudo-terminal, which the test drives as its user: the
// terminal is the program's standard input and error stream, and its
// standard output unless a pipe or a file is asked for. The program runs as
// a job of job_shell, a stand-in for an interactive shell; the test types,
// reads the screen, says fg and bg, and holds the terminal open itself, to
// read its settings and the input left unread, or to set a mode as another
// program would.
#pragma once

#include "child.h"

#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

// Whether two settings are the same, and if not, what differs.
testing::AssertionResult same_settings(const termios& a, const termios& b);

// The prompt as the terminal shows it once a key has answered it: asked
// for bracketed paste while it waits, where the terminal takes escape
// sequences, and with the cursor on a new line after it.
std::string answered_prompt(bool escapes = true);

// Checks a terminal's screen after an answered run of count values: what
// came before them, the listing with the terminal's \r\n, the prompt.
void expect_answered_listing(const std::string& screen, int count, const std::string& before = "",
                             bool escapes = true);

// Whether what a shell writes after the program has ended by a signal, or
// stopped, starts on the row right after the prompt's, as the screen of an
// 80-column terminal shows it: not on the prompt's row, and with no empty
// row between.
testing::AssertionResult shell_line_follows_prompt(const std::string& screen,
                                                   const std::string& shell_writes);

// The environment that preloads a tcsetattr that is slow as settings say.
std::vector<std::string> slow_tcsetattr(std::vector<std::string> settings);

// A mode such as less keeps the terminal in while it runs.
termios pager_mode_of(const termios& settings);

// The rows that a terminal of columns columns shows for bytes, as a
// terminal emulator draws them: escape sequences take no room, and a
// character written at the last column leaves the cursor there until the
// next printable one, which starts a new row.
std::vector<std::string> screen_rows(const std::string& bytes, unsigned short columns);

// The pager of the tests (pager.cpp), with its shell escape lasting
// escape_ms, as a command of a pipeline.
std::vector<std::string> pager_command(int escape_ms = 300);

struct TerminalLaunch
{
    std::vector<std::string> args{};
    bool background = false;
    enum class Output
    {
        terminal,
        // A pipe whose reader passes all it reads on to the terminal, like
        // tee, waiting reader_delay before each read.
        pipe_through_tee,
        // A pipe whose reader takes head_lines lines and leaves, like
        // head, waiting reader_delay first.
        pipe_through_head,
        // A pipe that no one reads until close_pipe().
        pipe_unread,
        file,
    };
    Output output = Output::terminal;
    std::chrono::milliseconds reader_delay{0};
    int head_lines = 0;
    // "NAME=value", set for the program.
    std::vector<std::string> environment{};
    std::vector<int> ignored_signals{};
    // What the program is run under, such as {"setsid", "-w"}.
    std::vector<std::string> wrapper{};
    // The programs after it in its pipeline, each reading the one before,
    // the last one writing to the terminal.
    std::vector<std::vector<std::string>> readers{};
    // How the stand-in shell starts the pipeline (job_shell.cpp's options).
    std::vector<std::string> shell_options{};
    // Without job control the job stays in the shell's own process group,
    // which is orphaned, as under posh or `exec argv_vettore`.
    bool job_control = true;
    // The terminal's mode when the program starts, made from its default.
    std::function<termios(const termios&)> user_mode{};
    // The window's width, if not the pseudo-terminal's own.
    unsigned short columns = 0;
};

class PseudoTerminal
{
  public:
    explicit PseudoTerminal(TerminalLaunch launch);
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;
    ~PseudoTerminal();

    // Reads the screen until it holds text, as many times as asked.
    bool wait_for_screen(const std::string& text, int times = 1);
    // Until the program has taken the terminal into its key mode.
    bool wait_for_key_mode();
    // Until the prompt stands on the screen, as many times as asked, and
    // the terminal is in the wait's key mode.
    bool wait_for_prompt(int times = 1);
    // How many times the prompt has been shown.
    int prompts_shown() const;
    void type(const std::string& keys);

    // The program's next wait status: it stopped, or it ended. Nothing if
    // it does neither within the patience given.
    std::optional<WaitStatus> next_status(std::chrono::milliseconds patience = 10s);
    // The prelude of most tests: the prompt, the key mode, the key, and
    // the status that the program ends with.
    std::optional<WaitStatus> answer_prompt(const std::string& key);

    void fg();
    void bg();
    pid_t pid() const
    {
        return pid_;
    }

    termios settings() const;
    // Sets the terminal as another program would.
    void set_settings(const termios& settings);
    const termios& initial_settings() const
    {
        return initial_;
    }
    // Whether the terminal is back in the settings it started with.
    testing::AssertionResult settings_restored() const;
    // Reads the keys that reach the terminal, as a program in a key mode
    // would: what arrives within patience.
    std::string read_keys(std::chrono::milliseconds patience);
    // Input that reached the terminal but no reader: what the shell would get.
    std::string unread_input();
    const std::string& screen() const
    {
        return screen_;
    }
    // What came through the pipe, or into the file, once the program has ended.
    std::string piped_output();
    void close_pipe();

  private:
    void open_terminal(const TerminalLaunch& launch);
    void open_output(TerminalLaunch::Output output);
    std::vector<std::string> shell_command(const TerminalLaunch& launch) const;
    void start_shell(TerminalLaunch& launch);
    void start_reader(const TerminalLaunch& launch);
    void read_screen(std::chrono::milliseconds timeout);
    // job_shell's next report, an int, if one comes within patience.
    std::optional<int> next_report(std::chrono::milliseconds patience);
    void command(char c);

    int master_ = -1;
    int slave_ = -1;
    int commands_ = -1;
    int reports_ = -1;
    std::string reports_read_;
    // The test's end of the program's output, and the program's end.
    int pipe_ = -1;
    int program_output_ = -1;
    pid_t shell_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    termios initial_{};
    std::string screen_;
    std::string piped_;
    std::thread reader_;
};
