// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The shell on its pseudo-terminal, with the built program first on its
// PATH.
#include "shell_session.h"

#include "listing.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unistd.h>
#include <utility>

namespace {

// Tries the directories of PATH in order and returns the first that holds name as something this
// user may execute: with /usr/local/bin:/usr/bin and a zsh only in the second, the result is
// /usr/bin/zsh. An empty entry, which a shell takes as the current directory, is passed over.
std::optional<std::string> installed(const std::string& name)
{
    const char* const path = std::getenv("PATH");
    std::istringstream dirs(path != nullptr ? path : "/usr/bin:/bin");
    for (std::string dir; std::getline(dirs, dir, ':');) {
        const std::string candidate = dir + "/" + name;
        if (!dir.empty() && access(candidate.c_str(), X_OK) == 0) {
            return candidate;
        }
    }
    return std::nullopt;
}

// Each shell interactive, without the files that would make it the user's.
const std::map<std::string, std::vector<std::string>> shell_options = {
    {"bash", {"--norc", "--noprofile", "-i"}},
    {"zsh", {"-f", "-i"}},
    {"fish", {"--no-config", "-i"}},
    {"yash", {"--norcfile", "-i"}},
    {"ksh93", {"-i"}},
};

// Streams to the end rather than asking for a size first, since files under /proc report a size of
// 0. A file that cannot be opened gives an empty string.
std::string read_file(const std::filesystem::path& path)
{
    std::ifstream file(path);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

} // namespace

std::optional<ShellSession> ShellSession::start(const std::string& shell,
                                                const std::vector<int>& ignored_signals)
{
    const std::optional<std::string> path = installed(shell);
    // Tests skip on nothing, so an emulated run is skipped just as a missing shell is.
    if (!path || emulated()) {
        return std::nullopt;
    }
    ShellSession session(shell, *path, ignored_signals);
    // Once the shell has written its first prompt, what is typed is echoed
    // after it.
    session.output_of("true");
    // The move into the optional leaves the local session empty, so that its destructor neither
    // kills the shell nor removes its home.
    return session;
}

ShellSession::ShellSession(const std::string& shell, const std::string& path,
                           const std::vector<int>& ignored_signals)
{
    std::string home = (std::filesystem::temp_directory_path() / "argv_vettore_home.XXXXXX");
    // mkdtemp replaces the X's in place, so home holds the real path only after this call.
    if (mkdtemp(home.data()) == nullptr) {
        throw std::runtime_error("mkdtemp");
    }
    home_ = home;
    winsize window{};
    window.ws_row = 24;
    window.ws_col = 80;
    int slave = -1;
    if (openpty(&master_, &slave, nullptr, nullptr, &window) != 0) {
        throw std::runtime_error("openpty");
    }
    std::vector<std::string> argv = {path};
    // A shell without an entry in shell_options throws std::out_of_range here.
    const std::vector<std::string>& options = shell_options.at(shell);
    argv.insert(argv.end(), options.begin(), options.end());
    const std::string program_dir = std::filesystem::path(program_path()).parent_path();
    const char* const search = std::getenv("PATH");
    pid_ = spawn(
        {.argv = argv,
         .descriptors = {{STDIN_FILENO, slave}, {STDOUT_FILENO, slave}, {STDERR_FILENO, slave}},
         .controlling_terminal = slave,
         .environment = {"TERM=dumb", "HOME=" + home_, "XDG_CONFIG_HOME=" + home_,
                         "XDG_DATA_HOME=" + home_, "HISTFILE=/dev/null", "ENV", "PS1=$ ",
                         "PROMPT_COMMAND",
                         "PATH=" + program_dir + ":" + (search != nullptr ? search : "")},
         .ignored_signals = ignored_signals});
    // The parent must not keep a slave end of its own: while one is open, reads of the master do
    // not report that the shell's side has gone.
    close(slave);
}

ShellSession::ShellSession(ShellSession&& other) noexcept
    : master_{std::exchange(other.master_, -1)}, pid_{std::exchange(other.pid_, -1)},
      home_{std::move(other.home_)}, screen_{std::move(other.screen_)}, marks_{other.marks_}
{
    // A moved-from string may still hold its text, and other's destructor would then delete the
    // directory that this session now owns.
    other.home_.clear();
}

ShellSession::~ShellSession()
{
    // A moved-from session has -1 here, which kill would take as every process it may signal.
    if (pid_ > 0) {
        // The shell's jobs get its SIGHUP as the terminal goes.
        kill(pid_, SIGHUP);
        // Ends a shell that outlives SIGHUP, so that the wait below cannot hang on it.
        kill(pid_, SIGKILL);
        ::wait_for(pid_);
    }
    if (master_ >= 0) {
        close(master_);
    }
    if (!home_.empty()) {
        // With an error code, a failed removal does not throw out of the destructor.
        std::error_code ignored;
        std::filesystem::remove_all(home_, ignored);
    }
}

void ShellSession::type(const std::string& keys)
{
    // A short write fails the test too. The assertion returns from this method alone; the caller
    // runs on.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

void ShellSession::type_line(const std::string& line)
{
    type(line + "\r");
}

void ShellSession::read_for(std::chrono::milliseconds patience)
{
    std::array stream{Stream{master_, &screen_}};
    collect(stream, {patience, patience});
}

bool ShellSession::wait_for(const std::string& text, int times)
{
    // Counts over the whole screen since the session began, so text that was already there
    // satisfies the wait at once; a second prompt has to be asked for with times = 2.
    const auto found = [&] { return occurrences(screen_, text) >= times; };
    std::array stream{Stream{master_, &screen_}};
    return holds_within(10s, found, [&] { collect(stream, {20ms, 0ms}); });
}

std::optional<std::string> ShellSession::output_of(const std::string& line)
{
    // The mark as the command prints it, which its echo does not hold.
    const std::string number = std::to_string(++marks_);
    const std::string mark = "mark" + number + "\r\n";
    const std::string typed_end = "ark " + number;
    const std::size_t from = screen_.size();
    // For mark 2 the line typed ends in "ark 2" while the command prints "mark2", so the wait for
    // "mark2\r\n" cannot be met by the echo.
    type_line(line + "; printf 'm%s%s\\n' ark " + number);
    if (!wait_for(mark)) {
        ADD_FAILURE() << "no " << mark << " after " << line << " in " << screen_;
        return std::nullopt;
    }
    const std::size_t end = screen_.find(mark, from);
    // The last echo before the mark counts, as a line may be echoed more than once. The output
    // starts after that echo's line end, or at from if no echo is found.
    const std::size_t echo = screen_.rfind(typed_end, end);
    const std::size_t start =
        echo == std::string::npos || echo < from ? from : screen_.find("\r\n", echo) + 2;
    // Where the mark stands on the echo's own line, the next line end is the mark's, start lies
    // past end, and the output is empty.
    return start <= end ? screen_.substr(start, end - start) : std::string{};
}

std::optional<std::string> ShellSession::stty()
{
    // The settings alone: a line typed before the shell prompts is echoed
    // before the prompt, which then stands in front of the output.
    std::optional<std::string> output = output_of("stty -g");
    if (!output) {
        return output;
    }
    const std::size_t last = output->find_last_not_of("\r\n");
    if (last == std::string::npos) {
        return std::string{};
    }
    // From "$ 500:5\r\n", last is 6 and before is 1, so the five characters from 2 on remain:
    // "500:5".
    const std::size_t before = output->find_last_of(" \r\n", last);
    const std::size_t first = before == std::string::npos ? 0 : before + 1;
    return output->substr(first, last + 1 - first);
}

pid_t ShellSession::newest_running(const std::string& program) const
{
    pid_t newest = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename();
        if (name.find_first_not_of("0123456789") != std::string::npos) {
            continue;
        }
        const pid_t pid = std::stoi(name);
        // The shell's pid serves as the session's id, which keeps out runs of the same program
        // elsewhere. A process that ends during the scan reads as empty and does not match. The
        // kernel cuts comm to 15 characters, so a longer program name would never match.
        if (getsid(pid) == pid_ && read_file(entry.path() / "comm") == program + "\n") {
            newest = std::max(newest, pid);
        }
    }
    return newest;
}

// A process that has ended but is not yet reaped still has its comm, so this also waits for its
// parent to collect it. The screen is read meanwhile, so that output cannot fill the terminal's
// buffer and block its writer.
bool ShellSession::wait_until_gone(const std::string& program)
{
    std::array stream{Stream{master_, &screen_}};
    return holds_within(
        10s, [&] { return newest_running(program) == 0; },
        [&] {
            collect(stream, {10ms, 0ms});
        });
}
