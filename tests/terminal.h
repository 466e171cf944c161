// SPDX-License-Identifier: MIT
// The program on a terminal: a pseudo-terminal is its standard input and
// error stream, and its standard output unless a pipe is asked for. It runs
// as a job of job_shell, a stand-in for an interactive shell, and the test
// plays the user: it types, reads the screen, says fg and bg, and holds the
// terminal open itself, to read its settings and the input left unread.
#pragma once

#include <chrono>
#include <optional>
#include <string>
#include <termios.h>
#include <thread>
#include <vector>

using namespace std::chrono_literals;

bool same_settings(const termios& a, const termios& b);

// Readings of a wait status, if there is one.
bool exited_with(const std::optional<int>& status, int code);
bool ended_by(const std::optional<int>& status, int signal_number);
bool stopped_by(const std::optional<int>& status, int signal_number);

// Checks a terminal's screen after an answered run of count values: what
// came before them, the listing with the terminal's \r\n, the prompt.
void expect_answered_listing(const std::string& screen, int count, const std::string& before = "");

struct TerminalLaunch
{
    std::vector<std::string> args{};
    bool background = false;
    enum class Output
    {
        terminal,
        // A pipe whose reader passes all it reads on to the terminal, like
        // tee, waiting tee_delay before each read.
        pipe_through_tee,
        // A pipe that no one reads until close_pipe().
        pipe_unread,
        // A pipe whose reader takes head_lines lines and leaves, like
        // head, waiting tee_delay first.
        pipe_through_head,
        file,
    };
    Output output = Output::terminal;
    std::chrono::milliseconds tee_delay{0};
    int head_lines = 0;
    // "NAME=value", set for the program.
    std::vector<std::string> environment{};
    std::vector<int> ignored_signals{};
    // What the program is run under, such as {"setsid", "-w"}.
    std::vector<std::string> wrapper{};
    // The terminal starts in a pager's key mode, as less keeps it.
    bool pager_mode = false;
};

class Terminal
{
  public:
    explicit Terminal(TerminalLaunch launch);
    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;
    ~Terminal();

    // Reads the screen until it holds text, as many times as asked.
    bool wait_for_screen(const std::string& text, int times = 1);
    // Until the program has taken the terminal into its key mode.
    bool wait_for_key_mode();
    void type(const std::string& keys);

    // The program's next wait status: it stopped, or it ended. Nothing if
    // it does neither within the patience given.
    std::optional<int> next_status(std::chrono::milliseconds patience = 10s);
    // The prelude of most tests: the prompt, the key mode, the key, and
    // the status that the program ends with.
    std::optional<int> answer_prompt(const std::string& key);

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
    void read_screen(std::chrono::milliseconds timeout);
    void command(char c);

    int master_ = -1;
    int slave_ = -1;
    int commands_ = -1;
    int reports_ = -1;
    int pipe_ = -1;
    pid_t shell_ = -1;
    pid_t pid_ = -1;
    bool ended_ = false;
    termios initial_{};
    std::string screen_;
    std::string piped_;
    std::thread tee_;
};
