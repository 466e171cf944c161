// SPDX-License-Identifier: MIT
// The vector's values: what rand() gives, one draw per element.
#pragma once

#include <cstddef>
#include <span>

// The values run from 0 to value_range - 1.
constexpr int value_range = 100;

// How the values after the first few were had.
enum class Drawn
{
    by_rand,
    // A private copy of the C library's generator, which had first shown
    // in this run that it gives what rand() gives.
    by_private_copy,
};

// Fills values, element 0 first, with what rand() % value_range gives after
// srand(seed), which the run has called: the same values, whichever way
// they are had.
Drawn fill_with_draws(std::span<int> values, unsigned seed);
