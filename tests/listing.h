// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The program's texts and the shape of a listing, as the tests expect them.
#pragma once

#include "process.h"

#include <algorithm>
#include <ctime>
#include <functional>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <vector>

inline const std::string wrong_arguments = "numero di parametri non corretto\n";
inline const std::string invalid_count = "dimensione del vettore non valida\n";
inline const std::string no_memory = "memoria insufficiente per il vettore\n";
inline const std::string write_error = "errore di scrittura dell'output\n";
inline const std::string prompt = "Premere un tasto per continuare . . . ";
// The palette's blue and bright white (OSC 4), the window's text, background
// and cursor colours (OSC 10, 11 and 12), and blue on bright white as text
// attributes.
inline const std::string colours = "\033]4;4;#000080\a\033]4;15;#FFFFFF\a\033]10;#000080\a"
                                   "\033]11;#FFFFFF\a\033]12;#000080\a\033[34;107m";
// Bracketed paste, which the wait asks the terminal for while it waits.
inline const std::string paste_marks_on = "\033[?2004h";
inline const std::string paste_marks_off = "\033[?2004l";

// An argument as the tests show it: quoted, odd bytes as hex escapes.
inline std::string shown(const std::string& argument)
{
    std::string text = "'";
    for (const char c : argument) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte < 0x7f) {
            text += c;
        } else {
            constexpr std::string_view hex = "0123456789abcdef";
            text += {'\\', 'x', hex[byte >> 4], hex[byte & 0xf]};
        }
    }
    return text + "'";
}

// How many times part stands in text, one after another.
inline int occurrences(const std::string& text, const std::string& part)
{
    int count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos;
         at = text.find(part, at + part.size())) {
        ++count;
    }
    return count;
}

// The value lines that stand on a terminal's screen, from from on, before
// the program's prompt, in whatever order a reader put them.
inline std::size_t value_rows_before_prompt(const std::string& screen, std::size_t from = 0)
{
    std::size_t rows = 0;
    const std::size_t end = screen.find(prompt, from);
    for (std::size_t at = from; at < end;) {
        const std::size_t line_end = screen.find("\r\n", at);
        if (line_end == std::string::npos || line_end > end) {
            break;
        }
        const std::string line = screen.substr(at, line_end - at);
        rows += !line.empty() && line.size() <= 2 &&
                        line.find_first_not_of("0123456789") == std::string::npos
                    ? 1
                    : 0;
        at = line_end + 2;
    }
    return rows;
}

// text with each '\n' written as newline instead.
inline std::string with_newline(const std::string& text, const std::string& newline)
{
    std::string lines;
    for (const char c : text) {
        lines += c == '\n' ? newline : std::string(1, c);
    }
    return lines;
}

inline std::string header(int count)
{
    return "dimensione del vettore = " + std::to_string(count) + "\n\n";
}

struct Listing
{
    std::vector<int> values;
    // What follows the value lines: the command processor's prompt, say.
    std::string rest;
};

// Reads a listing of count values: checks that the header says count and
// that count value lines follow, each a plain decimal from 0 to 99, every
// line ended by newline ("\n", or "\r\n" from Windows or a terminal).
inline Listing read_listing(const std::string& out, int count, const std::string& newline = "\n")
{
    const std::string expected_header = with_newline(header(count), newline);
    EXPECT_EQ(out.substr(0, expected_header.size()), expected_header);
    Listing listing;
    std::size_t at = std::min(expected_header.size(), out.size());
    for (int i = 0; i < count; ++i) {
        const std::size_t end = out.find(newline, at);
        const std::string line = out.substr(at, end == std::string::npos ? 0 : end - at);
        const bool plain = !line.empty() && line.size() <= 2 &&
                           line.find_first_not_of("0123456789") == std::string::npos &&
                           (line.size() == 1 || line[0] != '0');
        if (!plain) {
            ADD_FAILURE() << "value line " << i << " is " << shown(line) << ", at byte " << at
                          << " of " << out.size() << ": " << shown(out.substr(0, 80)) << "...";
            return listing;
        }
        listing.values.push_back(std::stoi(line));
        at = end + newline.size();
    }
    listing.rest = out.substr(at);
    return listing;
}

// The values of a listing that is all of out.
inline std::vector<int> listed_values(const std::string& out, int count)
{
    Listing listing = read_listing(out, count);
    EXPECT_EQ(listing.rest, "") << "after the listing";
    return listing.values;
}

// The values that a platform's generator gives after seeding with seed.
using Generator = std::function<std::vector<int>(unsigned seed, int count)>;

// Whether values are what the generator gives for one of the calendar
// seconds around a run that started from before to after.
inline bool seeded_from_calendar_second(const std::vector<int>& values, std::time_t before,
                                        std::time_t after, const Generator& generator)
{
    for (std::time_t second = before - 1; second <= after + 1; ++second) {
        if (generator(static_cast<unsigned>(second), static_cast<int>(values.size())) == values) {
            return true;
        }
    }
    return false;
}
