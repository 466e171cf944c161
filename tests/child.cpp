// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Starting child processes, reading what they write, and how they ended.
#include "child.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs a child process from fork to verdict. Spawn prepares the argument and environment arrays,
// forks, and lets the child rearrange itself before exec; collect then polls the child's output
// streams, and wait_for or ended_yet reaps it. The raw wait status they return is what described
// puts into words and the three assertion helpers test. Output that may fill a pipe has to be
// collected before wait_for, or child and parent wait for each other.
extern char** environ;

std::string program_path()
{
    return ARGV_VETTORE_PATH;
}

std::vector<std::string> built_command(const std::string& executable)
{
    // The macro stands inside the braces, so it may expand to no words or to several. The
    // executable goes last, and emulated() takes any word before it as a launcher.
    std::vector<std::string> command = {ARGV_VETTORE_LAUNCHER};
    command.push_back(executable);
    return command;
}

bool emulated()
{
    return built_command("").size() > 1;
}

std::vector<std::string> preloading(const std::string& library)
{
    // Under QEMU's user mode a plain LD_PRELOAD would act on the emulator itself; QEMU_SET_ENV
    // hands it to the emulated program instead.
    std::vector<std::string> settings = {(emulated() ? "QEMU_SET_ENV=LD_PRELOAD=" : "LD_PRELOAD=") +
                                         library};
#ifdef ARGV_VETTORE_SANITIZED
    const char* const asan = std::getenv("ASAN_OPTIONS");
    // Appended, so that options already set stay in force. Without it AddressSanitizer stops the
    // program at start when a preloaded library comes before its runtime.
    settings.push_back("ASAN_OPTIONS=" + std::string(asan != nullptr ? asan : "") +
                       ":verify_asan_link_order=0");
#endif
    return settings;
}

namespace {

[[noreturn]] void fail(const char* what)
{
    throw std::runtime_error(std::string(what) + ": " + std::strerror(errno));
}

// The pointers lead into the words' own buffers, so words must outlive the result and stay
// unchanged. The closing null is how execve finds the end.
std::vector<char*> pointers_to(std::vector<std::string>& words)
{
    std::vector<char*> pointers;
    for (std::string& word : words) {
        pointers.push_back(word.data());
    }
    pointers.push_back(nullptr);
    return pointers;
}

// The tests' environment with the child's settings applied.
std::vector<std::string> environment_for(const Spawn& child)
{
    std::vector<std::string> variables;
    for (char** variable = environ; *variable != nullptr; ++variable) {
        variables.emplace_back(*variable);
    }
    for (const std::string& setting : child.environment) {
        // Without a '=' the whole setting is the name, so "LANG" only removes the variable, while
        // "LANG=C" replaces it. Matching on the name plus '=' keeps "PATH" from removing
        // "PATHS=x".
        const std::string name = setting.substr(0, setting.find('='));
        std::erase_if(variables, [&](const std::string& variable) {
            return variable.starts_with(name + "=");
        });
        if (setting.find('=') != std::string::npos) {
            variables.push_back(setting);
        }
    }
    return variables;
}

// Above any number that a child's descriptor is given.
constexpr int out_of_the_way = 100;

// In the child, between fork and exec: only calls that are safe there,
// since the tests have threads of their own.
[[noreturn]] void become(const Spawn& child, char* const argv[], char* const envp[])
{
    if (child.controlling_terminal >= 0) {
        // Only a session leader without a terminal can take one, hence setsid first. This comes
        // before the descriptors move, while the terminal's number still means what it meant in
        // the parent.
        setsid();
        ioctl(child.controlling_terminal, TIOCSCTTY, 0);
    }
    // Each through a number of its own first, so that no descriptor is put
    // in place over one that another is still to be made from. A parent's
    // -1 leaves the child's closed.
    std::array<int, out_of_the_way> moved{};
    const std::size_t count = std::min(child.descriptors.size(), moved.size());
    for (std::size_t i = 0; i < count; ++i) {
        const int from = child.descriptors[i].second;
        moved[i] = from < 0 ? -1 : fcntl(from, F_DUPFD_CLOEXEC, out_of_the_way);
    }
    for (std::size_t i = 0; i < count; ++i) {
        const int to = child.descriptors[i].first;
        if (moved[i] < 0) {
            close(to);
        } else {
            // To swap 1 and 2, the copies land on 100 and 101 and then go to 2 and 1. The copies
            // close at exec, but dup2 clears that flag on its target, which stays open.
            dup2(moved[i], to);
        }
    }
    // After the descriptors, since a low limit on open files would make the copies to 100 and
    // above fail.
    for (const auto& [resource, limit] : child.limits) {
        const rlimit both{limit, limit};
        setrlimit(resource, &both);
    }
    // Ignored signals and the signal mask survive exec, so both are set afresh rather than
    // inherited from the test runner.
    for (int number = 1; number < NSIG; ++number) {
        const bool ignored = std::find(child.ignored_signals.begin(), child.ignored_signals.end(),
                                       number) != child.ignored_signals.end();
        signal(number, ignored ? SIG_IGN : SIG_DFL);
    }
    sigset_t none{};
    sigemptyset(&none);
    sigprocmask(SIG_SETMASK, &none, nullptr);
    execve(argv[0], argv, envp);
    // Reached only when execve fails. Unlike exit, this neither flushes the stdio buffers copied
    // from the parent nor runs its exit handlers.
    _exit(127);
}

} // namespace

pid_t spawn(const Spawn& child)
{
    // All allocation happens before fork: another thread may hold the heap's lock at that moment,
    // and in the child nobody would release it.
    std::vector<std::string> words = child.argv;
    std::vector<std::string> variables = environment_for(child);
    const std::vector<char*> argv = pointers_to(words);
    const std::vector<char*> envp = pointers_to(variables);
    const pid_t pid = fork();
    if (pid < 0) {
        fail("fork");
    }
    if (pid == 0) {
        become(child, argv.data(), envp.data());
    }
    return pid;
}

void collect(std::span<Stream> streams, Patience patience, const std::function<bool()>& done)
{
    std::vector<pollfd> ready;
    for (const Stream& stream : streams) {
        // Poll skips a negative descriptor, so ended streams keep their place and ready[i] still
        // belongs to streams[i].
        ready.push_back({stream.ended ? -1 : stream.fd, POLLIN, 0});
    }
    // The first wait has its own patience, and every later one starts anew after output, so
    // neither bounds the total time. An empty value waits without end.
    std::optional<std::chrono::milliseconds> wait = patience.first;
    const auto open = [&] {
        return std::any_of(streams.begin(), streams.end(),
                           [](const Stream& stream) { return !stream.ended; });
    };
    while (open() && !(done && done())) {
        const int timeout = wait ? static_cast<int>(wait->count()) : -1;
        const int count = poll(ready.data(), ready.size(), timeout);
        if (count < 0 && errno == EINTR) {
            continue;
        }
        if (count < 0) {
            fail("poll");
        }
        if (count == 0) {
            return;
        }
        for (std::size_t i = 0; i < streams.size(); ++i) {
            Stream& stream = streams[i];
            if (stream.ended || ready[i].revents == 0) {
                continue;
            }
            std::array<char, 65536> chunk{};
            const std::size_t room = std::min(chunk.size(), stream.limit - stream.text->size());
            const ssize_t got = read(stream.fd, chunk.data(), room);
            if (got > 0) {
                stream.text->append(chunk.data(), static_cast<std::size_t>(got));
            }
            // With a limit of 10 and 8 bytes held, at most 2 more are read, then the descriptor is
            // closed. A stream that ends by itself keeps its descriptor open for the caller.
            if (stream.text->size() >= stream.limit) {
                close(stream.fd);
                stream.fd = -1;
            }
            if (got <= 0 || stream.fd < 0) {
                stream.ended = true;
                ready[i].fd = -1;
            }
        }
        wait = patience.then;
    }
}

bool holds_within(std::chrono::milliseconds patience, const std::function<bool()>& done,
                  const std::function<void()>& wait)
{
    // The condition is tested before the deadline, so it is tried at least once, and one that
    // comes true during the last wait still counts.
    const auto deadline = std::chrono::steady_clock::now() + patience;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        wait();
    }
    return true;
}

std::string described(WaitStatus status)
{
    const int raw = status.raw;
    if (WIFEXITED(raw)) {
        return "exited with " + std::to_string(WEXITSTATUS(raw));
    }
    const bool stopped = WIFSTOPPED(raw);
    const int number = stopped ? WSTOPSIG(raw) : WIFSIGNALED(raw) ? WTERMSIG(raw) : 0;
    if (number == 0) {
        return "continued";
    }
    return std::string(stopped ? "stopped" : "ended") + " by signal " + std::to_string(number) +
           " (" + strsignal(number) + ")";
}

WaitStatus wait_for(pid_t pid, rusage* usage)
{
    int raw = 0;
    // Without WUNTRACED this returns for an ended child, not a stopped one; a signal that
    // interrupts the wait merely restarts it.
    while (wait4(pid, &raw, 0, usage) < 0) {
        if (errno != EINTR) {
            fail("wait4");
        }
    }
    return {raw};
}

std::optional<WaitStatus> ended_yet(pid_t pid)
{
    int raw = 0;
    // A child still running gives 0 and an error -1, both reported as no status. Success reaps the
    // child, so its status can be had only once.
    return waitpid(pid, &raw, WNOHANG) == pid ? std::optional{WaitStatus{raw}} : std::nullopt;
}

namespace {

testing::AssertionResult status_is(const std::optional<WaitStatus>& status, bool is,
                                   const std::string& expected)
{
    if (!status) {
        return testing::AssertionFailure() << "no status, where one " << expected << " was due";
    }
    if (!is) {
        return testing::AssertionFailure()
               << "the child " << described(*status) << ", not " << expected;
    }
    return testing::AssertionSuccess() << "the child " << described(*status);
}

} // namespace

testing::AssertionResult exited_with(const std::optional<WaitStatus>& status, int code)
{
    // The test for a status comes first, so an empty one is never dereferenced; status_is then
    // reports it as missing.
    return status_is(status, status && WIFEXITED(status->raw) && WEXITSTATUS(status->raw) == code,
                     "exited with " + std::to_string(code));
}

testing::AssertionResult ended_by(const std::optional<WaitStatus>& status, int signal_number)
{
    return status_is(status,
                     status && WIFSIGNALED(status->raw) && WTERMSIG(status->raw) == signal_number,
                     "ended by signal " + std::to_string(signal_number));
}

testing::AssertionResult stopped_by(const std::optional<WaitStatus>& status, int signal_number)
{
    return status_is(status,
                     status && WIFSTOPPED(status->raw) && WSTOPSIG(status->raw) == signal_number,
                     "stopped by signal " + std::to_string(signal_number));
}
