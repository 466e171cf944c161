// SPDX-License-Identifier: MIT
// The console's jobs on a POSIX terminal, which has no command processor to
// do them: escape sequences colour the window, and the wait reads one key in
// a key mode of its own (terminal_posix.cpp), never one meant for another
// program that holds the terminal meanwhile.
#include "console.h"
#include "delivery.h"
#include "posix_io.h"
#include "terminal_posix.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <span>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// OSC 10 and 11 recolour the whole window, what is on it already included,
// and outlast the program; SGR 34;107 gives the same colours on terminals
// without them, such as the Linux console. Nothing resets them at the end.
constexpr std::string_view colour_sequence = "\033]10;#000080\a"
                                             "\033]11;#FFFFFF\a"
                                             "\033[34;107m";

constexpr std::string_view prompt_text = "Premere un tasto per continuare . . . ";

// How often the wait looks at who holds the terminal's keys.
constexpr int look_interval_ms = 100;
// Input that stays unread this long while another program's key mode holds
// the terminal has no reader but the wait: no one else is reading.
constexpr int unclaimed_after_ms = 1000;
// How long a stop waits for the keys to come back from another program,
// which puts the wait's mode back as it stops itself.
constexpr int stop_waits_ms = 300;
// What arrives within this time of a key's first bytes belongs to it.
constexpr auto rest_of_key = std::chrono::milliseconds{100};

// Nothing to be done when the terminal takes no more: the run goes on.
void show(int fd, std::string_view text)
{
    static_cast<void>(write_all(fd, text));
}

// A dumb terminal shows escape sequences as text, and so may one that does
// not say what it is.
bool takes_escape_sequences()
{
    const char* const term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view{term} != "dumb";
}

// The prompt on the terminal, and whether the cursor stands after it.
struct Prompt
{
    int fd;
    bool on_line = false;
};

// Where the prompt already stands it is shown again from the start of its
// line, which the shell may have written nothing on since. A carriage
// return reaches only the last row of a prompt that the window wraps, so
// such a prompt starts a new line instead.
void show_prompt(Prompt& prompt)
{
    if (prompt.on_line) {
        winsize window{};
        const bool wraps = ioctl(prompt.fd, TIOCGWINSZ, &window) == 0 && window.ws_col > 0 &&
                           prompt_text.size() > window.ws_col;
        show(prompt.fd, wraps ? "\n" : "\r");
    }
    show(prompt.fd, prompt_text);
    prompt.on_line = true;
}

void end_prompt_line(Prompt& prompt)
{
    if (prompt.on_line) {
        show(prompt.fd, "\n");
        prompt.on_line = false;
    }
}

// Reads what has arrived, at most bytes.size(), without waiting for more.
std::size_t take_input(std::span<unsigned char> bytes)
{
    const std::size_t queued = std::min(unread_input(), bytes.size());
    const ssize_t got = queued == 0 ? 0 : read_some(STDIN_FILENO, bytes.first(queued));
    return got > 0 ? static_cast<std::size_t>(got) : 0;
}

enum class Key
{
    read,
    // Another reader took the input first.
    none,
    hung_up,
};

// One key, however many bytes it sends. Arrows and function keys send an
// escape sequence, keys beyond ASCII a multi-byte character, and a paste
// many keys at once; over a slow link the rest may follow a little later.
// What comes within a tenth of a second of the first bytes belongs to
// them, and none of it reaches the shell afterwards; a key held down
// repeats for longer than that, and still ends the wait.
Key read_one_key()
{
    // Room for the longest key sequence, so one read takes a whole key.
    constexpr std::size_t longest_key = 64;
    std::array<unsigned char, longest_key> bytes{};
    const std::size_t got = take_input(bytes);
    if (got == 0) {
        return hung_up() ? Key::hung_up : Key::none;
    }
    constexpr unsigned char escape = 0x1b;
    constexpr unsigned char first_beyond_ascii = 0x80;
    if (got > 1 || bytes[0] == escape || bytes[0] >= first_beyond_ascii) {
        using Clock = std::chrono::steady_clock;
        const Clock::time_point end = Clock::now() + rest_of_key;
        for (auto left = rest_of_key; left.count() > 0;
             left = std::chrono::duration_cast<std::chrono::milliseconds>(end - Clock::now())) {
            if (await_input(static_cast<int>(left.count())) != Input::ready ||
                keys_holder() != Holder::wait || take_input(bytes) == 0) {
                break;
            }
        }
    }
    discard_input();
    return Key::read;
}

enum class Waited
{
    key,
    signal,
    // The terminal was left in a mode that is neither the wait's nor a
    // key mode of another program's, or it hung up: it is no longer the
    // wait's to read or to change.
    terminal_gone,
};

// What the wait has seen since it showed its prompt.
struct Watch
{
    bool have_key = false;
    // Another program has held the keys since the prompt was last shown.
    bool lent = false;
    // How long input has stayed unread while another program held them.
    int unclaimed_ms = 0;
    std::size_t last_unread = 0;
    // How long a stop has waited for them to come back.
    int stop_waited_ms = 0;
};

// The key, or a signal that came in with it or meanwhile, which is to take
// its course all the same.
Waited key_or_signal()
{
    return await_input(0, false) == Input::signal ? Waited::signal : Waited::key;
}

// A look while the wait holds the keys: the prompt again if they were
// lent, then the key, if one comes.
std::optional<Waited> look_as_holder(Prompt& prompt, Watch& watch)
{
    if (watch.have_key) {
        return key_or_signal();
    }
    if (watch.lent) {
        show_prompt(prompt);
        watch.lent = false;
    }
    const Input input = await_input(look_interval_ms);
    if (input == Input::signal) {
        return Waited::signal;
    }
    if (input == Input::ready && keys_holder() == Holder::wait) {
        const Key key = read_one_key();
        if (key == Key::hung_up) {
            return Waited::terminal_gone;
        }
        // Looked at once more: the terminal must be the wait's to give back.
        watch.have_key = key == Key::read;
    }
    return std::nullopt;
}

// Whether a signal that came in while another program holds the keys is to
// take its course now. Once the wait gives the terminal up, no one could
// give the user's settings back after that program has put back the
// wait's mode, which it saved: so a signal that would end the wait waits
// for the keys to come back, and a stop waits a moment for that program
// to put the mode back as it stops itself.
bool signal_goes_first(Watch& watch)
{
    switch (noted_signal()) {
    case Signalled::end:
        return false;
    case Signalled::stop:
        watch.stop_waited_ms += look_interval_ms;
        return watch.stop_waited_ms >= stop_waits_ms;
    case Signalled::continued:
        break;
    }
    return true;
}

// A look while another program holds the keys, which the wait leaves to
// it; but input that no one takes has no other reader, and is the key.
std::optional<Waited> look_as_lender(Watch& watch)
{
    watch.lent = true;
    if (await_input(look_interval_ms, false) == Input::signal && signal_goes_first(watch)) {
        return Waited::signal;
    }
    const std::size_t unread = unread_input();
    watch.unclaimed_ms =
        unread > 0 && unread >= watch.last_unread ? watch.unclaimed_ms + look_interval_ms : 0;
    watch.last_unread = unread;
    if (watch.unclaimed_ms < unclaimed_after_ms) {
        return std::nullopt;
    }
    if (!watch.have_key) {
        read_one_key();
    }
    return key_or_signal();
}

// Until a key, or a signal. While another program holds the keys (a pager
// that started after the prompt), the wait reads nothing and looks again
// now and then: once the terminal is back in the wait's mode, which that
// program had saved and has now put back, the prompt shows again and the
// wait goes on. Even after the key, or a signal, the wait stays until the
// terminal is back, since only then can it give the user's settings back.
Waited wait_for_one_key(Prompt& prompt, bool lent)
{
    Watch watch{.lent = lent};
    for (;;) {
        std::optional<Waited> waited = Waited::terminal_gone;
        switch (keys_holder()) {
        case Holder::wait:
            waited = look_as_holder(prompt, watch);
            break;
        case Holder::another_program:
            waited = look_as_lender(watch);
            break;
        case Holder::no_one:
            waited = key_or_signal() == Waited::signal ? Waited::signal : Waited::terminal_gone;
            break;
        }
        if (waited) {
            return *waited;
        }
    }
}

// The wait on the terminal, taken again after every stop, since the shell
// has had the terminal meanwhile and the user may have changed its
// settings. A program that holds the keys since before the wait, a pager
// that reads the listing from a pipe, keeps them: the wait does not fight
// it for them, and ends without a prompt.
void wait_on_terminal(int prompt_fd)
{
    Prompt prompt{prompt_fd};
    for (;;) {
        if (!wait_for_foreground()) {
            break;
        }
        const Taken taken = enter_key_mode();
        if (taken == Taken::refused) {
            break;
        }
        if (taken == Taken::key_mode) {
            show_prompt(prompt);
        }
        const Waited waited = wait_for_one_key(prompt, taken == Taken::lent);
        // The cursor goes to a new line while the key mode, without flow
        // control, still holds: Ctrl-S cannot have stopped the output.
        if (waited != Waited::signal || noted_signal() != Signalled::continued) {
            end_prompt_line(prompt);
        }
        leave_key_mode();
        if (waited != Waited::signal) {
            break;
        }
        let_signal_act();
    }
    end_prompt_line(prompt);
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
    // Asked before anything is opened: standard output may have been closed
    // already, and a descriptor opened now could take its number.
    const bool output_on_terminal = output_is_console();
    if (isatty(STDIN_FILENO) == 0) {
        // Without a terminal there is no key, but a byte of input stands for
        // one, as under the command processor; the end of input, or none at
        // all, ends the wait.
        const int prompt_fd = output_on_terminal ? STDOUT_FILENO : -1;
        show(prompt_fd, prompt_text);
        std::array<unsigned char, 1> byte{};
        read_some(STDIN_FILENO, byte);
        show(prompt_fd, "\n");
        return;
    }
    // The prompt goes where the user looks, never into a redirected output.
    if (output_on_terminal) {
        wait_on_terminal(STDOUT_FILENO);
        return;
    }
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    wait_on_terminal(terminal);
    if (terminal >= 0) {
        close(terminal);
    }
}
