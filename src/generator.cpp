// SPDX-License-Identifier: MIT
#include "generator.h"

#include <cstdlib>

namespace {

// rand() itself, seeded by the run.
void fill_through_rand(std::span<int> values)
{
    for (int& value : values) {
        value = std::rand() % value_range;
    }
}

} // namespace

#ifdef __GLIBC__

#include <algorithm>
#include <array>
#include <cstdint>

namespace {

// glibc's rand() takes a lock for every call, which costs more than all the
// rest of a long listing. Its generator is an additive feedback one: each
// word of its sequence is the sum (mod 2^32) of the words 31 and 3 places
// back, and rand() is that word shifted right by one. glibc itself seeds a
// private copy of it, through its reentrant interface; the recurrence is
// then carried on here.
constexpr std::size_t degree = 31;
constexpr std::size_t separation = 3;

// A state of 128 to 255 bytes selects the generator of srand() and rand();
// 256 would select another, with another sequence.
constexpr std::size_t state_size = 128;

// Words made at a time: a multiple of the separation, and few enough to
// stay in the cache with the history before them.
constexpr std::size_t chunk = separation * 341;

// One draw at a time, for a glibc whose generator is not the one above.
void fill_through_random_r(std::span<int> values, random_data& data)
{
    for (int& value : values) {
        std::int32_t draw = 0;
        random_r(&data, &draw);
        value = draw % value_range;
    }
}

} // namespace

void fill_with_draws(std::span<int> values, unsigned seed)
{
    std::array<char, state_size> state{};
    random_data data{};
    if (initstate_r(seed, state.data(), state.size(), &data) != 0) {
        fill_through_rand(values);
        return;
    }
    if (data.rand_deg != static_cast<int>(degree) ||
        data.rand_sep != static_cast<int>(separation)) {
        fill_through_random_r(values, data);
        return;
    }

    // The sequence: the last degree words, oldest first, then a chunk. The
    // state is a ring whose oldest word is the one that fptr points at.
    std::array<std::uint32_t, degree + chunk> words{};
    const auto oldest = static_cast<std::size_t>(data.fptr - data.state);
    for (std::size_t i = 0; i < degree; ++i) {
        words[i] = static_cast<std::uint32_t>(data.state[(oldest + i) % degree]);
    }
    for (std::size_t done = 0; done < values.size(); done += chunk) {
        // The word 3 places back was made just before: read back from
        // memory it would stall each step on its own store. The three
        // newest words stay in registers instead, each the head of one of
        // three interleaved chains.
        std::uint32_t a = words[degree - 3];
        std::uint32_t b = words[degree - 2];
        std::uint32_t c = words[degree - 1];
        for (std::size_t n = degree; n < words.size(); n += separation) {
            a += words[n - degree];
            words[n] = a;
            b += words[n + 1 - degree];
            words[n + 1] = b;
            c += words[n + 2 - degree];
            words[n + 2] = c;
        }
        // A loop of its own, which the compiler makes a vector loop.
        const std::size_t taken = std::min(chunk, values.size() - done);
        for (std::size_t i = 0; i < taken; ++i) {
            values[done + i] = static_cast<int>((words[degree + i] >> 1) % value_range);
        }
        std::copy(words.end() - degree, words.end(), words.begin());
    }
}

#else

// Elsewhere (the Windows runtime, say) rand() itself.
void fill_with_draws(std::span<int> values, unsigned /*seed*/)
{
    fill_through_rand(values);
}

#endif
