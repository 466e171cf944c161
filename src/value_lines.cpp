// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
#include "value_lines.h"

#include "generator.h"

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// Each value's line, ready to copy: formatting a number per line would be
// most of the work. All four bytes are copied whatever the line's length,
// which one store does; the next line, or the writer's overrun, covers the
// spare one.
struct ValueLine
{
    std::array<char, 4> text;
    std::uint32_t size;
};

constexpr std::array<ValueLine, value_range> value_line_table = [] {
    std::array<ValueLine, value_range> lines{};
    for (std::size_t value = 0; value < lines.size(); ++value) {
        ValueLine& line = lines[value];
        if (value >= 10) {
            line.text[line.size++] = static_cast<char>('0' + value / 10);
        }
        line.text[line.size++] = static_cast<char>('0' + value % 10);
        line.text[line.size++] = '\n';
    }
    return lines;
}();

} // namespace

// The cursor is a local, which the character stores cannot be taken to
// change, so that it is never reloaded from memory; and the copy is a
// std::copy, which the compiler makes a single store, where a fortified
// memcpy would be a checked call.
char* write_value_lines_plain(std::span<const int> values, char* out)
{
    for (const int value : values) {
        const ValueLine& line = value_line_table[static_cast<std::size_t>(value)];
        std::copy(line.text.begin(), line.text.end(), out);
        out += line.size;
    }
    return out;
}

ValueLinesWriter fastest_value_lines_writer()
{
    const std::span<const ValueLinesForm> forms = vector_value_lines_forms();
    const auto usable = std::find_if(forms.begin(), forms.end(),
                                     [](const ValueLinesForm& form) { return form.runs_here; });
    return usable != forms.end() ? usable->write : write_value_lines_plain;
}
