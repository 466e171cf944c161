// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The parts of the listing's work, one per run, for the benchmark to time
// each as a process of its own: what the machine needs at the least to
// list N values, whatever the program around them does. Each part is done
// the fastest way known, which is the program's own (its allocation, its
// generator and its fastest line writer, linked in from src/), but alone:
//
//   limit fault N      the vector's memory made resident, and released
//   limit generate N   N values drawn, into a buffer that stays in cache
//   limit format N     N values' lines made, from and into the cache
//   limit write N      the bytes of N values' lines written to standard
//                      output in blocks, as many as the listing has
//   limit start 0      nothing: the start and end of a process, which the
//                      benchmark takes off the sum for all parts but one
//
// An optional third argument sets the write's block size, in bytes. The
// parts that draw values fail, with status 1, where the values did not
// come the way that the program's come (on glibc, from its private copy of
// the generator): what they timed would not be the program's work.
#include "delivery.h"
#include "generator.h"
#include "output.h"
#include "value_lines.h"
#include "vector_memory.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <span>
#include <string_view>
#include <unistd.h>
#include <vector>

namespace {

// Values in the cache at a time: 512 KiB of them, in any core's L2.
constexpr std::size_t cached_values = std::size_t{128} * 1024;
constexpr unsigned seed = 20261220U;

// The compiler must take what a part made as used.
void keep(const void* data)
{
    asm volatile("" : : "r"(data) : "memory");
}

int fault(std::size_t count)
{
    const std::optional<VectorMemory> values = allocate_vector(count);
    if (!values) {
        return 1;
    }
    keep(values->get());
    return 0;
}

// Whether count values were drawn as the program draws them: on glibc, all
// but the checked draws by the private copy, which the program relies on.
// Elsewhere rand() makes them, in the program as here.
bool drawn_as_the_program_draws(Drawn drawn, std::size_t count)
{
#ifdef __GLIBC__
    if (count > checked_draws && drawn != Drawn::by_private_copy) {
        static_cast<void>(
            std::fprintf(stderr,
                         "limit: rand() made %zu values, not the program's private copy of its "
                         "generator; this part does not time the program's way\n",
                         count));
        return false;
    }
#else
    static_cast<void>(drawn);
    static_cast<void>(count);
#endif
    return true;
}

int generate(std::size_t count)
{
    std::vector<int> values(std::min(count, cached_values));
    for (std::size_t done = 0; done < count; done += values.size()) {
        const std::span<int> run = std::span{values}.first(std::min(values.size(), count - done));
        if (!drawn_as_the_program_draws(fill_with_draws(run, seed), run.size())) {
            return 1;
        }
        keep(values.data());
    }
    return 0;
}

int format(std::size_t count, std::span<char> block)
{
    std::vector<int> values(std::clamp(count, std::size_t{1}, cached_values));
    if (!drawn_as_the_program_draws(fill_with_draws(values, seed), values.size())) {
        return 1;
    }
    const ValueLinesWriter write_lines = fastest_value_lines_writer();
    const std::size_t fitting = (block.size() - value_lines_overrun) / longest_value_line;
    for (std::size_t done = 0; done < count;) {
        const std::size_t run = std::min({fitting, values.size(), count - done});
        keep(write_lines(std::span{values}.first(run), block.data()));
        done += run;
    }
    return 0;
}

int write_bytes(std::size_t count, std::span<char> block)
{
    // The program's pipe size, so that writer and reader do not take turns
    // at every block.
#ifdef F_SETPIPE_SZ
    fcntl(STDOUT_FILENO, F_SETPIPE_SZ, output_pipe_size);
#endif
    // Lines of the listing, though what they say does not matter here.
    constexpr std::string_view lines = "42\n7\n99\n13\n60\n85\n21\n38\n74\n56\n";
    // A line of three bytes for the values from 10 to 99, of two for the
    // others: 2.9 bytes a value.
    constexpr std::size_t tenths_of_bytes_per_value = 29;
    std::size_t left = count * tenths_of_bytes_per_value / 10;
    const std::span<char> used = block.first(std::min(block.size(), left));
    for (std::size_t i = 0; i < used.size(); ++i) {
        used[i] = lines[i % lines.size()];
    }
    while (left > 0) {
        const ssize_t written = write(STDOUT_FILENO, used.data(), std::min(left, used.size()));
        if (written <= 0) {
            std::perror("limit: write");
            return 1;
        }
        left -= static_cast<std::size_t>(written);
    }
    return 0;
}

} // namespace

int main(int argc, char* argv[])
{
    if (argc < 3) {
        static_cast<void>(
            std::fputs("usage: limit fault|generate|format|write|start N [BLOCK_SIZE]\n", stderr));
        return 2;
    }
    const std::string_view part = argv[1];
    const auto count = static_cast<std::size_t>(std::strtoull(argv[2], nullptr, 10));
    const std::size_t block_size =
        argc > 3 ? static_cast<std::size_t>(std::strtoull(argv[3], nullptr, 10))
                 : output_block_size;
    if (part == "fault") {
        return fault(count);
    }
    if (part == "generate") {
        return generate(count);
    }
    if (part == "format" || part == "write") {
        std::vector<char> block(block_size);
        return part == "format" ? format(count, block) : write_bytes(count, block);
    }
    if (part == "start") {
        return 0;
    }
    static_cast<void>(std::fprintf(stderr, "limit: no part %s\n", argv[1]));
    return 2;
}
