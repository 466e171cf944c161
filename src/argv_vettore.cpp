// SPDX-License-Identifier: MIT
// argv_vettore N: lists N pseudo-random values from 0 to 99, one per line,
// between the console's colouring and a closing key-press wait.
#include "console.h"
#include "generator.h"
#include "output.h"
#include "vector_memory.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view wrong_arguments_text = "numero di parametri non corretto";
constexpr std::string_view invalid_count_text = "dimensione del vettore non valida";
constexpr std::string_view no_memory_text = "memoria insufficiente per il vettore";
constexpr std::string_view write_error_text = "errore di scrittura dell'output";
constexpr std::string_view header_text = "dimensione del vettore = ";

enum class Ending
{
    listed,
    wrong_arguments,
    invalid_count,
    no_memory,
    write_failed,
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

// The run from the argument check to the release of the vector, which
// comes before the wait; each way it can end is an Ending.
Ending list_vector(int argc, char* argv[], unsigned seed, Output& out)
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
    const VectorMemory values = allocate_vector(size);
    if (!values) {
        return Ending::no_memory;
    }
    const std::span<int> vector{values.get(), size};
    fill_with_draws(vector, seed);
    out.value_lines(vector);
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
    const auto seed = static_cast<unsigned>(std::time(nullptr));
    std::srand(seed);
    Output out;
    const Ending ending = list_vector(argc, argv, seed, out);
    return finish(ending, out);
}
