// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The key mode: the terminal's settings saved, switched and always
// restored, from the main line or from a fault's handler; and the input
// that arrives while it is set.
#include "terminal_posix.h"

#include "posix_io.h"
#include "signals_posix.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <optional>
#include <poll.h>
#include <string_view>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

namespace {

constexpr std::string_view marks_on = "\033[?2004h";
constexpr std::string_view marks_off = "\033[?2004l";

// Read by give_back(), which a fault's handler calls too; written by the
// main line only with the trapped signals blocked.
struct Taken
{
    // Whether the key mode is set: the one place that knows.
    volatile std::sig_atomic_t set = 0;
    // The settings to give back, and the key mode as the terminal took it;
    // whether any have been saved yet.
    termios user{};
    termios key{};
    bool saved = false;
    // Where the paste marks were turned on, or -1.
    int marks_fd = -1;
};

Taken taken;

bool same_settings(const termios& a, const termios& b)
{
    return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
           a.c_lflag == b.c_lflag && std::equal(std::begin(a.c_cc), std::end(a.c_cc), b.c_cc) &&
           cfgetispeed(&a) == cfgetispeed(&b) && cfgetospeed(&a) == cfgetospeed(&b);
}

// Whether the terminal still has the key mode: no one else has changed its
// settings since.
bool has_key_mode()
{
    termios now{};
    return taken.set != 0 && tcgetattr(STDIN_FILENO, &now) == 0 && same_settings(now, taken.key);
}

// The user's settings back, and no more paste marks, from the main line or
// from a fault's handler: only calls that are safe in a handler. With
// SIGTTOU blocked the system lets even a background process set the
// terminal, so giving it back can never stop the process.
void give_back()
{
    if (has_key_mode()) {
        sigset_t ttou{};
        sigset_t before{};
        sigemptyset(&ttou);
        sigaddset(&ttou, SIGTTOU);
        sigprocmask(SIG_BLOCK, &ttou, &before);
        tcsetattr(STDIN_FILENO, TCSANOW, &taken.user);
        sigprocmask(SIG_SETMASK, &before, nullptr);
    }
    taken.set = 0;
    if (taken.marks_fd >= 0) {
        // Nothing to be done where the terminal takes no more.
        const ssize_t written = write(taken.marks_fd, marks_off.data(), marks_off.size());
        static_cast<void>(written);
        taken.marks_fd = -1;
    }
}

termios key_mode_of(const termios& user)
{
    termios key = user;
    key.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO);
    // A key typed right before Ctrl-Z or Ctrl-C stays to be seen, where the
    // terminal would drop it as it sends the signal (tmux sends "x^Z" in one
    // go): it is the key all the same, and the wait drops it itself.
    key.c_lflag |= NOFLSH;
    // Ctrl-S and Ctrl-Q are keys like any other, rather than flow control,
    // which would freeze the wait's own output.
    key.c_iflag &= ~static_cast<tcflag_t>(IXON);
    // One byte at a time, as any key mode has it: a shell that repairs
    // nothing gets this mode if SIGSTOP stops the process, and a read that
    // took no bytes would be the end of its input. The wait reads only what
    // has come, and never waits in a read.
    key.c_cc[VMIN] = 1;
    key.c_cc[VTIME] = 0;
    return key;
}

// Saves the user's settings and sets the key mode, with the trapped
// signals blocked: TCSAFLUSH may wait for output to drain, as on a slow
// line, and a signal meanwhile waits until the mode is known to be set.
// Only in the terminal's foreground process group: with SIGTTOU blocked,
// or ignored as yash leaves it, the system would let a background process
// set it.
KeyMode set_key_mode(bool drop_type_ahead)
{
    termios user{};
    if (tcgetattr(STDIN_FILENO, &user) != 0) {
        return KeyMode::not_settable;
    }
    if (tcgetpgrp(STDIN_FILENO) != getpgrp()) {
        return KeyMode::not_in_front;
    }
    if (taken.saved &&
        (same_settings(user, taken.key) || same_settings(user, key_mode_of(taken.user)))) {
        user = taken.user;
    }
    const termios key = key_mode_of(user);
    if (tcsetattr(STDIN_FILENO, drop_type_ahead ? TCSAFLUSH : TCSANOW, &key) != 0) {
        return KeyMode::not_settable;
    }
    taken.user = user;
    taken.saved = true;
    // "Has the key mode" compares with the mode as the terminal took it,
    // which need not be every bit that was asked for; but a program that
    // set its own mode in the meantime has not made that the wait's.
    taken.key = key;
    termios now{};
    if (tcgetattr(STDIN_FILENO, &now) == 0 && now.c_iflag == key.c_iflag &&
        now.c_lflag == key.c_lflag && now.c_cc[VMIN] == key.c_cc[VMIN] &&
        now.c_cc[VTIME] == key.c_cc[VTIME]) {
        taken.key = now;
    }
    taken.set = 1;
    return KeyMode::set;
}

bool hung_up()
{
    pollfd terminal{STDIN_FILENO, POLLIN, 0};
    return poll(&terminal, 1, 0) > 0 && (terminal.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
}

// The bytes that have come and wait to be read, or nothing where the
// terminal cannot tell.
std::optional<std::size_t> queued_input()
{
    int queued = 0;
    if (ioctl(STDIN_FILENO, FIONREAD, &queued) != 0) {
        return std::nullopt;
    }
    return static_cast<std::size_t>(std::max(queued, 0));
}

} // namespace

bool wait_for_foreground()
{
    for (;;) {
        if (!is_controlling_terminal(STDIN_FILENO)) {
            return false;
        }
        if (tcgetpgrp(STDIN_FILENO) == getpgrp()) {
            return true;
        }
        if (!stop_until_continued(SIGTTIN, true, true)) {
            return false;
        }
    }
}

bool in_canonical_mode()
{
    termios now{};
    return tcgetattr(STDIN_FILENO, &now) == 0 && (now.c_lflag & ICANON) != 0;
}

KeyMode enter_key_mode(bool drop_type_ahead, int marks_fd)
{
    block_trapped_signals();
    const KeyMode mode = set_key_mode(drop_type_ahead);
    if (mode != KeyMode::set) {
        unblock_trapped_signals();
        return mode;
    }
    if (marks_fd >= 0 && write_all(marks_fd, marks_on) == 0) {
        taken.marks_fd = marks_fd;
    }
    trap_signals(give_back);
    return KeyMode::set;
}

void leave_key_mode()
{
    if (taken.set == 0) {
        return;
    }
    block_trapped_signals();
    give_back();
    untrap_signals();
    // What came in since comes in now, with its old action.
    unblock_trapped_signals();
}

Input await_input(int timeout_ms)
{
    const Awaited terminal =
        await_with_signals_unblocked(pollfd{STDIN_FILENO, POLLIN, 0}, timeout_ms);
    if (pending_signal() != Signalled::none) {
        return Input::signal;
    }
    if (terminal.failed) {
        return Input::failed;
    }
    // An error is left for the read to report.
    return terminal.events != 0 ? Input::ready : Input::quiet;
}

ssize_t take_input(std::span<unsigned char> bytes)
{
    const std::optional<std::size_t> queued = queued_input();
    if (!queued) {
        return -1;
    }
    if (*queued == 0) {
        return hung_up() ? -1 : 0;
    }
    const ssize_t got = read(STDIN_FILENO, bytes.data(), std::min(bytes.size(), *queued));
    if (got >= 0 || errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) {
        return std::max<ssize_t>(got, 0);
    }
    return -1;
}

std::size_t unread_input()
{
    return queued_input().value_or(0);
}

void discard_input()
{
    if (has_key_mode()) {
        tcflush(STDIN_FILENO, TCIFLUSH);
    }
}
