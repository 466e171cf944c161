// SPDX-License-Identifier: MIT
// argv_vettore N: lists N pseudo-random values from 0 to 99, one per line,
// between the console's colouring and a closing key-press wait.
#include "console.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string_view>

namespace {

constexpr std::string_view wrong_arguments_text = "numero di parametri non corretto";
constexpr std::string_view invalid_count_text = "dimensione del vettore non valida";
constexpr std::string_view no_memory_text = "memoria insufficiente per il vettore";
constexpr std::string_view write_error_text = "errore di scrittura dell'output";
constexpr std::string_view header_text = "dimensione del vettore = ";

// The values run from 0 to value_range - 1.
constexpr int value_range = 100;

// Large enough that writing costs next to nothing per value, small enough
// to stay in the cache.
constexpr std::size_t block_size = std::size_t{64} * 1024;

enum class Ending
{
    listed,
    wrong_arguments,
    invalid_count,
    no_memory,
    write_failed,
};

// Each value's line, ready to copy: the listing is nothing but these, so
// formatting a number per line would be most of the work.
struct ValueLine
{
    std::array<char, 3> text;
    std::uint8_t size;
};

constexpr std::array<ValueLine, value_range> value_lines = [] {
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

// Standard output, gathered into large blocks: a write per line makes a long
// listing to a file or a pipe many times slower. On the console every line
// still goes out as it ends, so the screen is never behind the program.
// After the first failed write nothing more is written.
class Output
{
  public:
    Output() : line_by_line_{output_is_console()}
    {
        prepare_output();
    }

    void text(std::string_view text)
    {
        make_room(text.size());
        std::memcpy(block_.data() + used_, text.data(), text.size());
        used_ += text.size();
    }

    void number(int number)
    {
        make_room(std::numeric_limits<int>::digits10 + 2);
        char* const begin = block_.data() + used_;
        used_ += static_cast<std::size_t>(
            std::to_chars(begin, block_.data() + block_.size(), number).ptr - begin);
    }

    void end_line()
    {
        text("\n");
        if (line_by_line_) {
            flush();
        }
    }

    // A whole value line, value from 0 to 99.
    void value_line(int value)
    {
        const ValueLine& line = value_lines[static_cast<std::size_t>(value)];
        make_room(line.text.size());
        std::memcpy(block_.data() + used_, line.text.data(), line.text.size());
        used_ += line.size;
        if (line_by_line_) {
            flush();
        }
    }

    Written flush()
    {
        if (written_ == Written::all && used_ > 0) {
            written_ = write_output({block_.data(), used_});
        }
        used_ = 0;
        return written_;
    }

    // Everything out, and through the reader of a pipe before the prompt
    // can show on the terminal.
    Written deliver()
    {
        if (flush() == Written::all && !wait_until_output_read()) {
            written_ = Written::reader_gone;
        }
        return written_;
    }

    [[nodiscard]] bool failed() const
    {
        return written_ != Written::all;
    }

  private:
    void make_room(std::size_t size)
    {
        if (block_.size() - used_ < size) {
            flush();
        }
    }

    // In static storage: a small stack (`ulimit -s`) is no reason to fail.
    static inline std::array<char, block_size> block_;

    std::size_t used_ = 0;
    bool line_by_line_;
    Written written_ = Written::all;
};

// The count by atoi's reading rule (leading white space, an optional sign,
// the digits up to the first other character, 0 when there are none), but
// range-checked: a negative value, or one that the signed 32-bit count
// cannot hold, is no size for an array.
std::optional<int> read_count(const char* text)
{
    errno = 0;
    const long long value = std::strtoll(text, nullptr, 10);
    if (errno == ERANGE || value < 0 || value > std::numeric_limits<std::int32_t>::max()) {
        return std::nullopt;
    }
    return static_cast<int>(value);
}

Ending list_vector(int argc, char* argv[], Output& out)
{
    if (argc != 2) {
        return Ending::wrong_arguments;
    }
    const std::optional<int> count = read_count(argv[1]);
    if (!count) {
        return Ending::invalid_count;
    }

    out.text(header_text);
    out.number(*count);
    out.end_line();
    out.end_line();
    // The header stands before the allocation, which may take long or fail.
    if (out.flush() != Written::all) {
        return Ending::write_failed;
    }

    const auto size = static_cast<std::size_t>(*count);
    const std::unique_ptr<int[]> values{new (std::nothrow) int[size]};
    if (!values) {
        return Ending::no_memory;
    }
    for (std::size_t i = 0; i < size; ++i) {
        values[i] = std::rand() % value_range;
    }
    for (std::size_t i = 0; i < size && !out.failed(); ++i) {
        out.value_line(values[i]);
    }
    return out.flush() == Written::all ? Ending::listed : Ending::write_failed;
}

std::string_view failure_text(Ending ending)
{
    switch (ending) {
    case Ending::wrong_arguments:
        return wrong_arguments_text;
    case Ending::invalid_count:
        return invalid_count_text;
    case Ending::no_memory:
        return no_memory_text;
    case Ending::listed:
    case Ending::write_failed:
        break;
    }
    return {};
}

// Where every run ends: the failure's one line, the key-press wait, and the
// status, 1 only for a listing that arrived whole.
int finish(Ending ending, Output& out)
{
    if (const std::string_view text = failure_text(ending); !text.empty()) {
        out.text(text);
        out.end_line();
    }
    switch (out.deliver()) {
    case Written::all:
        break;
    case Written::reader_gone:
        // Like any filter whose reader has left: no word and no wait.
        return 0;
    case Written::failed:
        // Standard output is gone, so this one message takes the error stream.
        static_cast<void>(std::fprintf(stderr, "%.*s\n", static_cast<int>(write_error_text.size()),
                                       write_error_text.data()));
        ending = Ending::write_failed;
        break;
    }
    wait_for_key();
    return ending == Ending::listed ? 1 : 0;
}

} // namespace

int main(int argc, char* argv[])
{
    colour_console();
    std::srand(static_cast<unsigned>(std::time(nullptr)));
    Output out;
    const Ending ending = list_vector(argc, argv, out);
    return finish(ending, out);
}
