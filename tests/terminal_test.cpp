// The program on a terminal: a pseudo-terminal is its standard input and
// output, the test plays the user at the other end and holds the terminal
// open itself, to read its settings and what input is left after a run.
#include "process.h"

#include <array>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <optional>
#include <poll.h>
#include <pty.h>
#include <regex>
#include <string>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

using namespace std::chrono_literals;

const std::string colours = "\033]10;#000080\a\033]11;#FFFFFF\a\033[34;107m";
const std::string prompt = "Premere un tasto per continuare . . . ";
constexpr auto patience = 10s;

std::string literal(const std::string& text)
{
    static const std::regex special(R"([.^$|()\[\]{}*+?\\])");
    return std::regex_replace(text, special, R"(\$&)");
}

const std::string value_line = "([0-9]|[1-9][0-9])";

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag &&
           std::equal(std::begin(a.c_cc), std::end(a.c_cc), std::begin(b.c_cc));
}

class Terminal
{
  public:
    // With output_to_pipe, standard output is a pipe and only standard input
    // and the error stream are the terminal.
    explicit Terminal(const std::vector<std::string>& args, bool output_to_pipe = false)
    {
        if (openpty(&master_, &slave_, nullptr, nullptr, nullptr) != 0) {
            throw std::runtime_error("openpty");
        }
        std::array<int, 2> out_pipe{-1, -1};
        if (output_to_pipe && pipe(out_pipe.data()) != 0) {
            throw std::runtime_error("pipe");
        }
        tcgetattr(slave_, &initial_);
        pid_ = fork();
        if (pid_ == 0) {
            setsid();
            ioctl(slave_, TIOCSCTTY, 0);
            dup2(slave_, STDIN_FILENO);
            dup2(output_to_pipe ? out_pipe[1] : slave_, STDOUT_FILENO);
            dup2(slave_, STDERR_FILENO);
            std::string path = program_path();
            std::vector<std::string> copies = args;
            std::vector<char*> argv{path.data()};
            for (std::string& arg : copies) {
                argv.push_back(arg.data());
            }
            argv.push_back(nullptr);
            execv(path.c_str(), argv.data());
            _exit(127);
        }
        if (output_to_pipe) {
            close(out_pipe[1]);
            piped_fd_ = out_pipe[0];
        }
    }

    Terminal(const Terminal&) = delete;
    Terminal& operator=(const Terminal&) = delete;

    ~Terminal()
    {
        if (!status_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        for (const int fd : {master_, slave_, piped_fd_}) {
            if (fd >= 0) {
                close(fd);
            }
        }
    }

    // Reads the screen until it holds text.
    bool wait_for_screen(const std::string& text)
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (screen_.find(text) == std::string::npos) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            read_screen(50ms);
        }
        return true;
    }

    // Waits until the program has put the terminal into its key mode.
    bool wait_for_key_mode()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while ((settings().c_lflag & ICANON) != 0) {
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    void type(const std::string& keys)
    {
        ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
    }

    bool running()
    {
        return !poll_status();
    }

    // The raw wait status, once the program has ended within our patience.
    std::optional<int> wait_status()
    {
        const auto deadline = std::chrono::steady_clock::now() + patience;
        while (!poll_status() && std::chrono::steady_clock::now() < deadline) {
            read_screen(20ms);
        }
        read_screen(0ms);
        return status_;
    }

    termios settings() const
    {
        termios now{};
        tcgetattr(slave_, &now);
        return now;
    }

    const termios& initial_settings() const
    {
        return initial_;
    }

    // Input that reached the terminal but no reader: what the shell would get.
    std::string unread_input()
    {
        termios peek = settings();
        peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
        peek.c_cc[VMIN] = 0;
        peek.c_cc[VTIME] = 0;
        tcsetattr(slave_, TCSANOW, &peek);
        std::array<char, 256> bytes{};
        const ssize_t got = read(slave_, bytes.data(), bytes.size());
        return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : "";
    }

    const std::string& screen() const
    {
        return screen_;
    }

    std::string piped_output()
    {
        std::string text;
        std::array<char, 4096> chunk{};
        for (ssize_t got = 0; (got = read(piped_fd_, chunk.data(), chunk.size())) > 0;) {
            text.append(chunk.data(), static_cast<std::size_t>(got));
        }
        return text;
    }

    pid_t pid() const
    {
        return pid_;
    }

  private:
    void read_screen(std::chrono::milliseconds timeout)
    {
        pollfd fd{master_, POLLIN, 0};
        while (poll(&fd, 1, static_cast<int>(timeout.count())) > 0) {
            std::array<char, 4096> chunk{};
            const ssize_t got = read(master_, chunk.data(), chunk.size());
            if (got <= 0) {
                return;
            }
            screen_.append(chunk.data(), static_cast<std::size_t>(got));
            timeout = 0ms;
        }
    }

    bool poll_status()
    {
        int status = 0;
        if (!status_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            status_ = status;
        }
        return status_.has_value();
    }

    int master_ = -1;
    int slave_ = -1;
    int piped_fd_ = -1;
    pid_t pid_ = -1;
    termios initial_{};
    std::string screen_;
    std::optional<int> status_;
};

struct KeyCase
{
    const char* name;
    // A key's bytes, in pieces as they arrive: over a slow link the rest
    // of an escape sequence may come a little after its first byte.
    std::vector<std::string> pieces;

    friend void PrintTo(const KeyCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class OneKey : public testing::TestWithParam<KeyCase>
{
};

TEST_P(OneKey, EndsTheWaitWholeAndLeavesTheTerminalAsItWas)
{
    Terminal terminal({"3"});
    ASSERT_TRUE(terminal.wait_for_screen(prompt)) << terminal.screen();
    ASSERT_TRUE(terminal.wait_for_key_mode());
    EXPECT_EQ(terminal.settings().c_lflag & (ICANON | ECHO), 0U);
    EXPECT_NE(terminal.settings().c_lflag & ISIG, 0U);
    std::this_thread::sleep_for(300ms);
    EXPECT_TRUE(terminal.running()) << "the program did not wait for the key";

    for (const std::string& piece : GetParam().pieces) {
        terminal.type(piece);
        std::this_thread::sleep_for(30ms);
    }
    const std::optional<int> status = terminal.wait_status();
    ASSERT_TRUE(status) << "the key did not end the wait";
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    const std::regex expected(literal(colours + "dimensione del vettore = 3\r\n\r\n") + value_line +
                              "\r\n" + value_line + "\r\n" + value_line + "\r\n" +
                              literal(prompt + "\r\n"));
    EXPECT_TRUE(std::regex_match(terminal.screen(), expected)) << terminal.screen();
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
    EXPECT_EQ(terminal.unread_input(), "");
}

INSTANTIATE_TEST_SUITE_P(Keys, OneKey,
                         testing::Values(KeyCase{"letter", {"x"}}, KeyCase{"enter", {"\r"}},
                                         KeyCase{"escape", {"\033"}},
                                         KeyCase{"arrow_up", {"\033[A"}},
                                         KeyCase{"arrow_up_slow_link", {"\033", "[A"}},
                                         KeyCase{"f1", {"\033OP"}}, KeyCase{"f5", {"\033[15~"}},
                                         KeyCase{"e_grave", {"\xc3\xa8"}}));

struct SignalCase
{
    const char* name;
    std::string key; // sent as typed, or empty to send the signal itself
    int signal_number;

    friend void PrintTo(const SignalCase& c, std::ostream* os)
    {
        *os << c.name;
    }
};

class SignalDuringTheWait : public testing::TestWithParam<SignalCase>
{
};

TEST_P(SignalDuringTheWait, EndsTheProgramAndRestoresTheTerminal)
{
    Terminal terminal({"3"});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    if (GetParam().key.empty()) {
        kill(terminal.pid(), GetParam().signal_number);
    } else {
        terminal.type(GetParam().key);
    }
    const std::optional<int> status = terminal.wait_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFSIGNALED(*status) && WTERMSIG(*status) == GetParam().signal_number);
    EXPECT_TRUE(same_settings(terminal.settings(), terminal.initial_settings()));
}

INSTANTIATE_TEST_SUITE_P(Signals, SignalDuringTheWait,
                         testing::Values(SignalCase{"ctrl_c", "\x03", SIGINT},
                                         SignalCase{"sigterm", "", SIGTERM},
                                         SignalCase{"sighup", "", SIGHUP}));

TEST(TerminalRun, WrongArgumentsAreReportedBeforeTheWaitWithStatus0)
{
    Terminal terminal({});
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    terminal.type(" ");
    const std::optional<int> status = terminal.wait_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 0);
    EXPECT_EQ(terminal.screen(),
              colours + "numero di parametri non corretto\r\n" + prompt + "\r\n");
}

TEST(TerminalRun, RedirectedOutputGetsOnlyTheListingAndThePromptStaysOnTheTerminal)
{
    Terminal terminal({"2"}, true);
    ASSERT_TRUE(terminal.wait_for_screen(prompt));
    ASSERT_TRUE(terminal.wait_for_key_mode());
    terminal.type("q");
    const std::optional<int> status = terminal.wait_status();
    ASSERT_TRUE(status);
    EXPECT_TRUE(WIFEXITED(*status) && WEXITSTATUS(*status) == 1);
    EXPECT_EQ(terminal.screen(), prompt + "\r\n");
    const std::regex listing("dimensione del vettore = 2\n\n" + value_line + "\n" + value_line +
                             "\n");
    const std::string piped = terminal.piped_output();
    EXPECT_TRUE(std::regex_match(piped, listing)) << piped;
}

} // namespace
