// SPDX-License-Identifier: MIT
// The console's jobs on a POSIX terminal, which has no command processor to
// do them: escape sequences colour the window, and the wait reads one key in
// a key mode of its own (terminal_posix.cpp). Standard output takes the
// listing's blocks with write(2).
#include "console.h"
#include "terminal_posix.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <span>
#include <string_view>
#include <sys/ioctl.h>
#include <sys/stat.h>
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
void write_all(int fd, std::string_view text)
{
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

bool is_pipe(int fd)
{
    struct stat status
    {
    };
    return fstat(fd, &status) == 0 && S_ISFIFO(status.st_mode);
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
    const ssize_t got = read_input(bytes);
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
            if (input == Input::timed_out || read_input(bytes) <= 0) {
                break;
            }
        }
    }
    discard_input();
    return Key::ended;
}

// The wait on the terminal, taken again after every stop, since the shell
// has had the terminal meanwhile and the user may have changed its
// settings. A pager that reads the listing from a pipe holds the keys
// already: the wait does not fight it for them, and ends without a prompt.
void wait_on_terminal(int prompt_fd)
{
    const bool output_piped = is_pipe(STDOUT_FILENO);
    bool prompted = false;
    for (;;) {
        if (!wait_for_foreground()) {
            break;
        }
        if (output_piped && terminal_in_key_mode()) {
            break;
        }
        if (!enter_key_mode()) {
            break;
        }
        // Again after a stop, from the start of its line: the shell may
        // have written nothing since.
        if (prompted) {
            write_all(prompt_fd, "\r");
        }
        write_all(prompt_fd, prompt);
        prompted = true;
        const Key key = read_one_key();
        leave_key_mode();
        if (key == Key::ended) {
            break;
        }
    }
    if (prompted) {
        write_all(prompt_fd, "\n");
    }
}

} // namespace

void colour_console()
{
    if (isatty(STDOUT_FILENO) != 0 && takes_escape_sequences()) {
        write_all(STDOUT_FILENO, colour_sequence);
    }
}

void wait_for_key()
{
    if (isatty(STDIN_FILENO) == 0) {
        // Without a terminal there is no key, but a byte of input stands for
        // one, as under the command processor; the end of input, or none at
        // all, ends the wait.
        const int prompt_fd = isatty(STDOUT_FILENO) != 0 ? STDOUT_FILENO : -1;
        write_all(prompt_fd, prompt);
        std::array<unsigned char, 1> byte{};
        read_input(byte);
        write_all(prompt_fd, "\n");
        return;
    }
    // The prompt goes where the user looks, never into a redirected output.
    if (isatty(STDOUT_FILENO) != 0) {
        wait_on_terminal(STDOUT_FILENO);
        return;
    }
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    wait_on_terminal(terminal);
    if (terminal >= 0) {
        close(terminal);
    }
}

bool output_is_console()
{
    return isatty(STDOUT_FILENO) != 0;
}

void prepare_output()
{
#ifdef F_SETPIPE_SZ
    // With a pipe of the default 64 KiB, writer and reader take turns at
    // every block; a larger one lets both of them run.
    constexpr int pipe_size = 1 << 20;
    const int current = fcntl(STDOUT_FILENO, F_GETPIPE_SZ);
    if (current >= 0 && current < pipe_size) {
        fcntl(STDOUT_FILENO, F_SETPIPE_SZ, pipe_size);
    }
#endif
}

Written write_output(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = write(STDOUT_FILENO, bytes.data(), bytes.size());
        if (written < 0 && errno == EINTR) {
            continue;
        }
        if (written < 0 && errno == EPIPE) {
            return Written::reader_gone;
        }
        if (written <= 0) {
            return Written::failed;
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
    }
    return Written::all;
}

bool wait_until_output_read()
{
    // Only a pipe holds back what was written, and only a prompt on the
    // terminal can overtake it meanwhile.
    if (!is_pipe(STDOUT_FILENO) || isatty(STDIN_FILENO) == 0) {
        return true;
    }
    // Nothing tells a writer that its pipe is empty, so the pipe is looked
    // at: often while its reader is taking from it, more and more rarely
    // while it is not (a pager waiting for the user), and with no limit on
    // the whole, since a reader may need the terminal first (`| sudo tee`).
    // The reader has the listing once the pipe is seen empty twice in a
    // row, which leaves it the time to pass the last of it on.
    constexpr int first_interval_ms = 5;
    constexpr int longest_interval_ms = 200;
    int interval_ms = first_interval_ms;
    int last_queued = -1;
    bool was_empty = false;
    for (;;) {
        int queued = 0;
        if (ioctl(STDOUT_FILENO, FIONREAD, &queued) != 0) {
            return true;
        }
        if (queued == 0 && was_empty) {
            return true;
        }
        was_empty = queued == 0;
        interval_ms = queued != last_queued ? first_interval_ms
                                            : std::min(2 * interval_ms, longest_interval_ms);
        last_queued = queued;
        // POLLERR on the write end: the reader has closed the pipe.
        pollfd output{STDOUT_FILENO, 0, 0};
        if (poll(&output, 1, interval_ms) > 0 && (output.revents & POLLERR) != 0 && queued != 0) {
            return false;
        }
    }
}
