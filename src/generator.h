// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The vector's values: what rand() gives, one draw per element.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

// The values run from 0 to value_range - 1.
constexpr int value_range = 100;

// The first draws of a run, which rand() makes, one call each: only a way
// that has made the same ones may make the rest. More than the generator's
// whole state (31 words on glibc), so that every word of it has been used.
constexpr std::size_t checked_draws = 64;

// How the values after the checked draws were had.
enum class Drawn
{
    by_rand,
    // A private copy of the C library's generator, which had first shown
    // in this run that it gives what rand() gives.
    by_private_copy,
};

// Calls srand(seed) and fills values, element 0 first, with what
// rand() % value_range then gives: the same values, whichever way they are
// had. The seeding is done here, so that rand() and the private copy
// always start from the same seed; a caller that has seeded with the same
// seed before loses nothing by it. The result says whether the fast way
// made them, which a benchmark must know.
[[nodiscard]] Drawn fill_with_draws(std::span<int> values, unsigned seed);

// Takes the private copy's words down to values, each word's draw (the
// word shifted right by one, as rand() gives it) modulo value_range, into
// the first of values: the vector from there to its end, which a form may
// ask into the cache ahead of its stores.
using WordsReducer = void (*)(std::span<const std::uint32_t> words, std::span<int> values);

struct ReductionForm
{
    std::string_view name;
    WordsReducer reduce;
    // Whether this CPU has the instructions that the form needs.
    bool runs_here;
};

// The ways of taking the words down to values that this build carries,
// fastest first: a vector form where the CPU family has one, then the
// plain loop, which every CPU runs. All give the same values.
std::span<const ReductionForm> reduction_forms();

// As the fill_with_draws above, which takes the fastest form that this CPU
// runs, with the given one: the tests hold every form to rand().
[[nodiscard]] Drawn fill_with_draws(std::span<int> values, unsigned seed,
                                    const ReductionForm& form);
