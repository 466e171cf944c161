// SPDX-License-Identifier: MIT
// The vector's values: rand()'s own, and on glibc the rest of them from a
// private copy of its generator, once that copy has made the same draws.
#include "generator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

namespace {

void fill_through_rand(std::span<int> values)
{
    for (int& value : values) {
        value = std::rand() % value_range;
    }
}

} // namespace

#ifdef __GLIBC__

namespace {

// glibc's rand() takes a lock for every call, which costs more than all the
// rest of a long listing. Its generator is an additive feedback one: each
// word of its sequence is the sum (mod 2^32) of the words 31 and 3 places
// back, and rand() is that word shifted right by one. glibc itself seeds a
// private copy of it, through its reentrant interface; the recurrence is
// then carried on here. Nothing of this is promised by glibc, so the copy
// is trusted only once its first draws are rand()'s.
constexpr std::size_t degree = 31;
constexpr std::size_t separation = 3;

// A state of 128 to 255 bytes selects the generator of srand() and rand();
// 256 would select another, with another sequence.
constexpr std::size_t state_size = 128;

// Words made at a time: a multiple of the separation, and few enough to
// stay in the cache with the history before them.
constexpr std::size_t chunk = separation * 341;

// The sequence: the last degree words, oldest first, then a chunk.
using Words = std::array<std::uint32_t, degree + chunk>;

void make_chunk(Words& words)
{
    // The word 3 places back was made just before: read back from memory
    // it would stall each step on its own store. The three newest words
    // stay in registers instead, each the head of one of three interleaved
    // chains.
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
}

std::uint32_t draw(std::uint32_t word)
{
    return word >> 1;
}

// The whole of values from a private copy of the generator, seeded as
// srand(seed) seeds rand()'s; false, with nothing written, where the copy
// cannot be had or its first draws are not from_rand.
bool fill_through_private_copy(std::span<int> values, unsigned seed, std::span<const int> from_rand)
{
    alignas(std::int32_t) std::array<char, state_size> state{};
    random_data data{};
    if (initstate_r(seed, state.data(), state.size(), &data) != 0 ||
        data.rand_deg != static_cast<int>(degree) ||
        data.rand_sep != static_cast<int>(separation)) {
        return false;
    }
    // The state is a ring whose oldest word is the one that fptr points at.
    Words words{};
    const auto oldest = static_cast<std::size_t>(data.fptr - data.state);
    for (std::size_t i = 0; i < degree; ++i) {
        words[i] = static_cast<std::uint32_t>(data.state[(oldest + i) % degree]);
    }
    make_chunk(words);
    if (!std::equal(from_rand.begin(), from_rand.end(), words.begin() + degree,
                    [](int r, std::uint32_t word) { return std::cmp_equal(r, draw(word)); })) {
        return false;
    }
    for (std::size_t done = 0;;) {
        // A loop of its own, which the compiler makes a vector loop.
        const std::size_t taken = std::min(chunk, values.size() - done);
        for (std::size_t i = 0; i < taken; ++i) {
            values[done + i] = static_cast<int>(draw(words[degree + i]) % value_range);
        }
        done += taken;
        if (done == values.size()) {
            return true;
        }
        std::copy(words.end() - degree, words.end(), words.begin());
        make_chunk(words);
    }
}

} // namespace

#else

namespace {

// Elsewhere (the Windows runtime, say) rand() itself makes every value.
bool fill_through_private_copy(std::span<int> /*values*/, unsigned /*seed*/,
                               std::span<const int> /*from_rand*/)
{
    return false;
}

} // namespace

#endif

Drawn fill_with_draws(std::span<int> values, unsigned seed)
{
    std::srand(seed);
    std::array<int, checked_draws> from_rand{};
    const std::span<int> checked =
        std::span{from_rand}.first(std::min(values.size(), checked_draws));
    for (int& value : checked) {
        value = std::rand();
    }
    Drawn drawn = Drawn::by_rand;
    if (values.size() > checked.size() && fill_through_private_copy(values, seed, checked)) {
        drawn = Drawn::by_private_copy;
    } else {
        fill_through_rand(values.subspan(checked.size()));
    }
    std::transform(checked.begin(), checked.end(), values.begin(),
                   [](int r) { return r % value_range; });
    return drawn;
}
