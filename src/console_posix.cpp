// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The console's jobs on a POSIX terminal, which has no command processor to
// do them: escape sequences colour the window, and the wait reads one key in
// a key mode of its own (terminal_posix.cpp). By the time the wait begins,
// the programs that read the listing through a pipe have ended, where they
// can be followed (delivery_posix.cpp): the terminal is then the run's alone,
// and whatever mode it is in is the user's.
#include "console.h"
#include "delivery.h"
#include "posix_io.h"
#include "signals_posix.h"
#include "terminal_posix.h"

#include <algorithm>
#include <array>
#include <chrono>
#include <cstddef>
#include <cstdlib>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <sys/ioctl.h>
#include <unistd.h>

namespace {

// OSC 10 and 11 recolour the whole window, what is on it already included,
// and outlast the program, and OSC 12 gives the cursor the text's colour,
// which it might otherwise lose on the new background. The program's own
// text takes palette colours (SGR 34 and 107), which OSC 4 makes the very
// same: terminals without OSC 10 and 11, such as the Linux console, still
// show that text blue on bright white. Nothing resets them at the end.
constexpr std::string_view colour_sequence = "\033]4;4;#000080\a"
                                             "\033]4;15;#FFFFFF\a"
                                             "\033]10;#000080\a"
                                             "\033]11;#FFFFFF\a"
                                             "\033]12;#000080\a"
                                             "\033[34;107m";

constexpr std::string_view prompt_text = "Premere un tasto per continuare . . . ";

// What arrives within this quiet time of a key's last bytes belongs to it:
// over a slow link an escape sequence may come in pieces.
constexpr int key_quiet_ms = 100;
// A key held down repeats faster than the quiet time; it still ends the
// wait this long after its first bytes, while it repeats.
constexpr int key_longest_ms = 500;
// Within a paste, which the terminal marks at both ends, the wait reads on
// to the end mark; a terminal that sends nothing for this long never will.
constexpr int paste_quiet_ms = 2000;

// Nothing to be done when the terminal takes no more, or where there is
// none to show it on: the run goes on.
void show(int fd, std::string_view text)
{
    if (fd >= 0) {
        static_cast<void>(write_all(fd, text));
    }
}

// A dumb terminal shows escape sequences as text, and so may one that does
// not say what it is.
bool takes_escape_sequences()
{
    const char* const term = std::getenv("TERM");
    return term != nullptr && *term != '\0' && std::string_view{term} != "dumb";
}

// Follows a key's bytes to tell whether they stand inside a paste: between
// the marks that a terminal asked for bracketed paste puts around pasted
// text, each of which may come split over two reads.
class PasteMarks
{
  public:
    void take(std::span<const unsigned char> bytes)
    {
        for (const unsigned char byte : bytes) {
            std::copy(last_.begin() + 1, last_.end(), last_.begin());
            last_.back() = static_cast<char>(byte);
            if (byte == '~') {
                const std::string_view seen(last_.data(), last_.size());
                inside_ = seen == start ? true : seen == end ? false : inside_;
            }
        }
    }

    bool inside() const
    {
        return inside_;
    }

  private:
    static constexpr std::string_view start = "\033[200~";
    static constexpr std::string_view end = "\033[201~";
    std::array<char, start.size()> last_{};
    bool inside_ = false;
};

// Picks out of the bytes read the control strings that a terminal sends of
// its own accord, which are no key: vim's :terminal answers the colours
// that the program sets with a report of each (OSC 10 and 11), and some
// terminals report their attributes. Complete OSC, DCS, APC, PM and SOS
// strings, ended by BEL or ST, and device-attribute reports (CSI ? ... c,
// CSI > ... c) are dropped, in whatever reads they come; one that has begun
// and not ended when the input falls quiet was a key after all (Alt and ]
// send ESC ] too).
class TerminalReplies
{
  public:
    // How many of bytes are a key's, rather than a reply's.
    std::size_t keys_among(std::span<const unsigned char> bytes)
    {
        std::size_t keys = 0;
        for (const unsigned char byte : bytes) {
            keys += take(byte);
        }
        return keys;
    }

    // Whether a reply has begun and not ended.
    bool pending() const
    {
        return state_ != State::ground;
    }

  private:
    enum class State
    {
        ground,
        escape,
        control_string,
        string_escape,
        control_sequence,
        attributes_report,
    };

    static constexpr unsigned char escape = 0x1b;
    static constexpr unsigned char bell = 0x07;

    // How many key bytes this one makes known: none while a reply may
    // still be forming, all that it held where it turns out to be no reply.
    std::size_t take(unsigned char byte)
    {
        switch (state_) {
        case State::ground:
            return byte == escape ? begin(State::escape) : 1;
        case State::escape:
            if (byte == ']' || byte == 'P' || byte == '_' || byte == '^' || byte == 'X') {
                return hold(State::control_string);
            }
            return byte == '[' ? hold(State::control_sequence) : release();
        case State::control_sequence:
            return byte == '?' || byte == '>' ? hold(State::attributes_report) : release();
        case State::attributes_report:
            if ((byte >= '0' && byte <= '9') || byte == ';') {
                return hold(State::attributes_report);
            }
            return byte == 'c' ? drop() : release();
        case State::control_string:
            if (byte == bell) {
                return drop();
            }
            return hold(byte == escape ? State::string_escape : State::control_string);
        case State::string_escape:
            if (byte == '\\') {
                return drop();
            }
            // No string ends so: what it held was keys, and this escape
            // may begin another.
            {
                const std::size_t keys = held_ - 1;
                held_ = 0;
                state_ = State::ground;
                return keys + take(escape) + take(byte);
            }
        }
        return 1;
    }

    std::size_t begin(State state)
    {
        state_ = state;
        held_ = 1;
        return 0;
    }

    std::size_t hold(State state)
    {
        state_ = state;
        ++held_;
        return 0;
    }

    std::size_t drop()
    {
        state_ = State::ground;
        held_ = 0;
        return 0;
    }

    // What was held, and the byte that shows it to be no reply, are keys.
    std::size_t release()
    {
        const std::size_t keys = held_ + 1;
        drop();
        return keys;
    }

    State state_ = State::ground;
    std::size_t held_ = 0;
};

// The wait on the terminal, one state at a time. Every move that it makes:
//
//   taking    -> prompted   in the foreground, the key mode set, the prompt
//                           shown unless it still stands
//   taking    -> taking     the process group was put in the background
//                           just as the key mode was to be set
//   taking    -> done       no controlling terminal that the process may
//                           read, a reader of the listing may have it, the
//                           key mode cannot be set, or a key came before a
//                           stop
//   prompted  -> keyed      a key's first bytes
//   prompted  -> prompted   a terminal's report, or a moment with no input
//   prompted  -> signalled  a pending signal
//   prompted  -> done       a read error, a wait that failed, or a report
//                           that began and never ended: a key after all
//   keyed     -> keyed      more of the key
//   keyed     -> signalled  a pending signal
//   keyed     -> done       quiet after the key, its longest time, a read
//                           error, or a wait that failed
//   signalled -> taking     continued, or a stop that did not happen; an
//                           ending signal ends the process
//
// Every move out of the key mode gives the terminal back first: done, and
// signalled before the signal acts.
class TerminalWait
{
  public:
    TerminalWait(int screen_fd, const OutputReaders& readers)
        : screen_{screen_fd}, escapes_{takes_escape_sequences()}, readers_{readers}
    {
    }

    void run()
    {
        for (State state = State::taking; state != State::done;) {
            switch (state) {
            case State::taking:
                state = take_terminal();
                break;
            case State::prompted:
                state = await_first_bytes();
                break;
            case State::keyed:
                state = await_rest_of_key();
                break;
            case State::signalled:
                state = act_on_signal();
                break;
            case State::done:
                break;
            }
        }
        finish();
    }

  private:
    enum class State
    {
        taking,
        prompted,
        keyed,
        signalled,
        done,
    };
    using Clock = std::chrono::steady_clock;

    State take_terminal()
    {
        if (!wait_for_foreground()) {
            return State::done;
        }
        if (!readers_leave_console(readers_) || (readers_.not_followed && !in_canonical_mode())) {
            return State::done;
        }
        // What was typed while the prompt stood counts; before it, not.
        switch (enter_key_mode(!prompt_stands_, escapes_ ? screen_ : -1)) {
        case KeyMode::set:
            break;
        // A shell that took the terminal back in the meantime (ksh93 does
        // once the pipeline's last program has ended): the run waits for
        // the foreground, as any reader of the terminal would.
        case KeyMode::not_in_front:
            return State::taking;
        case KeyMode::not_settable:
            return State::done;
        }
        if (have_key_) {
            return State::done;
        }
        if (!prompt_stands_) {
            show_prompt();
            prompt_stands_ = true;
        }
        return State::prompted;
    }

    State await_first_bytes()
    {
        switch (await_input(replies_.pending() ? key_quiet_ms : -1)) {
        case Input::signal:
            return State::signalled;
        case Input::quiet:
            if (!replies_.pending()) {
                return State::prompted;
            }
            // What began as a report and never ended was a key.
            have_key_ = true;
            return after_key();
        case Input::failed:
            return State::done;
        case Input::ready:
            break;
        }
        return take_key_bytes();
    }

    State await_rest_of_key()
    {
        int quiet_ms = paste_quiet_ms;
        if (!paste_.inside()) {
            const auto elapsed =
                std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - key_began_);
            if (elapsed.count() >= key_longest_ms) {
                return after_key();
            }
            quiet_ms = std::min(key_quiet_ms, key_longest_ms - static_cast<int>(elapsed.count()));
        }
        switch (await_input(quiet_ms)) {
        case Input::signal:
            return State::signalled;
        case Input::quiet:
            return after_key();
        case Input::failed:
            return State::done;
        case Input::ready:
            break;
        }
        return take_key_bytes();
    }

    // A signal that came with the key, in the instant since the wait last
    // unblocked the trapped signals, takes its course all the same.
    static State after_key()
    {
        return take_blocked_signals() != Signalled::none ? State::signalled : State::done;
    }

    // A key is read whole, however many bytes it sends: arrows and function
    // keys send an escape sequence, keys beyond ASCII a multi-byte
    // character, and a paste many keys at once. None of it is to reach the
    // shell afterwards.
    State take_key_bytes()
    {
        // A terminal's whole input queue, in one read.
        constexpr std::size_t queue_size = 4096;
        std::array<unsigned char, queue_size> bytes{};
        const ssize_t got = take_input(bytes);
        if (got < 0) {
            // What came and cannot be read, as where standard input is open
            // for writing only, is a key all the same.
            have_key_ = have_key_ || unread_input() > 0;
            return State::done;
        }
        const auto read = std::span{bytes}.first(static_cast<std::size_t>(got));
        if (!have_key_ && replies_.keys_among(read) > 0) {
            have_key_ = true;
            key_began_ = Clock::now();
        }
        paste_.take(read);
        return have_key_ ? State::keyed : State::prompted;
    }

    // A signal takes its course once the terminal is back as the user had
    // it; input that came before it is a key all the same, which a stop
    // does not make the wait forget.
    State act_on_signal()
    {
        have_key_ = have_key_ || unread_input() > 0;
        if (pending_signal() == Signalled::continued) {
            leave_key_mode();
            let_pending_signal_act();
            prompt_stands_ = false;
            return State::taking;
        }
        end_line_for_shell();
        if (have_key_) {
            discard_input();
        }
        leave_key_mode();
        // A stop that the system discarded leaves the prompt standing.
        prompt_stands_ = !let_pending_signal_act();
        return State::taking;
    }

    // The cursor goes to a new line while the key mode, without flow
    // control, is still set: Ctrl-S cannot have stopped the output.
    void finish()
    {
        if (on_prompt_line_) {
            show(screen_, "\n");
            on_prompt_line_ = false;
        }
        if (have_key_) {
            discard_input();
        }
        leave_key_mode();
    }

    // Where the prompt already stands it is shown again from the start of
    // its line, which the shell may have written nothing on since. A
    // carriage return reaches only the last row of a prompt that the window
    // wraps, so such a prompt starts a new line instead.
    void show_prompt()
    {
        if (on_prompt_line_) {
            const unsigned short columns = window_columns();
            show(screen_, columns > 0 && prompt_text.size() > columns ? "\n" : "\r");
        }
        show(screen_, prompt_text);
        on_prompt_line_ = true;
    }

    // After a signal the shell may write a line of its own, from a new line
    // or not: bash and zsh start one after Ctrl-C, dash writes "Terminated"
    // at once. So the prompt's line is filled rather than ended: the cursor
    // stands at its last column, where a terminal holds it until the next
    // character comes, which then starts a new line, while a new line of
    // the shell's own makes no empty one.
    void end_line_for_shell()
    {
        if (!on_prompt_line_) {
            return;
        }
        on_prompt_line_ = false;
        const unsigned short columns = window_columns();
        if (!escapes_ || columns == 0) {
            show(screen_, "\n");
            return;
        }
        constexpr std::string_view blanks = "                                ";
        for (std::size_t left = (columns - prompt_text.size() % columns) % columns; left > 0;) {
            const std::size_t part = std::min(left, blanks.size());
            show(screen_, blanks.substr(0, part));
            left -= part;
        }
    }

    unsigned short window_columns() const
    {
        winsize window{};
        return ioctl(screen_, TIOCGWINSZ, &window) == 0 ? window.ws_col : 0;
    }

    int screen_;
    bool escapes_;
    const OutputReaders& readers_;
    // Whether the cursor stands right after the prompt, on its line.
    bool on_prompt_line_ = false;
    // Whether the prompt shown still stands: not to be shown again, and
    // what is typed meanwhile counts. A stop or a continue makes it stand
    // no more.
    bool prompt_stands_ = false;
    bool have_key_ = false;
    Clock::time_point key_began_{};
    PasteMarks paste_;
    TerminalReplies replies_;
};

} // namespace

void colour_console()
{
    if (output_is_console() && takes_escape_sequences()) {
        show(STDOUT_FILENO, colour_sequence);
    }
}

void wait_for_key(const OutputReaders& readers)
{
    // Asked before anything is opened: standard output may have been closed
    // already, and a descriptor opened now could take its number.
    const bool output_on_terminal = output_is_console();
    if (isatty(STDIN_FILENO) == 0) {
        // Without a terminal there is no key, but a byte of input stands for
        // one, as under the command processor; the end of input, an error,
        // or no input at all, ends the wait.
        const int prompt_fd = output_on_terminal ? STDOUT_FILENO : -1;
        show(prompt_fd, prompt_text);
        std::array<unsigned char, 1> byte{};
        read_some(STDIN_FILENO, byte);
        show(prompt_fd, "\n");
        return;
    }
    // The prompt goes where the user looks, never into a redirected output.
    if (output_on_terminal) {
        TerminalWait{STDOUT_FILENO, readers}.run();
        return;
    }
    const int terminal = open("/dev/tty", O_WRONLY | O_NOCTTY | O_CLOEXEC);
    TerminalWait{terminal, readers}.run();
    if (terminal >= 0) {
        close(terminal);
    }
}
