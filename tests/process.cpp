// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Running the built program as a child process, with the ends of its
// output that the tests need: pipes, a file, a socket, nothing at all.
#include "process.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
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

// Opened here, for the child, which is to get them as its own.
int opened(const char* path, int flags)
{
    const int fd = open(path, flags | O_CLOEXEC, 0600);
    if (fd < 0) {
        fail(path);
    }
    return fd;
}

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
    Spawn child{.argv = launch.command.empty() ? built_command(program_path()) : launch.command};
    child.argv.insert(child.argv.end(), launch.args.begin(), launch.args.end());
    const int input = opened("/dev/null", O_RDONLY);
    int output = out_pipe[1];
    if (launch.output_file == "-") {
        output = -1;
    } else if (!launch.output_file.empty()) {
        output = opened(launch.output_file.c_str(), O_WRONLY | O_CREAT | O_TRUNC);
    }
    child.descriptors = {
        {STDIN_FILENO, input}, {STDOUT_FILENO, output}, {STDERR_FILENO, err_pipe[1]}};
    child.limits = {{RLIMIT_AS, launch.address_space},
                    {RLIMIT_STACK, launch.stack},
                    {RLIMIT_FSIZE, launch.file_size}};
    if (launch.ignore_sigpipe) {
        child.ignored_signals = {SIGPIPE};
    }
    if (!launch.preload.empty()) {
        child.environment = preloading(launch.preload);
    }
    const pid_t pid = spawn(child);
    // The child's ends are the child's alone, so that the pipes end with it.
    close(input);
    if (output >= 0 && output != out_pipe[1]) {
        close(output);
    }
    close(out_pipe[1]);
    close(err_pipe[1]);
    std::this_thread::sleep_for(launch.read_delay);

    Outcome outcome;
    std::array streams{Stream{out_pipe[0], &outcome.out, launch.read_limit},
                       Stream{err_pipe[0], &outcome.err, std::string::npos, err_pipe[0] < 0}};
    // The end of the reading, at the limit, as early as the child can be
    // ended there.
    collect(streams, {}, [&] { return streams[0].ended; });
    if (launch.kill_at_read_limit && outcome.out.size() >= launch.read_limit) {
        kill(pid, SIGKILL);
    }
    collect(streams);
    for (const Stream& stream : streams) {
        if (stream.fd >= 0) {
            close(stream.fd);
        }
    }
    rusage usage{};
    outcome.ended = wait_for(pid, &usage);
    outcome.peak_memory_kib = usage.ru_maxrss;
    return outcome;
}
