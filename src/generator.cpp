// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The vector's values: rand()'s own, and on glibc the rest of them from a
// private copy of its generator, once that copy has made the same draws,
// its words taken down to values by a plain loop or, on x86-64 with AVX2,
// a vector form.
#include "generator.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <utility>

#if defined(__GLIBC__) && defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

void fill_through_rand(std::span<int> values)
{
    for (int& value : values) {
        value = std::rand() % value_range;
    }
}

// rand()'s draw of a word of its generator's sequence.
std::uint32_t draw(std::uint32_t word)
{
    return word >> 1;
}

// A loop of its own, which the compiler makes a vector loop for the CPUs
// that the build is for: on x86-64 that is SSE2, four values a step.
void reduce_plain(std::span<const std::uint32_t> words, std::span<int> values)
{
    for (std::size_t i = 0; i < words.size(); ++i) {
        values[i] = static_cast<int>(draw(words[i]) % value_range);
    }
}

} // namespace

#if defined(__GLIBC__) && defined(__x86_64__)

namespace {

constexpr std::size_t avx2_lanes = 8;

// How far ahead of the values that it stores the form asks for those to
// come into the cache, to be written: 4 KiB of them. The processor's own
// prefetcher stops at each 4 KiB page, and a vector much larger than the
// cache would otherwise wait for memory at every page.
constexpr std::size_t prefetch_ahead = 1024;

// The hot loop, eight values a step, where the plain loop built for any
// x86-64 (SSE2, which has no 32-bit multiply) takes four with more work
// each. (w >> 1) % 100 is (w >> 1) - 100 * (w / 200), and w / 200 is
// (w * 0x51EB851F) >> 38 for every 32-bit w. The multiply makes 64-bit
// products of the even lanes only, so the odd lanes are moved down for a
// second one, and each quotient is taken from where its product left it.
// Marked for AVX2 alone, not built so (value_lines_x86_64.cpp says why),
// and taken only where the CPU has AVX2.
[[gnu::target("avx2")]] void reduce_avx2(std::span<const std::uint32_t> words,
                                         std::span<int> values)
{
    const __m256i magic = _mm256_set1_epi32(0x51EB851F);
    const __m256i range = _mm256_set1_epi32(value_range);
    const std::size_t whole = words.size() - words.size() % avx2_lanes;
    const std::uint32_t* const data = words.data();
    int* const out = values.data();
    for (std::size_t i = 0; i < whole; i += avx2_lanes) {
        __builtin_prefetch(out + std::min(i + prefetch_ahead, values.size() - 1), 1);
        const __m256i word = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i even = _mm256_srli_epi64(_mm256_mul_epu32(word, magic), 32 + 6);
        const __m256i odd =
            _mm256_srli_epi32(_mm256_mul_epu32(_mm256_srli_epi64(word, 32), magic), 6);
        const __m256i quotient = _mm256_blend_epi32(even, odd, 0xAA);
        const __m256i value =
            _mm256_sub_epi32(_mm256_srli_epi32(word, 1), _mm256_mullo_epi32(quotient, range));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + i), value);
    }
    reduce_plain(words.subspan(whole), values.subspan(whole));
}

} // namespace

std::span<const ReductionForm> reduction_forms()
{
    static const std::array<ReductionForm, 2> forms{
        ReductionForm{"AVX2", reduce_avx2, static_cast<bool>(__builtin_cpu_supports("avx2"))},
        ReductionForm{"plain", reduce_plain, true}};
    return forms;
}

#else

std::span<const ReductionForm> reduction_forms()
{
    static constexpr std::array<ReductionForm, 1> forms{ReductionForm{"plain", reduce_plain, true}};
    return forms;
}

#endif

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

// Words made at a time: a multiple of the separation and of a vector
// form's eight values, so that only the last chunk has a tail, and few
// enough to stay in the cache with the history before them.
constexpr std::size_t chunk = separation * 8 * 43;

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

// The whole of values from a private copy of the generator, seeded as
// srand(seed) seeds rand()'s, its words taken down to values by reduce;
// false, with nothing written, where the copy cannot be had or its first
// draws are not from_rand.
bool fill_through_private_copy(std::span<int> values, unsigned seed, std::span<const int> from_rand,
                               WordsReducer reduce)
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
        const std::size_t taken = std::min(chunk, values.size() - done);
        reduce(std::span{words}.subspan(degree, taken), values.subspan(done));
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
                               std::span<const int> /*from_rand*/, WordsReducer /*reduce*/)
{
    return false;
}

} // namespace

#endif

Drawn fill_with_draws(std::span<int> values, unsigned seed)
{
    const std::span<const ReductionForm> forms = reduction_forms();
    return fill_with_draws(values, seed,
                           *std::find_if(forms.begin(), forms.end(),
                                         [](const ReductionForm& form) { return form.runs_here; }));
}

Drawn fill_with_draws(std::span<int> values, unsigned seed, const ReductionForm& form)
{
    std::srand(seed);
    std::array<int, checked_draws> from_rand{};
    const std::span<int> checked =
        std::span{from_rand}.first(std::min(values.size(), checked_draws));
    for (int& value : checked) {
        value = std::rand();
    }
    Drawn drawn = Drawn::by_rand;
    if (values.size() > checked.size() &&
        fill_through_private_copy(values, seed, checked, form.reduce)) {
        drawn = Drawn::by_private_copy;
    } else {
        fill_through_rand(values.subspan(checked.size()));
    }
    std::transform(checked.begin(), checked.end(), values.begin(),
                   [](int r) { return r % value_range; });
    return drawn;
}
