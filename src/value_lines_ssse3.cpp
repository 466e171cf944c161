// SPDX-License-Identifier: MIT
// The vector form for x86-64: four lines at a time with SSSE3's byte
// shuffle, on a CPU that has it (nearly all since 2006), which is checked
// as the program runs, since x86-64 itself promises only SSE2.
//
// No compiler flag allows SSSE3 to this file: only the one function that
// needs it is marked so. A flag would let the compiler use SSSE3 in
// anything built here, the inline functions of the standard library
// included, and the linker may keep that copy of one for the whole
// program, where it would then fault on a CPU without SSSE3.
#include "value_lines_vector.h"

#include <array>
#include <cstdint>
#include <tmmintrin.h>

namespace {

// An index with its top bit set, which the shuffle turns into 0.
constexpr Compaction compaction = compaction_with(0x80);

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

} // namespace

std::span<const ValueLinesForm> vector_value_lines_forms()
{
    static const std::array<ValueLinesForm, 1> forms{ValueLinesForm{
        "SSSE3", write_value_lines_ssse3, static_cast<bool>(__builtin_cpu_supports("ssse3"))}};
    return forms;
}
