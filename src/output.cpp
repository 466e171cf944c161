// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The listing into its blocks: the print pass, and the writes of whole blocks.
#include "output.h"

#include "value_lines.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>

// Not on the stack, which a small one (`ulimit -s`) would make a reason
// to fail; and from std::malloc, since even new (std::nothrow) throws
// inside where the heap has no room, and a throw needs memory of its own
// (vector_memory.h).
Output::Output()
    : heap_block_{static_cast<char*>(std::malloc(output_block_size))},
      block_{heap_block_ ? std::span<char>{heap_block_.get(), output_block_size}
                         : std::span<char>{spare_}},
      line_by_line_{output_is_console()}, signals_before_{prepare_output()}
{
}

void Output::text(std::string_view text)
{
    make_room(text.size());
    std::memcpy(block_.data() + used_, text.data(), text.size());
    used_ += text.size();
}

void Output::number(int number)
{
    make_room(std::numeric_limits<int>::digits10 + 2);
    char* const begin = block_.data() + used_;
    used_ += static_cast<std::size_t>(
        std::to_chars(begin, block_.data() + block_.size(), number).ptr - begin);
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
        for (const int& value : values) {
            make_room(longest_value_line + value_lines_overrun);
            char* const line = block_.data() + used_;
            used_ += static_cast<std::size_t>(write_value_lines_plain({&value, 1}, line) - line);
            if (flush() != Written::all) {
                return;
            }
        }
        return;
    }
    // In runs of lines that surely fit in the block, so that the writer
    // never looks at the room left.
    const ValueLinesWriter write_lines = fastest_value_lines_writer();
    while (!values.empty() && written_ == Written::all) {
        const std::size_t room = block_.size() - used_;
        const std::size_t fitting =
            room > value_lines_overrun ? (room - value_lines_overrun) / longest_value_line : 0;
        if (fitting == 0) {
            flush();
            continue;
        }
        const std::span<const int> run = values.first(std::min(fitting, values.size()));
        char* const begin = block_.data() + used_;
        used_ += static_cast<std::size_t>(write_lines(run, begin) - begin);
        values = values.subspan(run.size());
    }
}

Written Output::flush()
{
    if (written_ == Written::all && used_ > 0) {
        written_ = write_output({block_.data(), used_});
    }
    used_ = 0;
    return written_;
}

Written Output::deliver(std::string_view error_line, OutputReaders& readers)
{
    flush();
    written_ = finish_output(signals_before_, written_, error_line, readers);
    return written_;
}

void Output::Free::operator()(char* block) const
{
    std::free(block);
}

void Output::make_room(std::size_t size)
{
    if (block_.size() - used_ < size) {
        flush();
    }
}
