// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The vector form for arm64: four lines at a time with NEON's table
// lookup, which every arm64 CPU has.
#include "value_lines_vector.h"

#include <arm_neon.h>
#include <array>
#include <cstdint>

namespace {

// An index past the table, which the lookup turns into 0.
constexpr Compaction compaction = compaction_with(0xFF);

// The hot loop, four values a step, with no branch on their values: v / 10
// is (v * 103) >> 10 for every v up to 99; the lanes below 10, as bits
// summed across the vector, choose the lookup, and one 16-byte store takes
// the lines, of which the cursor then passes over as many bytes as they
// hold. That add is the only thing that a step waits for from the one
// before.
char* write_value_lines_neon(std::span<const int> values, char* out)
{
    constexpr std::uint32_t tenth = 103;
    constexpr std::uint32_t ten = 10;
    // '0' added to the tens and the ones, and the '\n' after them.
    const uint32x4_t line_frame = vdupq_n_u32(0x000A3030);
    constexpr std::array<std::uint32_t, lanes> lane_bits{1, 2, 4, 8};
    const uint32x4_t lane_bit = vld1q_u32(lane_bits.data());
    const std::size_t whole = values.size() - values.size() % lanes;
    const int* const data = values.data();
    for (std::size_t i = 0; i < whole; i += lanes) {
        const uint32x4_t value = vreinterpretq_u32_s32(vld1q_s32(data + i));
        const uint32x4_t tens = vshrq_n_u32(vmulq_n_u32(value, tenth), 10);
        const uint32x4_t ones = vmlsq_n_u32(value, tens, ten);
        const uint32x4_t lines = vaddq_u32(vorrq_u32(tens, vshlq_n_u32(ones, 8)), line_frame);
        const std::size_t shorts = vaddvq_u32(vandq_u32(vceqzq_u32(tens), lane_bit));
        const uint8x16_t lookup = vld1q_u8(compaction.moves[shorts].data());
        vst1q_u8(reinterpret_cast<std::uint8_t*>(out),
                 vqtbl1q_u8(vreinterpretq_u8_u32(lines), lookup));
        out += compaction.sizes[shorts];
    }
    return write_value_lines_plain(values.subspan(whole), out);
}

} // namespace

std::span<const ValueLinesForm> vector_value_lines_forms()
{
    static constexpr std::array<ValueLinesForm, 1> forms{
        ValueLinesForm{"NEON", write_value_lines_neon, true}};
    return forms;
}
