// SPDX-License-Identifier: MIT
// The vector's values: the platform generator's draws, one per element.
#pragma once

#include <cstddef>
#include <span>

// The values run from 0 to value_range - 1.
constexpr int value_range = 100;

// Fills values, element 0 first, with what rand() % value_range gives after
// srand(seed), which the run has called: the same values, whichever way
// they are had.
void fill_with_draws(std::span<int> values, unsigned seed);
