// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// job_shell fg|bg|nojc [--late-join=MS] [--late-plumbing=MS] [--holds-pipes]
//           PROGRAM [ARG...] [| PROGRAM [ARG...]]...: a stand-in
// for an interactive shell, for the terminal tests. Started as the session
// leader of a pseudo-terminal, it runs the pipeline as one job: with job
// control (fg, bg) in a process group of its own, in the foreground or the
// background, taking the terminal back whenever the first program stops;
// without it (nojc), as posh or `exec` would leave a program, in the
// shell's own group, whose parent is outside the session: a group that is
// orphaned, whose stops the system discards. It does what the test tells
// it, as job_shell_protocol.h says. Shells differ in how they start a
// pipeline, and three ways of theirs can be asked for: with --late-join the
// programs after the first join the job only MS later, by themselves, as
// zsh's may; with --late-plumbing they put their pipes in place only MS
// after they joined it, as any shell's fork may on a busy machine; with
// --holds-pipes the shell keeps the pipes between them open, as zsh and
// fish do while they run a last `{ less }` themselves.
// Like dash, it never repairs the terminal's settings after a job.
#include "job_shell_protocol.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string_view>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using job_shell::commands_fd;
using job_shell::reports_fd;

// The shell itself must not be stopped when it hands the terminal around,
// nor, without job control, ended by the keys meant for its job; the job
// gets the actions that the shell was given.
constexpr std::array shell_signals = {SIGTSTP, SIGTTIN, SIGTTOU, SIGINT, SIGQUIT};

void report(int value)
{
    const ssize_t written = write(reports_fd, &value, sizeof value);
    static_cast<void>(written);
}

struct Job
{
    bool job_control = true;
    // The group of a job under job control, or 0.
    pid_t group = 0;
    std::vector<pid_t> pids;

    void signal(int number) const
    {
        if (group != 0) {
            kill(-group, number);
            return;
        }
        for (const pid_t pid : pids) {
            kill(pid, number);
        }
    }
};

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        return 2;
    }
    const bool foreground = std::strcmp(argv[1], "bg") != 0;
    Job job;
    job.job_control = std::strcmp(argv[1], "nojc") != 0;
    int first = 2;
    long late_join_ms = 0;
    long late_plumbing_ms = 0;
    bool holds_pipes = false;
    constexpr std::string_view late_join = "--late-join=";
    constexpr std::string_view late_plumbing = "--late-plumbing=";
    for (; first < argc && std::string_view(argv[first]).starts_with("--"); ++first) {
        const std::string_view option = argv[first];
        if (option.starts_with(late_join)) {
            late_join_ms = std::atol(argv[first] + late_join.size());
        }
        if (option.starts_with(late_plumbing)) {
            late_plumbing_ms = std::atol(argv[first] + late_plumbing.size());
        }
        holds_pipes = holds_pipes || option == "--holds-pipes";
    }
    std::array<struct sigaction, shell_signals.size()> given{};
    for (std::size_t i = 0; i < shell_signals.size(); ++i) {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigaction(shell_signals[i], &ignore, &given[i]);
    }

    // The programs, each one's output into the next one's input.
    int input = -1;
    for (int at = first; at < argc;) {
        int end = at;
        while (end < argc && std::strcmp(argv[end], job_shell::pipe_word) != 0) {
            ++end;
        }
        std::array<int, 2> output{-1, -1};
        if (end < argc && pipe2(output.data(), O_CLOEXEC) != 0) {
            return 2;
        }
        const bool joins_late = late_join_ms > 0 && job.group != 0;
        argv[end < argc ? end : argc] = nullptr;
        const pid_t pid = fork();
        if (pid == 0) {
            if (job.job_control) {
                if (joins_late) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(late_join_ms));
                }
                setpgid(0, job.group);
                if (foreground) {
                    tcsetpgrp(STDIN_FILENO, getpgrp());
                }
            }
            for (std::size_t i = 0; i < shell_signals.size(); ++i) {
                sigaction(shell_signals[i], &given[i], nullptr);
            }
            if (input >= 0) {
                std::this_thread::sleep_for(std::chrono::milliseconds(late_plumbing_ms));
                dup2(input, STDIN_FILENO);
                close(input);
            }
            if (output[1] >= 0) {
                dup2(output[1], STDOUT_FILENO);
                close(output[0]);
                close(output[1]);
            }
            close(commands_fd);
            close(reports_fd);
            execvp(argv[at], argv + at);
            _exit(127);
        }
        // Both sides set the group, as shells do, whichever runs first.
        if (job.job_control) {
            if (job.group == 0) {
                job.group = pid;
            }
            if (!joins_late) {
                setpgid(pid, job.group);
            }
            if (foreground) {
                tcsetpgrp(STDIN_FILENO, job.group);
            }
        }
        job.pids.push_back(pid);
        if (input >= 0 && !holds_pipes) {
            close(input);
        }
        if (output[1] >= 0) {
            close(output[1]);
        }
        input = output[0];
        at = end + 1;
    }
    // The shell's own standard output is the job's, which may be a pipe of
    // the test's: its reader sees the end once the programs have ended.
    const int nothing = open("/dev/null", O_WRONLY | O_CLOEXEC);
    dup2(nothing, STDOUT_FILENO);
    close(nothing);
    const pid_t program = job.pids.front();
    report(program);

    // As a shell does, the job counts as stopped once all of it that runs
    // has stopped: only then does the shell take the terminal back, and say
    // that the program stopped.
    std::vector<bool> running(job.pids.size(), true);
    bool stopped = false;
    int stop_status = 0;
    for (;;) {
        pollfd commands{commands_fd, POLLIN, 0};
        if (poll(&commands, 1, 10) > 0) {
            char command = 0;
            if (read(commands_fd, &command, 1) != 1) {
                job.signal(SIGKILL);
                while (wait(nullptr) > 0 || errno == EINTR) {
                }
                return 0;
            }
            if (command == job_shell::foreground && job.job_control) {
                tcsetpgrp(STDIN_FILENO, job.group);
            }
            job.signal(SIGCONT);
        }
        int status = 0;
        for (pid_t pid = 0; (pid = waitpid(-1, &status, WUNTRACED | WCONTINUED | WNOHANG)) > 0;) {
            const auto member = std::find(job.pids.begin(), job.pids.end(), pid);
            if (member == job.pids.end()) {
                continue;
            }
            const auto index = static_cast<std::size_t>(member - job.pids.begin());
            running[index] = WIFCONTINUED(status);
            if (pid == program && WIFSTOPPED(status)) {
                stopped = true;
                stop_status = status;
            } else if (pid == program && !WIFCONTINUED(status)) {
                report(status);
            }
        }
        if (stopped && std::none_of(running.begin(), running.end(), [](bool r) { return r; })) {
            if (job.job_control) {
                tcsetpgrp(STDIN_FILENO, getpgrp());
            }
            report(stop_status);
            stopped = false;
        }
    }
}
