// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// What the vector forms of the value lines share, whatever the CPU: four
// values a step, each laid out in a 4-byte lane of a 16-byte vector as its
// tens, ones, '\n' and a spare byte, and the table of byte moves that
// closes the four lines up, by which of the values are below 10.
#pragma once

#include "value_lines.h"

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>

static_assert(std::endian::native == std::endian::little);

constexpr std::size_t lanes = 4;
constexpr std::size_t vector_bytes = 16;
constexpr std::size_t lane_bytes = vector_bytes / lanes;
// A store reaches past four lines of two bytes by no more than the overrun.
static_assert(vector_bytes - lanes * (longest_value_line - 1) <= value_lines_overrun);

// For each set of lanes whose value is below 10 (bit i for lane i): the
// byte moves (a shuffle or a table lookup) that close up the four lines,
// dropping the tens of those lanes, and the length of the lines together.
struct Compaction
{
    alignas(vector_bytes) std::array<std::array<std::uint8_t, vector_bytes>, 1U << lanes> moves;
    std::array<std::uint8_t, 1U << lanes> sizes;
};

// The table, with zero_index for a byte to be 0: each CPU's byte move has
// its own index for that.
constexpr Compaction compaction_with(std::uint8_t zero_index)
{
    Compaction table{};
    for (std::size_t shorts = 0; shorts < table.moves.size(); ++shorts) {
        std::array<std::uint8_t, vector_bytes>& moves = table.moves[shorts];
        moves.fill(zero_index);
        std::size_t size = 0;
        for (std::size_t lane = 0; lane < lanes; ++lane) {
            const bool short_line = ((shorts >> lane) & 1U) != 0;
            for (std::size_t byte = short_line ? 1 : 0; byte < longest_value_line; ++byte) {
                moves[size++] = static_cast<std::uint8_t>(lane * lane_bytes + byte);
            }
        }
        table.sizes[shorts] = static_cast<std::uint8_t>(size);
    }
    return table;
}
