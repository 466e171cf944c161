// SPDX-License-Identifier: MIT
// The listing into its blocks: the print pass, and the writes of whole blocks.
#include "output.h"

#include "generator.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <limits>

namespace {

// Large enough that writing costs next to nothing per value, small enough
// to stay in the cache. In static storage, so that a small stack (`ulimit
// -s`) is no reason to fail, and never filled before it is written.
constexpr std::size_t block_size = std::size_t{64} * 1024;
std::array<char, block_size> block;

// Each value's line, ready to copy: the listing is nothing but these, so
// formatting a number per line would be most of the work. All four bytes
// are copied whatever the line's length, which one store does; the next
// line, or the end of the block's used part, covers the spare one.
struct ValueLine
{
    std::array<char, 4> text;
    std::uint32_t size;
};

constexpr std::size_t longest_line = 3;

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

Output::Output() : line_by_line_{output_is_console()}
{
    prepare_output();
}

void Output::text(std::string_view text)
{
    make_room(text.size());
    std::memcpy(block.data() + used_, text.data(), text.size());
    used_ += text.size();
}

void Output::number(int number)
{
    make_room(std::numeric_limits<int>::digits10 + 2);
    char* const begin = block.data() + used_;
    used_ += static_cast<std::size_t>(
        std::to_chars(begin, block.data() + block.size(), number).ptr - begin);
}

void Output::end_line()
{
    text("\n");
    if (line_by_line_) {
        flush();
    }
}

void Output::value_lines(std::span<const int> values)
{
    if (line_by_line_) {
        for (const int value : values) {
            const ValueLine& line = value_line_table[static_cast<std::size_t>(value)];
            text({line.text.data(), line.size});
            if (flush() != Written::all) {
                return;
            }
        }
        return;
    }
    // The hot loop, in runs of lines that surely fit in the block, so that
    // it never looks at the room left; with its cursor in a local, which
    // the character stores cannot be taken to change, so that it is never
    // reloaded from memory; and with std::copy, which the compiler makes a
    // single store, where a fortified memcpy would be a checked call.
    while (!values.empty() && written_ == Written::all) {
        const std::size_t fitting = (block.size() - used_ - 1) / longest_line;
        if (fitting == 0) {
            flush();
            continue;
        }
        const std::span<const int> run = values.first(std::min(fitting, values.size()));
        char* cursor = block.data() + used_;
        for (const int value : run) {
            const ValueLine& line = value_line_table[static_cast<std::size_t>(value)];
            std::copy(line.text.begin(), line.text.end(), cursor);
            cursor += line.size;
        }
        used_ = static_cast<std::size_t>(cursor - block.data());
        values = values.subspan(run.size());
    }
}

Written Output::flush()
{
    if (written_ == Written::all && used_ > 0) {
        written_ = write_output({block.data(), used_});
    }
    used_ = 0;
    return written_;
}

Written Output::deliver()
{
    flush();
    const Written finished = finish_output();
    if (written_ == Written::all) {
        written_ = finished;
    }
    return written_;
}

void Output::make_room(std::size_t size)
{
    if (block.size() - used_ < size) {
        flush();
    }
}
