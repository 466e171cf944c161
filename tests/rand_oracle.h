// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The tests' one oracle for the program's values on POSIX systems: what the
// C library's own rand() gives, modulo 100, after srand(seed), one call a
// draw, the plainest way there is.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <span>
#include <vector>

class RandDraws
{
  public:
    explicit RandDraws(unsigned seed)
    {
        std::srand(seed);
    }

    int next()
    {
        return std::rand() % 100;
    }
};

// The index of the first of values that is not the draw that rand() gives
// in its place, or values.size().
inline std::size_t first_not_rand(std::span<const int> values, unsigned seed)
{
    RandDraws draws{seed};
    for (std::size_t i = 0; i < values.size(); ++i) {
        if (values[i] != draws.next()) {
            return i;
        }
    }
    return values.size();
}

// The first count draws.
inline std::vector<int> rand_values(unsigned seed, int count)
{
    RandDraws draws{seed};
    std::vector<int> values(static_cast<std::size_t>(count));
    for (int& value : values) {
        value = draws.next();
    }
    return values;
}
