// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The arguments that the suites run the program with, and what each gives:
// the same cases for the POSIX build and for the Windows one under wine.
#pragma once

#include "listing.h"

#include <ostream>
#include <string>
#include <vector>

// Arguments as a readable name.
inline std::string describe(const std::vector<std::string>& args)
{
    if (args.empty()) {
        return "no arguments";
    }
    std::string text;
    for (const std::string& arg : args) {
        if (!text.empty()) {
            text += ' ';
        }
        text += shown(arg);
    }
    return text;
}

// Arguments that the count is read from by atoi's rule, and that count.
struct CountCase
{
    std::vector<std::string> args;
    int count;

    friend void PrintTo(const CountCase& c, std::ostream* os)
    {
        *os << describe(c.args);
    }
};

inline const std::vector<CountCase> count_cases = {
    {{"0"}, 0},
    {{"1"}, 1},
    {{"3"}, 3},
    {{"abc"}, 0},
    {{""}, 0},
    {{"-"}, 0},
    {{"0x10"}, 0},
    {{"12abc"}, 12},
    {{" 7"}, 7},
    {{"+7"}, 7},
    {{"\t\n\v\f\r 7"}, 7},
    {{"007"}, 7},
    {{"7 8"}, 7},
    {{"-0"}, 0},
    {{"10000"}, 10000},
};

// Arguments that the run refuses, and the one line that it writes for them.
struct FailureCase
{
    std::vector<std::string> args;
    std::string out;

    friend void PrintTo(const FailureCase& c, std::ostream* os)
    {
        *os << describe(c.args);
    }
};

inline const std::vector<FailureCase> failure_cases = {
    {{}, wrong_arguments},
    {{"5", "6"}, wrong_arguments},
    {{"", ""}, wrong_arguments},
    {{"1", "2", "3"}, wrong_arguments},
    {{"-1"}, invalid_count},
    {{" -7"}, invalid_count},
    {{"2147483648"}, invalid_count},
    {{"4294967301"}, invalid_count},
    {{"-2147483649"}, invalid_count},
    {{"99999999999999999999999999"}, invalid_count},
};
