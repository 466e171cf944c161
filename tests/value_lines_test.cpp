// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Every form of the value lines that the build carries, the plain one and
// each vector form for its CPU family, held byte for byte to the values
// written the plain way, std::to_chars and '\n' for each: every value in every
// position of a vector with every length of line beside it, runs of every
// length around a vector's, and nothing stored outside the room that a
// writer is given, which is what keeps the output's blocks whole.
#include "value_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <fstream>
#include <gtest/gtest.h>
#include <optional>
#include <ostream>
#include <span>
#include <string>
#include <string_view>
#include <vector>

// A form by its name, in the test's messages.
void PrintTo(const ValueLinesForm& form, std::ostream* os)
{
    *os << form.name;
}

namespace {

std::string plain_line(int value)
{
    std::array<char, 4> digits{};
    const std::to_chars_result result =
        std::to_chars(digits.data(), digits.data() + digits.size(), value);
    return std::string(digits.data(), result.ptr) + '\n';
}

// Where lines first differ from the plain lines of values, or "" where
// they do not: a listing long enough to find every value in every place
// is too long to show whole.
std::string first_difference(const std::string& lines, std::span<const int> values)
{
    std::size_t at = 0;
    for (std::size_t i = 0; i < values.size(); ++i) {
        const std::string expected = plain_line(values[i]);
        if (lines.compare(at, expected.size(), expected) != 0) {
            return "value " + std::to_string(i) + " of " + std::to_string(values.size()) + ", " +
                   std::to_string(values[i]) + ": " + testing::PrintToString(lines.substr(at, 3)) +
                   " where " + testing::PrintToString(expected) + " belongs";
        }
        at += expected.size();
    }
    return at == lines.size() ? "" : "more after the last line: " + lines.substr(at, 16);
}

// Wider than any form's vector: positions in it cover those of every form.
constexpr std::size_t widest_vector = 16;

// The most lines that a form makes in one step: the pattern of short and
// long lines among them chooses its byte moves.
constexpr std::size_t widest_step = 8;

// Values that put each value from 0 to 99 in each position of a vector,
// with sixteen patterns of short (one digit) and long (two digits) lines
// in the other positions, a pattern repeating every eight: across the
// values, each position meets all 256 of them.
std::vector<int> every_value_in_every_position()
{
    std::vector<int> values;
    for (std::size_t position = 0; position < widest_vector; ++position) {
        for (int value = 0; value < 100; ++value) {
            for (unsigned pattern = 0; pattern < 16; ++pattern) {
                const unsigned shorts = (static_cast<unsigned>(value) * 16 + pattern) % 256;
                for (std::size_t other = 0; other < widest_vector; ++other) {
                    const auto spread = static_cast<int>(other) * 7 + value;
                    const bool short_line = ((shorts >> (other % widest_step)) & 1U) != 0;
                    values.push_back(other == position ? value
                                     : short_line      ? spread % 10
                                                       : 10 + spread % 90);
                }
            }
        }
    }
    return values;
}

struct Lines
{
    std::string lines;
    // Whether all stores stayed within the room from out to the end of
    // longest_value_line bytes a value and value_lines_overrun more.
    bool within_room;
};

// What write makes of values at offset bytes into a buffer, the bytes
// around its room marked to see whether any was stored into.
Lines write_at(ValueLinesWriter write, std::span<const int> values, std::size_t offset)
{
    constexpr char mark = '\x7f';
    constexpr std::size_t margin = 64;
    const std::size_t room = values.size() * longest_value_line + value_lines_overrun;
    std::vector<char> buffer(offset + room + margin, mark);
    char* const out = buffer.data() + offset;
    char* const end = write(values, out);
    const auto untouched = [](char byte) { return byte == mark; };
    return {std::string(out, end),
            std::all_of(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(offset),
                        untouched) &&
                std::all_of(buffer.end() - margin, buffer.end(), untouched)};
}

std::vector<ValueLinesForm> all_forms()
{
    std::vector<ValueLinesForm> forms{{"plain", write_value_lines_plain, true}};
    const std::span<const ValueLinesForm> vector_forms = vector_value_lines_forms();
    forms.insert(forms.end(), vector_forms.begin(), vector_forms.end());
    return forms;
}

class Form : public testing::TestWithParam<ValueLinesForm>
{
  protected:
    void SetUp() override
    {
        if (!GetParam().runs_here) {
            GTEST_SKIP() << "this CPU lacks what the " << GetParam().name << " form needs";
        }
    }
};

TEST_P(Form, WritesEveryValueInEveryPositionAsThePlainForm)
{
    const std::vector<int> values = every_value_in_every_position();
    const Lines written = write_at(GetParam().write, values, 0);
    EXPECT_EQ(first_difference(written.lines, values), "");
    EXPECT_TRUE(written.within_room);
}

TEST_P(Form, WritesRunsOfEveryLengthAnywhereWithinTheirRoom)
{
    // All long lines, all short, and mixed: the last store ends nearest
    // the room's end with long lines, and reaches furthest past the lines
    // with short ones.
    const std::vector<std::vector<int>> kinds = {std::vector<int>(3 * widest_vector, 99),
                                                 std::vector<int>(3 * widest_vector, 0),
                                                 {5,  42, 9,  10, 0,  99, 1,  70, 3,  3, 88,
                                                  12, 7,  50, 6,  11, 2,  64, 8,  31, 4, 97,
                                                  0,  0,  13, 9,  45, 1,  60, 2,  77, 5}};
    for (const std::vector<int>& kind : kinds) {
        for (std::size_t count = 0; count <= kind.size(); ++count) {
            const std::span<const int> values = std::span{kind}.first(count);
            for (std::size_t offset = 0; offset < widest_vector; ++offset) {
                const Lines written = write_at(GetParam().write, values, offset);
                EXPECT_EQ(first_difference(written.lines, values), "")
                    << count << " values from " << kind[0] << ", at offset " << offset;
                EXPECT_TRUE(written.within_room)
                    << count << " values from " << kind[0] << ", at offset " << offset;
            }
        }
    }
}

INSTANTIATE_TEST_SUITE_P(CarriedByThisBuild, Form, testing::ValuesIn(all_forms()),
                         [](const testing::TestParamInfo<ValueLinesForm>& form) {
                             return std::string(form.param.name);
                         });

// The flag of /proc/cpuinfo that says that the CPU has a form's
// instructions; none for a form that every CPU of its family runs.
std::string cpu_flag_of(std::string_view form)
{
    if (form == "AVX2") {
        return "avx2";
    }
    if (form == "SSSE3") {
        return "ssse3";
    }
    return "";
}

// The flags of the first CPU, as the system lists them.
std::optional<std::string> cpu_flags()
{
    std::ifstream cpuinfo("/proc/cpuinfo");
    for (std::string line; std::getline(cpuinfo, line);) {
        if (line.starts_with("flags")) {
            return line.substr(line.find(':') + 1) + " ";
        }
    }
    return std::nullopt;
}

// The fastest form is the first that the build carries, fastest first,
// whose instructions the CPU has, by what the system says of the CPU
// rather than by what the forms say of themselves; or the plain one.
TEST(Fastest, IsTheFastestFormThatTheCpuHas)
{
    const std::span<const ValueLinesForm> forms = vector_value_lines_forms();
    const std::optional<std::string> flags = cpu_flags();
    const bool needs_flags = std::any_of(forms.begin(), forms.end(), [](const auto& form) {
        return !cpu_flag_of(form.name).empty();
    });
    if (needs_flags && !flags) {
        GTEST_SKIP() << "/proc/cpuinfo says nothing of the CPU's flags";
    }
    const auto has = [&](const ValueLinesForm& form) {
        const std::string flag = cpu_flag_of(form.name);
        return flag.empty() || flags->find(" " + flag + " ") != std::string::npos;
    };
    const auto expected = std::find_if(forms.begin(), forms.end(), has);
    const ValueLinesWriter expected_writer =
        expected != forms.end() ? expected->write : write_value_lines_plain;
    EXPECT_EQ(fastest_value_lines_writer(), expected_writer)
        << "expected " << (expected != forms.end() ? expected->name : "the plain form");
}

} // namespace
