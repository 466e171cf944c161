// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The pseudo-terminal that the terminal tests drive, and job_shell on it.
#include "pseudo_terminal.h"

#include "job_shell_protocol.h"
#include "listing.h"
#include "process.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <pty.h>
#include <sstream>
#include <stdexcept>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

// A bit of a termios flag word with the name to print for it. The two tables below give
// differing() its names.
struct Flag
{
    tcflag_t bit;
    const char* name;
};

// A flag missing from a table is not lost: differing() prints the bits that have no entry as a
// hexadecimal number.
constexpr std::array input_flags = {
    Flag{IGNBRK, "IGNBRK"}, Flag{BRKINT, "BRKINT"}, Flag{INLCR, "INLCR"},     Flag{IGNCR, "IGNCR"},
    Flag{ICRNL, "ICRNL"},   Flag{IXON, "IXON"},     Flag{IXANY, "IXANY"},     Flag{IXOFF, "IXOFF"},
    Flag{IUTF8, "IUTF8"},   Flag{ISTRIP, "ISTRIP"}, Flag{IMAXBEL, "IMAXBEL"},
};
constexpr std::array local_flags = {
    Flag{ISIG, "ISIG"},       Flag{ICANON, "ICANON"}, Flag{ECHO, "ECHO"},
    Flag{ECHOE, "ECHOE"},     Flag{ECHOK, "ECHOK"},   Flag{ECHONL, "ECHONL"},
    Flag{NOFLSH, "NOFLSH"},   Flag{TOSTOP, "TOSTOP"}, Flag{IEXTEN, "IEXTEN"},
    Flag{ECHOCTL, "ECHOCTL"}, Flag{ECHOKE, "ECHOKE"},
};

// The flags that differ between two words, by name where they have one.
template <std::size_t n>
std::string differing(const char* word, tcflag_t a, tcflag_t b, const std::array<Flag, n>& names)
{
    // Equal words add nothing at all, so same_settings() can take an empty text as the proof that
    // nothing differs.
    if (a == b) {
        return "";
    }
    std::ostringstream text;
    text << word << ":";
    // Collects the bits of the whole table, differing or not, so that what is left outside it is
    // exactly what has no name.
    tcflag_t named = 0;
    for (const Flag& flag : names) {
        named |= flag.bit;
        if ((a & flag.bit) != (b & flag.bit)) {
            // The sign tells the state in the first word: with ECHO clear in a and set in b this
            // gives "c_lflag: -ECHO; ".
            text << ' ' << ((a & flag.bit) != 0 ? "" : "-") << flag.name;
        }
    }
    // With the empty tables passed for c_oflag and c_cflag, named stays 0 and every difference
    // ends up here: 0x5 against 0x1 gives "bits 0x4".
    if (((a ^ b) & ~named) != 0) {
        text << " bits 0x" << std::hex << ((a ^ b) & ~named);
    }
    return text.str() + "; ";
}

} // namespace

testing::AssertionResult same_settings(const termios& a, const termios& b)
{
    std::string differences = differing("c_iflag", a.c_iflag, b.c_iflag, input_flags) +
                              differing("c_oflag", a.c_oflag, b.c_oflag, std::array<Flag, 0>{}) +
                              differing("c_cflag", a.c_cflag, b.c_cflag, std::array<Flag, 0>{}) +
                              differing("c_lflag", a.c_lflag, b.c_lflag, local_flags);
    for (std::size_t i = 0; i < NCCS; ++i) {
        if (a.c_cc[i] != b.c_cc[i]) {
            differences += "c_cc[" + std::to_string(i) + "]: " + std::to_string(a.c_cc[i]) +
                           " against " + std::to_string(b.c_cc[i]) + "; ";
        }
    }
    if (differences.empty()) {
        return testing::AssertionSuccess();
    }
    return testing::AssertionFailure() << "the first settings differ, " << differences;
}

std::string answered_prompt(bool escapes)
{
    // The mark that turns bracketed paste off comes after the line break, not right after the
    // prompt.
    return escapes ? paste_marks_on + prompt + "\r\n" + paste_marks_off : prompt + "\r\n";
}

void expect_answered_listing(const std::string& screen, int count, const std::string& before,
                             bool escapes)
{
    EXPECT_EQ(screen.substr(0, before.size()), before);
    // The terminal's output processing turns each newline into \r\n, so the listing is read with
    // that ending. Whatever follows it must be the answered prompt exactly.
    const Listing listing = read_listing(screen.substr(before.size()), count, "\r\n");
    EXPECT_EQ(listing.rest, answered_prompt(escapes));
}

testing::AssertionResult shell_line_follows_prompt(const std::string& screen,
                                                   const std::string& shell_writes)
{
    constexpr unsigned short columns = 80;
    // The first row with text in what the shell writes, laid out alone: "\r\n[1]+ Stopped" gives
    // an empty row, then "[1]+ Stopped", which is kept.
    std::string shell_text;
    for (const std::string& row : screen_rows(shell_writes, columns)) {
        if (shell_text.empty()) {
            shell_text = row;
        }
    }
    // The shell's bytes are drawn after the screen's in one go, because the row they land on
    // depends on where the program left the cursor.
    const std::vector<std::string> rows = screen_rows(screen + shell_writes, columns);
    std::string shown_rows;
    for (const std::string& row : rows) {
        shown_rows += "\n|" + row + "|";
    }
    const std::string bare_prompt = prompt.substr(0, prompt.find_last_not_of(' ') + 1);
    const auto on_prompt = [&](const std::string& row) { return row.starts_with(bare_prompt); };
    // Searched from the bottom, since a program that was stopped and continued can have shown
    // several prompts and only the last one counts.
    const auto last = std::find_if(rows.rbegin(), rows.rend(), on_prompt);
    if (last == rows.rend()) {
        return testing::AssertionFailure() << "no prompt on the screen:" << shown_rows;
    }
    if (last->find_last_not_of(' ') + 1 != bare_prompt.size()) {
        return testing::AssertionFailure() << "more on the prompt's row:" << shown_rows;
    }
    // What qemu-user writes of a signal ("uncaught target signal") comes
    // first, on a row of its own.
    auto next = last;
    // These are reverse iterators, so std::prev is the row below and rbegin() is the bottom row.
    // The test for rbegin() has to come first, as nothing lies below it to look at.
    while (next != rows.rbegin() && std::prev(next)->starts_with("qemu: ")) {
        --next;
    }
    if (next == rows.rbegin() || !std::prev(next)->starts_with(shell_text)) {
        return testing::AssertionFailure() << "the row after the prompt's is not the shell's "
                                           << shown(shell_text) << ":" << shown_rows;
    }
    return testing::AssertionSuccess();
}

std::vector<std::string> slow_tcsetattr(std::vector<std::string> settings)
{
    const std::vector<std::string> preload = preloading(SLOW_TCSETATTR_PATH);
    settings.insert(settings.end(), preload.begin(), preload.end());
    return settings;
}

termios pager_mode_of(const termios& settings)
{
    termios pager = settings;
    // ISIG and the output flags stay as they were, so Ctrl-C still raises a signal and newlines
    // still become \r\n. With VMIN 1 and VTIME 0 a read blocks until at least one byte is there.
    pager.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHOE | ECHOK | ECHONL);
    pager.c_cc[VMIN] = 1;
    pager.c_cc[VTIME] = 0;
    return pager;
}

std::vector<std::string> screen_rows(const std::string& bytes, unsigned short columns)
{
    std::vector<std::string> rows(1);
    std::size_t row = 0;
    std::size_t column = 0;
    // Set after a character fills the last column. With 3 columns "abcd" gives "abc" and "d", and
    // "abc\r\nd" gives the same two rows: the \r clears the pending wrap, so no empty row comes
    // between.
    bool wrap_pending = false;
    for (std::size_t at = 0; at < bytes.size(); ++at) {
        const char c = bytes[at];
        if (c == '\033' && at + 1 < bytes.size()) {
            // OSC up to BEL; CSI up to its final byte.
            const std::size_t end =
                bytes[at + 1] == ']'
                    ? bytes.find('\a', at)
                    : bytes.find_first_of("@ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz~",
                                          at + 2);
            // Leaves at on the sequence's last byte, which the loop's own step then passes. A
            // sequence cut off before its end swallows the rest of the bytes.
            at = end == std::string::npos ? bytes.size() : end;
        } else if (c == '\r') {
            column = 0;
            wrap_pending = false;
        } else if (c == '\n') {
            // A line feed moves down and keeps the column, as on a terminal; only \r goes back to
            // the left edge. So "ab\ncd" gives "ab" and "  cd".
            rows.resize(std::max(rows.size(), ++row + 1));
            wrap_pending = false;
        } else if (static_cast<unsigned char>(c) >= 0x20) {
            // The cast keeps bytes above 0x7f, which are negative where char is signed. Each byte
            // takes a column of its own, also within a UTF-8 character.
            if (wrap_pending) {
                rows.resize(std::max(rows.size(), ++row + 1));
                column = 0;
                wrap_pending = false;
            }
            std::string& text = rows[row];
            // Pads with blanks when the cursor stands beyond the row's end, and never shortens the
            // row, so that text written after a \r replaces only what it covers.
            text.resize(std::max(text.size(), column + 1), ' ');
            text[column] = c;
            wrap_pending = column + 1 == columns;
            column += wrap_pending ? 0 : 1;
        }
    }
    return rows;
}

std::vector<std::string> pager_command(int escape_ms)
{
    std::vector<std::string> command = built_command(PAGER_PATH);
    command.push_back(std::to_string(escape_ms));
    return command;
}

namespace {

// Closed in the program unless put in its place, as spawn() has it.
int closed_at_exec(int fd)
{
    // The test for a negative fd lets callers pass on the result of mkstemp or dup unchecked: a
    // failure there throws here.
    if (fd < 0 || fcntl(fd, F_SETFD, FD_CLOEXEC) != 0) {
        throw std::runtime_error("fcntl");
    }
    return fd;
}

std::array<int, 2> make_pipe()
{
    // ends[0] is for reading, ends[1] for writing. A write end that slipped into a child would
    // keep the reader from ever seeing the end of the pipe, hence O_CLOEXEC from the start.
    std::array<int, 2> ends{};
    if (pipe2(ends.data(), O_CLOEXEC) != 0) {
        throw std::runtime_error("pipe");
    }
    return ends;
}

// Appends to text what arrives on fd: the first bytes within first, each
// further read's within then.
void append_arriving(int fd, std::string& text, std::chrono::milliseconds first,
                     std::chrono::milliseconds then)
{
    std::array stream{Stream{fd, &text}};
    collect(stream, {first, then});
}

} // namespace

PseudoTerminal::PseudoTerminal(TerminalLaunch launch)
{
    // The order matters: the shell is given the terminal and the output end opened before it, and
    // the reader needs pipe_. The shell's first report is the program's process id; the later ones
    // are wait statuses, which next_status() takes.
    open_terminal(launch);
    open_output(launch.output);
    start_shell(launch);
    const std::optional<int> pid = next_report(10s);
    if (!pid) {
        throw std::runtime_error("job_shell did not start the program");
    }
    pid_ = *pid;
    start_reader(launch);
}

void PseudoTerminal::open_terminal(const TerminalLaunch& launch)
{
    winsize window{};
    window.ws_row = 24;
    window.ws_col = launch.columns != 0 ? launch.columns : 80;
    if (openpty(&master_, &slave_, nullptr, nullptr, &window) != 0) {
        throw std::runtime_error("openpty");
    }
    master_ = closed_at_exec(master_);
    slave_ = closed_at_exec(slave_);
    if (launch.user_mode) {
        termios settings{};
        tcgetattr(slave_, &settings);
        const termios mode = launch.user_mode(settings);
        tcsetattr(slave_, TCSANOW, &mode);
    }
    // Read after user_mode has been applied, so settings_restored() compares with the mode that
    // the program found, not with the pseudo-terminal's default.
    tcgetattr(slave_, &initial_);
}

void PseudoTerminal::open_output(TerminalLaunch::Output output)
{
    if (output == TerminalLaunch::Output::terminal) {
        return;
    }
    if (output == TerminalLaunch::Output::file) {
        std::string name = "/tmp/argv_vettore_output.XXXXXX";
        const int file = mkstemp(name.data());
        // The file has no name from here on and goes away when its last descriptor is closed, even
        // if the test is killed.
        unlink(name.c_str());
        // dup shares the file offset, so the program's writes move it for pipe_ too.
        // piped_output() therefore reads with pread, at an offset of its own.
        const int program_end = dup(file);
        pipe_ = closed_at_exec(file);
        program_output_ = closed_at_exec(program_end);
        return;
    }
    const std::array<int, 2> ends = make_pipe();
    pipe_ = ends[0];
    program_output_ = ends[1];
}

// job_shell, then the program under its wrapper, with the signals that the
// test wants ignored set aside by env right before it: an emulator that
// runs the shell's side would not hand an ignored signal on through its
// exec.
std::vector<std::string> PseudoTerminal::shell_command(const TerminalLaunch& launch) const
{
    std::vector<std::string> words = built_command(JOB_SHELL_PATH);
    // Without job control the background setting has no effect.
    words.emplace_back(!launch.job_control ? "nojc" : launch.background ? "bg" : "fg");
    words.insert(words.end(), launch.shell_options.begin(), launch.shell_options.end());
    words.insert(words.end(), launch.wrapper.begin(), launch.wrapper.end());
    if (!launch.ignored_signals.empty()) {
        std::string numbers;
        for (const int number : launch.ignored_signals) {
            if (!numbers.empty()) {
                numbers += ',';
            }
            numbers += std::to_string(number);
        }
        words.insert(words.end(), {"/usr/bin/env", "--ignore-signal=" + numbers});
    }
    const std::vector<std::string> program = built_command(program_path());
    words.insert(words.end(), program.begin(), program.end());
    words.insert(words.end(), launch.args.begin(), launch.args.end());
    // Each reader follows the program behind a separator word. With args {"5"} and one reader
    // {"cat"} the command ends in the program, 5, pipe_word, cat.
    for (const std::vector<std::string>& reader : launch.readers) {
        words.emplace_back(job_shell::pipe_word);
        words.insert(words.end(), reader.begin(), reader.end());
    }
    return words;
}

void PseudoTerminal::start_shell(TerminalLaunch& launch)
{
    // Two one-way channels: the test writes single-character commands to the shell, and the shell
    // answers with whole ints.
    const std::array<int, 2> commands = make_pipe();
    const std::array<int, 2> reports = make_pipe();
    Spawn shell{.argv = shell_command(launch),
                .descriptors = {{STDIN_FILENO, slave_},
                                {STDOUT_FILENO, program_output_ >= 0 ? program_output_ : slave_},
                                {STDERR_FILENO, slave_},
                                {job_shell::commands_fd, commands[0]},
                                {job_shell::reports_fd, reports[1]}},
                .controlling_terminal = slave_,
                // The terminal says what it is, as a terminal emulator's does.
                .environment = {"TERM=xterm"},
                // Tests end it by signals that would otherwise leave a core behind.
                .limits = {{RLIMIT_CORE, 0}}};
    shell.environment.insert(shell.environment.end(), launch.environment.begin(),
                             launch.environment.end());
    shell_ = spawn(shell);
    // The shell has its own copies of these ends now. Were the test to keep the write ends open,
    // neither the reports nor the program's output would ever come to an end of file.
    close(commands[0]);
    close(reports[1]);
    if (program_output_ >= 0) {
        close(program_output_);
        program_output_ = -1;
    }
    commands_ = commands[1];
    reports_ = reports[0];
}

std::optional<int> PseudoTerminal::next_report(std::chrono::milliseconds patience)
{
    std::array stream{Stream{reports_, &reports_read_}};
    // Stops as soon as a whole int is there. Bytes beyond it, or a part of one, stay in
    // reports_read_ for the next call.
    collect(stream, {patience, 0ms}, [this] { return reports_read_.size() >= sizeof(int); });
    if (reports_read_.size() < sizeof(int)) {
        return std::nullopt;
    }
    int report = 0;
    // Copied, not read through a cast pointer, because the string's bytes need not be aligned for
    // an int.
    std::memcpy(&report, reports_read_.data(), sizeof report);
    reports_read_.erase(0, sizeof report);
    return report;
}

void PseudoTerminal::start_reader(const TerminalLaunch& launch)
{
    // Gives an empty string at the end of the pipe and on an error alike, and either one ends the
    // reader. It runs on the reader's thread, so piped_ may be touched elsewhere only after the
    // join.
    const auto read_chunk = [this] {
        std::array<char, 4096> chunk{};
        const ssize_t got = read(pipe_, chunk.data(), chunk.size());
        const std::string bytes =
            got > 0 ? std::string(chunk.data(), static_cast<std::size_t>(got)) : "";
        piped_ += bytes;
        return bytes;
    };
    if (launch.output == TerminalLaunch::Output::pipe_through_tee) {
        // The delay is captured by value because launch is gone once the constructor returns,
        // while the thread runs on.
        reader_ = std::thread([this, read_chunk, delay = launch.reader_delay] {
            for (;;) {
                std::this_thread::sleep_for(delay);
                const std::string bytes = read_chunk();
                if (bytes.empty()) {
                    return;
                }
                // Written to the terminal's slave side, so it reaches the screen as a program's
                // output would, with the same newline processing.
                const ssize_t written = write(slave_, bytes.data(), bytes.size());
                static_cast<void>(written);
            }
        });
    } else if (launch.output == TerminalLaunch::Output::pipe_through_head) {
        reader_ =
            std::thread([this, read_chunk, delay = launch.reader_delay, lines = launch.head_lines] {
                std::this_thread::sleep_for(delay);
                // Lines are counted before each read, so head_lines 0 leaves without reading. A
                // chunk can hold more lines than asked for, and piped_ keeps them all.
                while (std::count(piped_.begin(), piped_.end(), '\n') < lines &&
                       !read_chunk().empty()) {
                }
                // With the last read end closed, the program's next write raises SIGPIPE, or fails
                // with EPIPE where that is ignored. The -1 keeps the destructor from closing the
                // number again.
                close(pipe_);
                pipe_ = -1;
            });
    }
}

PseudoTerminal::~PseudoTerminal()
{
    // Also true for a stopped program, which SIGKILL ends all the same. The job must be gone
    // before the join, since the reader returns only when no write end is left, and the
    // descriptors are closed last because the reader uses them.
    if (!ended_) {
        kill(pid_, SIGKILL);
    }
    close(commands_); // job_shell kills what is left of the job and ends
    wait_for(shell_);
    if (reader_.joinable()) {
        reader_.join();
    }
    for (const int fd : {master_, slave_, reports_, pipe_}) {
        if (fd >= 0) {
            close(fd);
        }
    }
}

void PseudoTerminal::read_screen(std::chrono::milliseconds timeout)
{
    append_arriving(master_, screen_, timeout, 0ms);
}

bool PseudoTerminal::wait_for_screen(const std::string& text, int times)
{
    // Counts over everything shown since the start, as screen_ only grows. To wait for a second
    // prompt, ask for 2, not 1.
    const auto found = [&] { return occurrences(screen_, text) >= times; };
    return holds_within(10s, found, [this] { read_screen(20ms); });
}

bool PseudoTerminal::wait_for_key_mode()
{
    // The screen is read between the looks at the mode, so that a program with much to write is
    // not held up by a full terminal buffer.
    return holds_within(
        10s, [this] { return (settings().c_lflag & ICANON) == 0; }, [this] { read_screen(10ms); });
}

int PseudoTerminal::prompts_shown() const
{
    return occurrences(screen_, prompt);
}

bool PseudoTerminal::wait_for_prompt(int times)
{
    // The text alone is not enough: while ICANON is still set, a key typed without a newline is
    // not handed to the program as a key.
    if (wait_for_screen(prompt, times) && wait_for_key_mode()) {
        return true;
    }
    ADD_FAILURE() << "no prompt in key mode on " << shown(screen_);
    return false;
}

void PseudoTerminal::type(const std::string& keys)
{
    // Written to the master, this is keyboard input: with ISIG set, the byte 0x03 becomes SIGINT.
    // A failed assertion returns from this function only, and the caller goes on.
    ASSERT_EQ(write(master_, keys.data(), keys.size()), static_cast<ssize_t>(keys.size()));
}

std::optional<WaitStatus> PseudoTerminal::next_status(std::chrono::milliseconds patience)
{
    std::optional<int> status;
    // Looks for a report without waiting and spends the time between on the screen, so that output
    // still to come cannot keep the program from ending.
    const bool reported = holds_within(
        patience, [&] { return (status = next_report(0ms)).has_value(); },
        [this] { read_screen(10ms); });
    if (!reported) {
        return std::nullopt;
    }
    // A stop leaves ended_ false, so the program still counts as running for the destructor and
    // piped_output(). Exit 1 arrives as 0x0100 and sets it.
    ended_ = !WIFSTOPPED(*status);
    // Picks up what the program wrote just before its status arrived, so that screen() is up to
    // date for the caller.
    read_screen(0ms);
    return WaitStatus{*status};
}

std::optional<WaitStatus> PseudoTerminal::answer_prompt(const std::string& key)
{
    // The failure has been recorded by wait_for_prompt() already. An empty result can also mean
    // that no status came in time after the key.
    if (!wait_for_prompt()) {
        return std::nullopt;
    }
    type(key);
    return next_status();
}

void PseudoTerminal::command(char c)
{
    ASSERT_EQ(write(commands_, &c, 1), 1);
}

void PseudoTerminal::fg()
{
    command(job_shell::foreground);
}

void PseudoTerminal::bg()
{
    command(job_shell::background);
}

termios PseudoTerminal::settings() const
{
    termios now{};
    // Asked through the test's own slave descriptor, which keeps working after the program has
    // ended.
    tcgetattr(slave_, &now);
    return now;
}

void PseudoTerminal::set_settings(const termios& settings)
{
    ASSERT_EQ(tcsetattr(slave_, TCSANOW, &settings), 0);
}

testing::AssertionResult PseudoTerminal::settings_restored() const
{
    return same_settings(settings(), initial_);
}

std::string PseudoTerminal::read_keys(std::chrono::milliseconds patience)
{
    std::string keys;
    // The same patience holds for the first key and for each later one, so a steady stream of keys
    // can make the call last longer than patience.
    append_arriving(slave_, keys, patience, patience);
    return keys;
}

std::string PseudoTerminal::unread_input()
{
    const termios before = settings();
    termios peek = before;
    // Out of canonical mode even a line without its newline can be read, and VMIN 0 with VTIME 0
    // makes the read return at once when there is nothing. TCSANOW keeps the waiting input, which
    // TCSAFLUSH would discard. What is read here is used up, so a second call does not see it
    // again.
    peek.c_lflag &= ~static_cast<tcflag_t>(ICANON);
    peek.c_cc[VMIN] = 0;
    peek.c_cc[VTIME] = 0;
    tcsetattr(slave_, TCSANOW, &peek);
    std::array<char, 4096> bytes{};
    const ssize_t got = read(slave_, bytes.data(), bytes.size());
    tcsetattr(slave_, TCSANOW, &before);
    return got > 0 ? std::string(bytes.data(), static_cast<std::size_t>(got)) : "";
}

std::string PseudoTerminal::piped_output()
{
    // The pipe ends with the program; a failed test must not wait for it.
    if (!ended_) {
        ADD_FAILURE() << "the program is still running";
        kill(pid_, SIGKILL);
        // Takes the status of the kill, which sets ended_, so the destructor does not signal the
        // process id again.
        next_status();
    }
    if (reader_.joinable()) {
        reader_.join();
    }
    std::array<char, 4096> chunk{};
    // Only a file yields anything here, read from where piped_ ends. On a pipe pread fails with
    // ESPIPE and the loop ends at once, leaving just what the reader's thread collected.
    for (ssize_t got = 0;
         (got = pread(pipe_, chunk.data(), chunk.size(), static_cast<off_t>(piped_.size()))) > 0;) {
        piped_.append(chunk.data(), static_cast<std::size_t>(got));
    }
    return piped_;
}

void PseudoTerminal::close_pipe()
{
    // Leaves the program writing to a pipe without a reader. The -1 tells the destructor that
    // nothing is left to close.
    close(pipe_);
    pipe_ = -1;
}
