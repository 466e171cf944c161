// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Standard output on Windows: the C runtime's, unbuffered, which turns each
// line's LF into CR LF on the way.
#include "delivery.h"

#include <cerrno>
#include <cstdio>
#include <windows.h>

// A console has a console mode; NUL, which is a character device as well,
// has none.
bool output_is_console()
{
    DWORD mode = 0;
    return GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

// The blocks go straight to the system, turned to CR LF by the runtime: a
// second buffer in stdio would only split them into smaller writes.
OutputSignals prepare_output()
{
    static_cast<void>(std::setvbuf(stdout, nullptr, _IONBF, 0));
    return {};
}

Written write_output(std::string_view bytes)
{
    if (std::fwrite(bytes.data(), 1, bytes.size(), stdout) == bytes.size()) {
        return Written::all;
    }
    // The runtime reports a pipe whose reader has left as EPIPE only when it
    // is broken; one that is closing or no longer connected comes as EINVAL.
    const DWORD error = GetLastError();
    const bool reader_gone = errno == EPIPE || error == ERROR_BROKEN_PIPE ||
                             error == ERROR_NO_DATA || error == ERROR_PIPE_NOT_CONNECTED;
    return reader_gone ? Written::reader_gone : Written::failed;
}

// The command processor's prompt goes to standard output itself, after all
// that was written there.
Written finish_output(const OutputSignals& /*before*/, Written written, std::string_view error_line,
                      OutputReaders& /*readers*/)
{
    if (written == Written::failed) {
        static_cast<void>(
            std::fprintf(stderr, "%.*s\n", static_cast<int>(error_line.size()), error_line.data()));
    }
    return written;
}

// pause runs in a command processor of its own, which a reader of the
// listing cannot take the console from.
bool readers_leave_console(const OutputReaders& /*readers*/)
{
    return true;
}
