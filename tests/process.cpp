// SPDX-License-Identifier: MIT
// Running the built program as a child process, and the ends of its output.
#include "process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

std::string program_path()
{
    return ARGV_VETTORE_PATH;
}

bool emulated()
{
    return built_command("").size() > 1;
}

std::vector<std::string> built_command(const std::string& executable)
{
    std::vector<std::string> command = {ARGV_VETTORE_LAUNCHER};
    command.push_back(executable);
    return command;
}

std::vector<std::string> preloading(const std::string& library)
{
    std::vector<std::string> settings = {(emulated() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                                         library};
#ifdef ARGV_VETTORE_SANITIZED
    const char* const asan = std::getenv("ASAN_OPTIONS");
    settings.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                       ":verify_asan_link_order=0");
#endif
    return settings;
}

std::vector<char*> argv_of(std::vector<std::string>& words)
{
    std::vector<char*> argv;
    for (std::string& word : words) {
        argv.push_back(word.data());
    }
    argv.push_back(nullptr);
    return argv;
}

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

void redirect(int fd, int to)
{
    if (fd != to) {
        dup2(fd, to);
        close(fd);
    }
}

// Two ends of a TCP connection on the loopback: the reader's, and the
// program's, which only writes.
std::array<int, 2> tcp_connection()
{
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t size = sizeof address;
    auto* const any = reinterpret_cast<sockaddr*>(&address);
    if (listener < 0 || bind(listener, any, size) != 0 || listen(listener, 1) != 0 ||
        getsockname(listener, any, &size) != 0) {
        fail("listening socket");
    }
    const int reader = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (reader < 0 || connect(reader, any, size) != 0) {
        fail("connect");
    }
    const int writer = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (writer < 0) {
        fail("accept");
    }
    close(listener);
    shutdown(reader, SHUT_WR);
    return {reader, writer};
}

} // namespace

Outcome run_program(const Launch& launch)
{
    std::array<int, 2> out_pipe{};
    std::array<int, 2> err_pipe{};
    if (launch.tcp_output) {
        out_pipe = tcp_connection();
    } else if (pipe2(out_pipe.data(), O_CLOEXEC) != 0) {
        fail("pipe");
    }
    if (pipe2(err_pipe.data(), O_CLOEXEC) != 0) {
        fail("pipe");
    }
    if (launch.error_reader_gone) {
        close(err_pipe[0]);
        err_pipe[0] = -1;
    }
    if (launch.nonblocking_output) {
        fcntl(out_pipe[1], F_SETFL, fcntl(out_pipe[1], F_GETFL) | O_NONBLOCK);
    }
    std::vector<std::string> words =
        launch.command.empty() ? built_command(program_path()) : launch.command;
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    const std::vector<char*> argv = argv_of(words);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        redirect(open("/dev/null", O_RDONLY), STDIN_FILENO);
        if (launch.output_file == "-") {
            close(STDOUT_FILENO);
        } else if (!launch.output_file.empty()) {
            redirect(open(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600),
                     STDOUT_FILENO);
        } else {
            dup2(out_pipe[1], STDOUT_FILENO);
        }
        dup2(err_pipe[1], STDERR_FILENO);
        const rlimit address_space{launch.address_space, launch.address_space};
        setrlimit(RLIMIT_AS, &address_space);
        const rlimit stack{launch.stack, launch.stack};
        setrlimit(RLIMIT_STACK, &stack);
        signal(SIGPIPE, launch.ignore_sigpipe ? SIG_IGN : SIG_DFL);
        std::vector<std::string> preload =
            launch.preload.empty() ? std::vector<std::string>{} : preloading(launch.preload);
        for (std::string& setting : preload) {
            putenv(setting.data());
        }
        execv(argv[0], argv.data());
        _exit(127);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    std::this_thread::sleep_for(launch.read_delay);

    Outcome outcome;
    std::array<pollfd, 2> fds{{{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}}};
    std::array<std::string*, 2> sinks{&outcome.out, &outcome.err};
    std::array<char, 65536> chunk{};
    while (fds[0].fd >= 0 || fds[1].fd >= 0) {
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            fail("poll");
        }
        for (std::size_t i = 0; i < fds.size(); ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) {
                continue;
            }
            const ssize_t got = read(fds[i].fd, chunk.data(), chunk.size());
            if (got > 0) {
                sinks[i]->append(chunk.data(), static_cast<std::size_t>(got));
            }
            const bool limit_reached = i == 0 && outcome.out.size() >= launch.read_limit;
            if (limit_reached && launch.kill_at_read_limit) {
                kill(pid, SIGKILL);
            }
            if (got <= 0 || limit_reached) {
                close(fds[i].fd);
                fds[i].fd = -1;
            }
        }
    }

    int status = 0;
    rusage usage{};
    while (wait4(pid, &status, 0, &usage) < 0) {
        if (errno != EINTR) {
            fail("wait4");
        }
    }
    outcome.peak_memory_kib = usage.ru_maxrss;
    if (WIFEXITED(status)) {
        outcome.exit_code = WEXITSTATUS(status);
    } else if (WIFSIGNALED(status)) {
        outcome.term_signal = WTERMSIG(status);
    }
    return outcome;
}
