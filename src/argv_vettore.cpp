// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// argv_vettore N: lists N pseudo-random values from 0 to 99, one per line,
// between the console's colouring and a closing key-press wait.
#include "console.h"
#include "delivery.h"
#include "generator.h"
#include "output.h"
#include "vector_memory.h"

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <ctime>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <span>
#include <string_view>

namespace {

constexpr std::string_view header_text = "dimensione del vettore = ";

// How a run ends: its one line, if any, and its status, 1 only for a
// listing that arrived whole.
struct Ending
{
    std::string_view line;
    int status;
};

constexpr Ending listed{"", 1};
constexpr Ending wrong_arguments{"numero di parametri non corretto", 0};
constexpr Ending invalid_count{"dimensione del vettore non valida", 0};
constexpr Ending no_memory{"memoria insufficiente per il vettore", 0};
// On the error stream: standard output is what failed.
constexpr Ending write_failed{"errore di scrittura dell'output", 0};
// Like any filter whose reader has left: no word and no wait.
constexpr Ending reader_left{"", 0};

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
// comes before the wait. A failed write is Output's to keep, and finish()
// reports it whatever this returns.
Ending list_vector(int argc, char* argv[], unsigned seed, Output& out)
{
    if (argc != 2) {
        return wrong_arguments;
    }
    const std::optional<int> count = read_count(argv[1]);
    if (!count) {
        return invalid_count;
    }

    out.text(header_text);
    out.number(*count);
    out.end_line();
    out.end_line();
    // The header stands before the allocation, which may take long or fail,
    // and with no way to write it there is no listing to make.
    if (out.flush() != Written::all) {
        return listed;
    }

    const auto size = static_cast<std::size_t>(*count);
    const std::optional<VectorMemory> values = allocate_vector(size);
    if (!values) {
        return no_memory;
    }
    const std::span<int> vector{values->get(), size};
    static_cast<void>(fill_with_draws(vector, seed));
    out.value_lines(vector);
    return listed;
}

// Where every run ends: its line, the key-press wait, and its status.
int finish(Ending ending, Output& out)
{
    if (!ending.line.empty()) {
        out.text(ending.line);
        out.end_line();
    }
    OutputReaders readers;
    switch (out.deliver(write_failed.line, readers)) {
    case Written::all:
        break;
    case Written::reader_gone:
        return reader_left.status;
    case Written::failed:
        ending = write_failed;
        break;
    }
    wait_for_key(readers);
    return ending.status;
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
