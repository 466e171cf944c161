// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// An interactive shell of the system's own (bash, zsh, fish, yash, ksh93)
// on a pseudo-terminal, driven as its user drives it: a command line
// typed, the screen read until something stands on it, a key, and the
// shell's own terminal settings asked for with `stty -g` before and after.
// It starts from nothing of the user's: a home of its own, no rc files, and
// a dumb terminal, on which neither the shells nor the program write
// escape sequences.
#pragma once

#include "child.h"

#include <chrono>
#include <optional>
#include <string>
#include <sys/types.h>
#include <vector>

using namespace std::chrono_literals;

class ShellSession
{
  public:
    // The shell by its name, or nothing where it is not installed; with
    // ignored_signals ignored as it starts, as a terminal multiplexer may
    // leave them to the shells that it starts.
    static std::optional<ShellSession> start(const std::string& shell,
                                             const std::vector<int>& ignored_signals = {});
    ShellSession(ShellSession&& other) noexcept;
    ShellSession& operator=(ShellSession&&) = delete;
    ShellSession(const ShellSession&) = delete;
    ShellSession& operator=(const ShellSession&) = delete;
    ~ShellSession();

    // Types a command line, and Enter.
    void type_line(const std::string& line);
    void type(const std::string& keys);
    // Reads the screen until text stands on it as many times as asked.
    bool wait_for(const std::string& text, int times = 1);
    // Reads whatever comes within patience.
    void read_for(std::chrono::milliseconds patience);
    const std::string& screen() const
    {
        return screen_;
    }
    // What a command line prints, read up to a mark that it prints after
    // it; nothing where the mark does not come.
    std::optional<std::string> output_of(const std::string& line);
    // `stty -g`, as the shell's commands get the terminal.
    std::optional<std::string> stty();
    // The newest process of the session that runs program, or 0.
    pid_t newest_running(const std::string& program) const;
    // Until no process of the session runs program: what is typed after
    // is the shell's, not a part of the key that ended the wait.
    bool wait_until_gone(const std::string& program);

  private:
    ShellSession(const std::string& shell, const std::string& path,
                 const std::vector<int>& ignored_signals);

    int master_ = -1;
    pid_t pid_ = -1;
    std::string home_;
    std::string screen_;
    int marks_ = 0;
};
