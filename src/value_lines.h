// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The listing's lines, made from the values: each value, 0 to 99, as its
// decimal digits and '\n'. Every CPU runs the plain form, a line at a time;
// a build may also carry vector forms for the CPU family it is built for,
// each of which makes several lines with a few instructions. Each family's
// forms are in an implementation file of their own, which the build picks.
#pragma once

#include <cstddef>
#include <span>
#include <string_view>

// The longest line: two digits and '\n'.
constexpr std::size_t longest_value_line = 3;

// How far past the end of its last line a writer may store: a vector
// store covers more than the lines it holds.
constexpr std::size_t value_lines_overrun = 16;

// Writes the lines of values from out on, where there is room for
// longest_value_line bytes a value and value_lines_overrun bytes besides,
// and returns the end of the last line.
using ValueLinesWriter = char* (*)(std::span<const int> values, char* out);

// The plain form: what every other must equal, byte for byte.
char* write_value_lines_plain(std::span<const int> values, char* out);

struct ValueLinesForm
{
    std::string_view name;
    ValueLinesWriter write;
    // Whether this CPU has the instructions that the form needs.
    bool runs_here;
};

// The vector forms that this build carries, fastest first; none for a CPU
// family that has none.
std::span<const ValueLinesForm> vector_value_lines_forms();

// The fastest form that this CPU runs.
ValueLinesWriter fastest_value_lines_writer();
