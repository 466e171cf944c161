// SPDX-License-Identifier: MIT
// job_shell fg|bg PROGRAM [ARG...]: a stand-in for an interactive shell with
// job control, for the terminal tests. Started as the session leader of a
// pseudo-terminal, it runs the program as a job, in a process group of its
// own, in the foreground or the background; takes the terminal back whenever
// the job stops; and does what the test tells it, as job_shell_protocol.h
// says.
// Like dash, it never repairs the terminal's settings after a job.
#include "job_shell_protocol.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

using job_shell::commands_fd;
using job_shell::reports_fd;

// The shell itself must not be stopped when it hands the terminal around;
// the job gets the actions that the shell was given.
constexpr std::array job_control_signals = {SIGTSTP, SIGTTIN, SIGTTOU};

void report(int value)
{
    static_cast<void>(write(reports_fd, &value, sizeof value));
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        return 2;
    }
    const bool foreground = std::strcmp(argv[1], "fg") == 0;
    std::array<struct sigaction, job_control_signals.size()> given{};
    for (std::size_t i = 0; i < job_control_signals.size(); ++i) {
        struct sigaction ignore
        {
        };
        ignore.sa_handler = SIG_IGN;
        sigaction(job_control_signals[i], &ignore, &given[i]);
    }

    const pid_t job = fork();
    if (job == 0) {
        setpgid(0, 0);
        if (foreground) {
            tcsetpgrp(STDIN_FILENO, getpgrp());
        }
        for (std::size_t i = 0; i < job_control_signals.size(); ++i) {
            sigaction(job_control_signals[i], &given[i], nullptr);
        }
        close(commands_fd);
        close(reports_fd);
        execv(argv[2], argv + 2);
        _exit(127);
    }
    // Both sides set the group, as shells do, whichever runs first.
    setpgid(job, job);
    if (foreground) {
        tcsetpgrp(STDIN_FILENO, job);
    }
    report(job);

    for (;;) {
        pollfd commands{commands_fd, POLLIN, 0};
        if (poll(&commands, 1, 10) > 0) {
            char command = 0;
            if (read(commands_fd, &command, 1) != 1) {
                kill(-job, SIGKILL);
                return 0;
            }
            if (command == job_shell::foreground) {
                tcsetpgrp(STDIN_FILENO, job);
            }
            kill(-job, SIGCONT);
        }
        int status = 0;
        if (waitpid(job, &status, WUNTRACED | WNOHANG) == job) {
            if (WIFSTOPPED(status)) {
                tcsetpgrp(STDIN_FILENO, getpgrp());
            }
            report(status);
            if (!WIFSTOPPED(status)) {
                return 0;
            }
        }
    }
}
