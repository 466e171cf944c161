// SPDX-License-Identifier: MIT
// The console's jobs on a POSIX terminal, which has no command processor to
// do them: escape sequences colour the window, and the wait reads one key in
// a key mode of its own (terminal_posix.cpp).
#include "console.h"
#include "delivery.h"
#include "posix_io.h"
#include "terminal_posix.h"

#include <array>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <string_view>
#include <unistd.h>

namespace {

// OSC 10 and 11 recolour the whole window, what is on it already included,
// and outlast the program; SGR 34;107 gives the same colours on terminals
// without them, such as the Linux console. Nothing resets them at the end.
constexpr std::string_view colour_sequence = "\033]10;#000080\a"
                                             "\033]11;#FFFFFF\a"
                                             "\033[34;107m";

constexpr std::string_view prompt = "Premere un tasto per continuare . . . ";

// Nothing to be done when the terminal takes no more: the run goes on.
void show(int fd, std::string_view text)
{
    static_cast<void>(write_all(fd, text));
}

// A dumb terminal shows escape sequences as text.
bool takes_escape_sequences()
{
    const char* const term = std::getenv("TERM");
    return term == nullptr || std::string_view{term} != "dumb";
}

enum class Key
{
    // By a key, or by the terminal hanging up.
    ended,
    // Stopped and continued before the key: the terminal is to be taken again.
    continued,
};

// One key, however many bytes it sends. Arrows and function keys send an
// escape sequence, keys beyond ASCII a multi-byte character, and a paste
// many keys at once; over a slow link the rest may follow a little later.
// What comes within a tenth of a second of such a first read belongs to
// it, and none of it reaches the shell afterwards.
Key read_one_key()
{
    if (await_input(no_timeout) == Input::continued) {
        return Key::continued;
    }
    // Room for the longest key sequence, so one read takes a whole key.
    constexpr std::size_t longest_key = 64;
    std::array<unsigned char, longest_key> bytes{};
    const ssize_t got = read_some(STDIN_FILENO, bytes);
    if (got <= 0) {
        return Key::ended;
    }
    constexpr unsigned char escape = 0x1b;
    constexpr unsigned char first_beyond_ascii = 0x80;
    if (got > 1 || bytes[0] == escape || bytes[0] >= first_beyond_ascii) {
        constexpr int rest_of_key_ms = 100;
        for (;;) {
            const Input input = await_input(rest_of_key_ms);
            if (input == Input::continued) {
                // The terminal was given back meanwhile; the key was pressed.
                return Key::ended;
            }
            if (input == Input::timed_out || read_some(STDIN_FILENO, bytes) <= 0) {
                break;
            }
        }
    }
    discard_input();
    return Key::ended;
}

// The wait on the terminal, taken again after every stop, since the shell
// has had the terminal meanwhile and the user may have changed its
// settings. A program that holds the keys already, a pager that reads the
// listing from a pipe, keeps them: the wait does not fight it for them, and
// ends without a prompt.
void wait_on_terminal(int prompt_fd)
{
    bool prompted = false;
    for (;;) {
        if (!wait_for_foreground()) {
            break;
        }
        if (terminal_in_key_mode()) {
            break;
        }
        if (!enter_key_mode()) {
            break;
        }
        // Again after a stop, from the start of its line: the shell may
        // have written nothing since.
        if (prompted) {
            show(prompt_fd, "\r");
        }
        show(prompt_fd, prompt);
        prompted = true;
        const Key key = read_one_key();
        leave_key_mode();
        if (key == Key::ended) {
            break;
        }
    }
    if (prompted) {
        show(prompt_fd, "\n");
    }
}

} // namespace

void colour_console()
{
    if (output_is_console() && takes_escape_sequences()) {
        show(STDOUT_FILENO, colour_sequence);
    }
}

void wait_for_key()
{
    if (isatty(STDIN_FILENO) == 0) {
        // Without a terminal there is no key, but a byte of input stands for
        // one, as under the command processor; the end of input, or none at
        // all, ends the wait.
        const int prompt_fd = output_is_console() ? STDOUT_FILENO : -1;
        show(prompt_fd, prompt);
        std::array<unsigned char, 1> byte{};
        read_some(STDIN_FILENO, byte);
        show(prompt_fd, "\n");
        return;
    }
    // The prompt goes where the user looks, never into a redirected output.
    if (output_is_console()) {
        wait_on_terminal(STDOUT_FILENO);
        return;
    }
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    wait_on_terminal(terminal);
    if (terminal >= 0) {
        close(terminal);
    }
}
