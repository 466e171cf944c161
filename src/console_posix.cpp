// The console's jobs on a POSIX terminal, which has no command processor to
// do them: escape sequences colour the window, and the key is read in
// non-canonical mode, with the terminal's settings restored on every path.
#include "console.h"

#include <array>
#include <cerrno>
#include <csignal>
#include <cstddef>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <termios.h>
#include <unistd.h>

namespace {

// OSC 10 and 11 recolour the whole window, what is on it already included,
// and outlast the program; SGR 34;107 gives the same colours on terminals
// without them, such as the Linux console. Nothing resets them at the end.
constexpr std::string_view colour_sequence = "\033]10;#000080\a"
                                             "\033]11;#FFFFFF\a"
                                             "\033[34;107m";

constexpr std::string_view prompt = "Premere un tasto per continuare . . . ";

constexpr std::array restoring_signals = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

void write_all(int fd, std::string_view text)
{
    if (fd < 0) {
        return;
    }
    while (!text.empty()) {
        const ssize_t written = write(fd, text.data(), text.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written <= 0) {
            return;
        }
        text.remove_prefix(static_cast<std::size_t>(written));
    }
}

ssize_t read_input(std::span<unsigned char> bytes)
{
    ssize_t got = 0;
    do {
        got = read(STDIN_FILENO, bytes.data(), bytes.size());
    } while (got < 0 && errno == EINTR);
    return got;
}

// Without a terminal there is no key, but a byte of input stands for one, as
// under the command processor; the end of input, or none at all, ends the wait.
void read_one_byte()
{
    std::array<unsigned char, 1> byte{};
    read_input(byte);
}

// The settings in force before the wait and the signal actions that the key
// mode replaced; a signal during the wait puts the settings back.
termios saved_settings{};
std::array<struct sigaction, restoring_signals.size()> saved_actions{};

extern "C" void restore_settings_and_die(int signal_number)
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    // Installed with SA_RESETHAND: this raise meets the default action.
    static_cast<void>(raise(signal_number));
}

// Non-canonical input without echo, one byte at a time. ISIG stays, so
// Ctrl-C still interrupts; the settings come back on that path too.
bool enter_key_mode()
{
    if (tcgetattr(STDIN_FILENO, &saved_settings) != 0) {
        return false;
    }
    struct sigaction restoring
    {
    };
    restoring.sa_handler = restore_settings_and_die;
    restoring.sa_flags = static_cast<int>(SA_RESETHAND);
    sigemptyset(&restoring.sa_mask);
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        sigaction(restoring_signals[i], nullptr, &saved_actions[i]);
        // A signal that the caller ignores (nohup, a background job) stays ignored.
        if (saved_actions[i].sa_handler != SIG_IGN) {
            sigaction(restoring_signals[i], &restoring, nullptr);
        }
    }
    termios key_mode = saved_settings;
    key_mode.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    key_mode.c_cc[VMIN] = 1;
    key_mode.c_cc[VTIME] = 0;
    // Should the terminal refuse the mode, the wait still takes place, for a line.
    tcsetattr(STDIN_FILENO, TCSANOW, &key_mode);
    return true;
}

void leave_key_mode()
{
    tcsetattr(STDIN_FILENO, TCSANOW, &saved_settings);
    for (std::size_t i = 0; i < restoring_signals.size(); ++i) {
        sigaction(restoring_signals[i], &saved_actions[i], nullptr);
    }
}

// One key, however many bytes it sends: arrows and function keys send an
// escape sequence, keys beyond ASCII a multi-byte character. What follows
// such a first byte within a tenth of a second belongs to the key, so none
// of it reaches the shell afterwards.
void read_one_key()
{
    constexpr unsigned char escape = 0x1b;
    constexpr unsigned char first_beyond_ascii = 0x80;
    // Room for the longest key sequence, so one read takes a whole key.
    constexpr std::size_t longest_key = 64;
    std::array<unsigned char, longest_key> bytes{};
    if (read_input(bytes) > 0 && (bytes[0] == escape || bytes[0] >= first_beyond_ascii)) {
        termios rest_of_key{};
        if (tcgetattr(STDIN_FILENO, &rest_of_key) == 0) {
            rest_of_key.c_cc[VMIN] = 0;
            rest_of_key.c_cc[VTIME] = 1;
            if (tcsetattr(STDIN_FILENO, TCSANOW, &rest_of_key) == 0) {
                while (read_input(bytes) > 0) {
                }
            }
        }
    }
}

// The prompt goes where the user looks, never into a redirected output.
int open_prompt_terminal(bool key_from_terminal)
{
    if (isatty(STDOUT_FILENO) != 0) {
        return STDOUT_FILENO;
    }
    return key_from_terminal ? open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC) : -1;
}

} // namespace

void colour_console()
{
    if (isatty(STDOUT_FILENO) != 0) {
        write_all(STDOUT_FILENO, colour_sequence);
    }
}

void wait_for_key()
{
    const bool key_from_terminal = isatty(STDIN_FILENO) != 0;
    const int prompt_fd = open_prompt_terminal(key_from_terminal);
    // The mode comes before the prompt, so that no key meets the old one.
    if (key_from_terminal && enter_key_mode()) {
        write_all(prompt_fd, prompt);
        read_one_key();
        leave_key_mode();
    } else {
        write_all(prompt_fd, prompt);
        read_one_byte();
    }
    write_all(prompt_fd, "\n");
    if (prompt_fd > STDOUT_FILENO) {
        close(prompt_fd);
    }
}

bool prepare_output()
{
    if (isatty(STDOUT_FILENO) != 0) {
        return true;
    }
#ifdef F_SETPIPE_SZ
    // With a pipe of the default 64 KiB, writer and reader take turns at
    // every block; a larger one lets both of them run.
    constexpr int pipe_size = 1 << 20;
    const int current = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (current >= 0 && current < pipe_size) {
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipe_size);
    }
#endif
    return false;
}
