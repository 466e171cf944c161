// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// pager [ESCAPE_MS]: a stand-in for less, for the terminal tests. It takes
// the terminal as less does: it saves the mode that it finds, sets a key
// mode of its own, shows its input, and reads keys until q; it puts back
// what it saved when it quits, for a shell escape (!, which lasts
// ESCAPE_MS) and when it is stopped, and sets its own mode again after.
// Each other key it shows as (k), so that a test sees which keys reached it.
#include <array>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <termios.h>
#include <thread>
#include <unistd.h>

namespace {

int terminal = -1;
termios saved{};
termios own{};

void put(int fd, const char* text, std::size_t size)
{
    const ssize_t written = write(fd, text, size);
    static_cast<void>(written);
}

// The stop itself comes once SIGTSTP, held back while its handler runs,
// is let in with its default action.
extern "C" void on_stop(int /*number*/)
{
    tcsetattr(terminal, TCSANOW, &saved);
    signal(SIGTSTP, SIG_DFL);
    sigset_t stop{};
    sigemptyset(&stop);
    sigaddset(&stop, SIGTSTP);
    raise(SIGTSTP);
    sigprocmask(SIG_UNBLOCK, &stop, nullptr);
    signal(SIGTSTP, on_stop);
    tcsetattr(terminal, TCSANOW, &own);
}

} // namespace

int main(int argc, char* argv[])
{
    const int escape_ms = argc > 1 ? std::atoi(argv[1]) : 300;
    terminal = open("/dev/tty", O_RDWR | O_CLOEXEC);
    if (terminal < 0 || tcgetattr(terminal, &saved) != 0) {
        return 2;
    }
    own = saved;
    own.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL);
    own.c_cc[VMIN] = 1;
    own.c_cc[VTIME] = 0;
    tcsetattr(terminal, TCSANOW, &own);
    signal(SIGTSTP, on_stop);
    signal(SIGINT, SIG_IGN);

    std::array<char, 4096> chunk{};
    for (ssize_t got = 0; (got = read(STDIN_FILENO, chunk.data(), chunk.size())) > 0;) {
        put(STDOUT_FILENO, chunk.data(), static_cast<std::size_t>(got));
    }
    for (char key = 0; read(terminal, &key, 1) == 1;) {
        if (key == 'q') {
            break;
        }
        if (key == '!') {
            tcsetattr(terminal, TCSANOW, &saved);
            std::this_thread::sleep_for(std::chrono::milliseconds(escape_ms));
            tcsetattr(terminal, TCSANOW, &own);
            continue;
        }
        const std::array<char, 3> shown{'(', key, ')'};
        put(STDOUT_FILENO, shown.data(), shown.size());
    }
    tcsetattr(terminal, TCSANOW, &saved);
    return 0;
}
