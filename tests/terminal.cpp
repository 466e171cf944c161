// SPDX-License-Identifier: MIT
#include "terminal.h"

#include "listing.h"
#include "process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

// Runs the program under job_shell on a new pseudo-terminal and lets a test act as its user, next
// to helpers that check terminal settings, wait statuses and listings. The constructor forks the
// shell; single letters then go to it through one pipe, and ints come back through another, first
// the program's pid, then its wait statuses. Screen output gathers in screen_ only while a waiting
// method reads the master side. Output sent to a pipe gathers in piped_, filled by a thread that
// must be joined before piped_ is read. next_status keeps ended_, on which piped_output and the
// destructor rely before they signal the pid.
bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc);
}

// No status at all, as after a timeout, counts as false. On Linux an exit with code 1 arrives as
// status 256, from which WEXITSTATUS takes the 1.
bool exited_with(const std::optional<int>& status, int code)
{
    return status && WIFEXITED(*status) && WEXITSTATUS(*status) == code;
}

bool ended_by(const std::optional<int>& status, int signal_number)
{
    return status && WIFSIGNALED(*status) && WTERMSIG(*status) == signal_number;
}

bool stopped_by(const std::optional<int>& status, int signal_number)
{
    return status && WIFSTOPPED(*status) && WSTOPSIG(*status) == signal_number;
}

void expect_answered_listing(const std::string& screen, int count, const std::string& before)
{
    EXPECT_EQ(screen.substr(0, before.size()), before);
    const Listing listing = read_listing(screen.substr(before.size()), count, "\r\n");
    // Whatever follows the listing must be exactly the prompt and one line end, so a stray byte
    // after it fails the check.
    EXPECT_EQ(listing.rest, prompt + "\r\n");
}

namespace {

constexpr int commands_fd = 3;
constexpr int reports_fd = 4;

// Out of the way of the descriptors that the child puts in place, and
// closed in the program unless put there.
int moved_up(int fd)
{
    // Takes the lowest free descriptor from 10 up, so the child's later dup2 onto 0 to 4 cannot
    // overwrite one still needed. The copy made by dup2 does not inherit close-on-exec, so just
    // the ones put in place outlive the exec.
    const int moved = fcntl(fd, F_DUPFD_CLOEXEC, 10);
    close(fd);
    if (moved < 0) {
        throw std::runtime_error("fcntl");
    }
    return moved;
}

std::array<int, 2> make_pipe()
{
    std::array<int, 2> ends{};
    if (pipe(ends.data()) != 0) {
        throw std::runtime_error("pipe");
    }
    return {moved_up(ends[0]), moved_up(ends[1])};
}

bool read_int(int fd, int& value, std::chrono::milliseconds patience)
{
    pollfd ready{fd, POLLIN, 0};
    // False on a timeout, and also at end of file, where poll reports the pipe but read gives 0
    // bytes.
    return poll(&ready, 1, static_cast<int>(patience.count())) > 0 &&
           read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
}

} // namespace

Terminal::Terminal(TerminalLaunch launch)
{
    if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
        throw std::runtime_error("openpty");
    }
    master_ = moved_up(master_);
    slave_ = moved_up(slave_);
    if (launch.pager_mode) {
        termios pager{};
        tcgetattr(slave_, &pager);
        pager.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
        pager.c_cc[VMIN] = 1;
        pager.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &pager);
    }
    // Taken after the pager mode is set, so that mode, if asked for, is part of the settings the
    // program starts with.
    tcgetattr(slave_, &initial_);
    const std::array<int, 2> commands = make_pipe();
    const std::array<int, 2> reports = make_pipe();
    std::array<int, 2> output{-1, -1};
    if (launch.output == TerminalLaunch::Output::file) {
        std::string name = "/tmp/argv_vettore_output.XXXXXX";
        const int file = mkstemp(name.data());
        // The name goes at once, while the file itself lives until its last descriptor is closed,
        // so nothing is left behind in /tmp.
        unlink(name.c_str());
        const int program_end = dup(file);
        output = {moved_up(file), moved_up(program_end)};
    } else if (launch.output != TerminalLaunch::Output::terminal) {
        output = make_pipe();
    }
    std::vector<std::string> words = built_command(JOB_SHELL_PATH);
    words.emplace_back(launch.background ? "bg" : "fg");
    words.insert(words.end(), launch.wrapper.begin(), launch.wrapper.end());
    // Ignored by env right before the program: an emulator that runs the
    // shell's side would not hand an ignored signal on through its exec.
    if (!launch.ignored_signals.empty()) {
        std::string numbers;
        for (const int number : launch.ignored_signals) {
            if (!numbers.empty()) {
                numbers += ',';
            }
            numbers += std::to_string(number);
        }
        // Signals 2 and 13, for example, give --ignore-signal=2,13. The words stand after the
        // wrapper, so env is what the wrapper runs and the program is what env runs.
        words.insert(words.end(), {"/usr/bin/env", "--ignore-signal=" + numbers});
    }
    const std::vector<std::string> program = built_command(program_path());
    words.insert(words.end(), program.begin(), program.end());
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    // Taken once words is complete, since a growing vector may move its strings.
    std::vector<char*> argv = argv_of(words);

    shell_ = fork();
    if (shell_ < 0) {
        throw std::runtime_error("fork");
    }
    if (shell_ == 0) {
        // A new session has no controlling terminal yet, which TIOCSCTTY needs in order to make
        // the pseudo-terminal the session's own.
        setsid();
        ioctl(slave_, TIOCSCTTY, 0);
        dup2(slave_, STDIN_FILENO);
        dup2(output[1] >= 0 ? output[1] : slave_, STDOUT_FILENO);
        dup2(slave_, STDERR_FILENO);
        dup2(commands[0], commands_fd);
        dup2(reports[1], reports_fd);
        // Whatever the test was started with (a background job of a
        // script has SIGINT ignored, say), the program gets only the
        // ignored signals that the test asks for.
        for (int number = 1; number < NSIG; ++number) {
            signal(number, SIG_DFL);
        }
        // Tests end it by signals that would otherwise leave a core behind.
        const rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        for (std::string& variable : launch.environment) {
            putenv(variable.data());
        }
        execv(argv[0], argv.data());
        // Leaves without running the exit handlers or flushing the stdio buffers that fork copied
        // from the test.
        _exit(127);
    }
    close(commands[0]);
    close(reports[1]);
    // While the test held this write end, the reading thread would never see the end of the pipe.
    // Without a pipe or file it is -1, and close merely fails.
    close(output[1]);
    commands_ = commands[1];
    reports_ = reports[0];
    pipe_ = output[0];
    if (!read_int(reports_, pid_, 10s)) {
        throw std::runtime_error("job_shell did not start the program");
    }
    if (launch.output == TerminalLaunch::Output::pipe_through_tee) {
        // Ends when read gives 0, once every write end is closed. What it writes to the slave side
        // comes back through the master into screen_, like output of the program's own.
        tee_ = std::thread([this, delay = launch.tee_delay] {
            std::array<char, 4096> chunk{};
            for (;;) {
                std::this_thread::sleep_for(delay);
                const ssize_t got = read(pipe_, chunk.data(), chunk.size());
                if (got <= 0) {
                    return;
                }
                piped_.append(chunk.data(), static_cast<std::size_t>(got));
                static_cast<void>(write(slave_, chunk.data(), static_cast<std::size_t>(got)));
            }
        });
    }
    if (launch.output == TerminalLaunch::Output::pipe_through_head) {
        tee_ = std::thread([this, delay = launch.tee_delay, lines = launch.head_lines] {
            std::this_thread::sleep_for(delay);
            std::array<char, 4096> chunk{};
            // Lines are counted after each whole chunk, so piped_ can hold more than asked for.
            // Closing the read end afterwards makes the program's next write fail with SIGPIPE or
            // EPIPE.
            while (std::count(piped_.begin(), piped_.end(), '\n') < lines) {
                const ssize_t got = read(pipe_, chunk.data(), chunk.size());
                if (got <= 0) {
                    break;
                }
                piped_.append(chunk.data(), static_cast<std::size_t>(got));
            }
            close(pipe_);
            pipe_ = -1;
        });
    }
}

Terminal::~Terminal()
{
    if (!ended_) {
        // Skipped once the end was reported, because the pid may by then belong to another
        // process.
        kill(pid_, SIGKILL);
    }
    close(commands_); // job_shell kills what is left of the job and ends
    waitpid(shell_, nullptr, 0);
    if (tee_.joinable()) {
        // Joined before the loop below, as the thread may itself close pipe_ and set it to -1.
        tee_.join();
    }
    for (const int fd : {master_, slave_, reports_, pipe_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void Terminal::read_screen(std::chrono::milliseconds timeout)
{
    pollfd fd{master_, POLLIN, 0};
    while (poll(&fd, 1, static_cast<int>(timeout.count())) > 0) {
        std::array<char, 4096> chunk{};
        const ssize_t got = read(master_, chunk.data(), chunk.size());
        if (got <= 0) {
            return;
        }
        screen_.append(chunk.data(), static_cast<std::size_t>(got));
        // Only the first poll waits; after that the loop takes what is already there and returns.
        timeout = 0ms;
    }
}

bool Terminal::wait_for_screen(const std::string& text, int times)
{
    // Counts over everything shown since the start, without overlaps, so waiting for a second
    // prompt takes times = 2, not another call with 1.
    const auto count = [&] {
        int found = 0;
        for (std::size_t at = screen_.find(text); at != std::string::npos;
             at = screen_.find(text, at + text.size())) {
            ++found;
        }
        return found;
    };
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (count() < times) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        read_screen(20ms);
    }
    return true;
}

bool Terminal::wait_for_key_mode()
{
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    // Key mode is recognised by ICANON being off, so this returns at once on a terminal launched
    // in pager mode. Reading the screen meanwhile keeps the program from blocking on a full
    // terminal buffer.
    while ((settings().c_lflag & ICANON) != 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        read_screen(10ms);
    }
    return true;
}

void Terminal::type(const std::string& keys)
{
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

std::optional<int> Terminal::next_status(std::chrono::milliseconds patience)
{
    const auto deadline = std::chrono::steady_clock::now() + patience;
    // Looks for a report at least once, even with a patience of 0.
    do {
        int status = 0;
        if (read_int(reports_, status, 0ms)) {
            // A stopped program can still be continued, so it does not count as ended.
            ended_ = !WIFSTOPPED(status);
            read_screen(0ms);
            return status;
        }
        read_screen(10ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return std::nullopt;
}

std::optional<int> Terminal::answer_prompt(const std::string& key)
{
    // Both are awaited because a key typed while ICANON is still on would be held back until a
    // newline.
    if (!wait_for_screen(prompt) || !wait_for_key_mode()) {
        ADD_FAILURE() << "no prompt in key mode on " << shown(screen_);
        return std::nullopt;
    }
    type(key);
    return next_status();
}

void Terminal::command(char c)
{
    ASSERT_EQ(write(commands_, &c, 1), 1);
}

void Terminal::fg()
{
    command('f');
}

void Terminal::bg()
{
    command('b');
}

termios Terminal::settings() const
{
    termios now{};
    tcgetattr(slave_, &now);
    return now;
}

void Terminal::set_settings(const termios& settings)
{
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
}

std::string Terminal::unread_input()
{
    const termios before = settings();
    termios peek = before;
    // In canonical mode read would hand over finished lines only. With VMIN and VTIME at 0 it
    // returns at once, even with nothing there.
    peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    peek.c_cc[VMIN] = 0;
    peek.c_cc[VTIME] = 0;
    // TCSANOW leaves the waiting input in place, where TCSAFLUSH would discard it. The read below
    // does consume it, so a second call does not return the same bytes.
    tcsetattr(slave_, TCSANOW, &peek);
    std::array<char, 4096> bytes{};
    const ssize_t got = read(slave_, bytes.data(), bytes.size());
    tcsetattr(slave_, TCSANOW, &before);
    return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : "";
}

std::string Terminal::piped_output()
{
    // The pipe ends with the program; a failed test must not wait for it.
    if (!ended_) {
        ADD_FAILURE() << "the program is still running";
        kill(pid_, SIGKILL);
        next_status();
    }
    if (tee_.joinable()) {
        tee_.join();
    }
    std::array<char, 4096> chunk{};
    for (ssize_t got = 0;
         (got = pread(pipe_, chunk.data(), chunk.size(), static_cast<off_t>(piped_.size()))) > 0;) {
        piped_.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return piped_;
}

void Terminal::close_pipe()
{
    close(pipe_);
    // Keeps the destructor from closing the same number again, which might by then be another open
    // descriptor.
    pipe_ = -1;
}
