// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The vector forms for x86-64: four lines at a time with SSSE3's byte
// shuffle, on a CPU that has it (nearly all since 2006), and eight at a
// time with AVX2's, on one that has that (most since 2013), each checked
// as the program runs, since x86-64 itself promises only SSE2.
//
// No compiler flag allows SSSE3 or AVX2 to this file: only the functions
// that need them are marked so. A flag would let the compiler use them in
// anything built here, the inline functions of the standard library
// included, and the linker may keep that copy of one for the whole
// program, where it would then fault on a CPU without them.
#include "value_lines_vector.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <immintrin.h>

namespace {

// An index with its top bit set, which the shuffle turns into 0.
constexpr Compaction compaction = compaction_with(0x80);

// How far ahead of the values that it reads a form asks for those to come
// into the cache: 4 KiB of them. The processor's own prefetcher stops at
// each 4 KiB page, and the lines of a vector much larger than the cache
// would otherwise wait for memory at every page.
constexpr std::size_t prefetch_ahead = 1024;

void prefetch_ahead_of(std::span<const int> values, std::size_t i)
{
    __builtin_prefetch(values.data() + std::min(i + prefetch_ahead, values.size() - 1));
}

// The hot loop, four values a step, with no branch on their values: v / 10
// is (v * 103) >> 10 for every v up to 99, in 16-bit lanes; the lanes
// below 10 choose the shuffle, and one unaligned 16-byte store takes the
// lines, of which the cursor then passes over as many bytes as they hold.
// That add is the only thing that a step waits for from the one before.
[[gnu::target("ssse3")]] char* write_value_lines_ssse3(std::span<const int> values, char* out)
{
    const __m128i tenth = _mm_set1_epi16(103);
    const __m128i ten = _mm_set1_epi16(10);
    // '0' added to the tens and the ones, and the '\n' after them.
    const __m128i line_frame = _mm_set1_epi32(0x000A3030);
    const std::size_t whole = values.size() - values.size() % lanes;
    const int* const data = values.data();
    for (std::size_t i = 0; i < whole; i += lanes) {
        prefetch_ahead_of(values, i);
        const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(data + i));
        const __m128i tens = _mm_srli_epi16(_mm_mullo_epi16(value, tenth), 10);
        const __m128i ones = _mm_sub_epi16(value, _mm_mullo_epi16(tens, ten));
        const __m128i lines =
            _mm_add_epi32(_mm_or_si128(tens, _mm_slli_epi32(ones, 8)), line_frame);
        const auto shorts = static_cast<std::size_t>(
            _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(tens, _mm_setzero_si128()))));
        const __m128i shuffle =
            _mm_load_si128(reinterpret_cast<const __m128i*>(compaction.moves[shorts].data()));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm_shuffle_epi8(lines, shuffle));
        out += compaction.sizes[shorts];
    }
    return write_value_lines_plain(values.subspan(whole), out);
}

constexpr std::size_t wide_lanes = 2 * lanes;
constexpr std::size_t wide_bytes = 2 * vector_bytes;

// For each set of the eight lanes whose value is below 10: the shuffle of
// each half, which moves bytes within its own half only, and so is the
// four lanes' one, and the length of the first four lines and of all.
struct WideCompaction
{
    struct Sizes
    {
        std::uint8_t first_half;
        std::uint8_t both;
    };
    alignas(wide_bytes) std::array<std::array<std::uint8_t, wide_bytes>, 1U << wide_lanes> moves;
    std::array<Sizes, 1U << wide_lanes> sizes;
};

constexpr WideCompaction wide_compaction = [] {
    WideCompaction table{};
    constexpr std::size_t half_mask = (1U << lanes) - 1;
    for (std::size_t shorts = 0; shorts < table.moves.size(); ++shorts) {
        const std::size_t first = shorts & half_mask;
        const std::size_t second = shorts >> lanes;
        for (std::size_t byte = 0; byte < vector_bytes; ++byte) {
            table.moves[shorts][byte] = compaction.moves[first][byte];
            table.moves[shorts][vector_bytes + byte] = compaction.moves[second][byte];
        }
        table.sizes[shorts] = {
            compaction.sizes[first],
            static_cast<std::uint8_t>(compaction.sizes[first] + compaction.sizes[second])};
    }
    return table;
}();

// The SSSE3 loop's steps on eight values at once. The shuffle cannot move
// bytes from one half to the other, so each half's lines go out in a
// 16-byte store of their own, the second where the first's lines end; the
// cursor still waits for nothing but one add a step, now one per eight
// lines. The 8 KiB of shuffles stay in the first-level cache.
[[gnu::target("avx2")]] char* write_value_lines_avx2(std::span<const int> values, char* out)
{
    const __m256i tenth = _mm256_set1_epi16(103);
    const __m256i ten = _mm256_set1_epi16(10);
    // '0' added to the tens and the ones, and the '\n' after them.
    const __m256i line_frame = _mm256_set1_epi32(0x000A3030);
    const std::size_t whole = values.size() - values.size() % wide_lanes;
    const int* const data = values.data();
    for (std::size_t i = 0; i < whole; i += wide_lanes) {
        prefetch_ahead_of(values, i);
        const __m256i value = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(data + i));
        const __m256i tens = _mm256_srli_epi16(_mm256_mullo_epi16(value, tenth), 10);
        const __m256i ones = _mm256_sub_epi16(value, _mm256_mullo_epi16(tens, ten));
        const __m256i lines =
            _mm256_add_epi32(_mm256_or_si256(tens, _mm256_slli_epi32(ones, 8)), line_frame);
        const auto shorts = static_cast<std::size_t>(_mm256_movemask_ps(
            _mm256_castsi256_ps(_mm256_cmpeq_epi32(tens, _mm256_setzero_si256()))));
        const __m256i moved =
            _mm256_shuffle_epi8(lines, _mm256_load_si256(reinterpret_cast<const __m256i*>(
                                           wide_compaction.moves[shorts].data())));
        const WideCompaction::Sizes sizes = wide_compaction.sizes[shorts];
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(moved));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + sizes.first_half),
                         _mm256_extracti128_si256(moved, 1));
        out += sizes.both;
    }
    return write_value_lines_ssse3(values.subspan(whole), out);
}

} // namespace

std::span<const ValueLinesForm> vector_value_lines_forms()
{
    static const std::array<ValueLinesForm, 2> forms{
        ValueLinesForm{"AVX2", write_value_lines_avx2,
                       static_cast<bool>(__builtin_cpu_supports("avx2"))},
        ValueLinesForm{"SSSE3", write_value_lines_ssse3,
                       static_cast<bool>(__builtin_cpu_supports("ssse3"))}};
    return forms;
}
