// SPDX-License-Identifier: MIT
// The vector's memory: one block of ints, allocated once, after the header,
// and released once, before the wait, as it was allocated.
#pragma once

#include <cstddef>
#include <memory>

struct VectorRelease
{
    // The length of the mapping that holds the vector, or 0 for new[].
    std::size_t mapped_length = 0;
    void operator()(int* values) const;
};

using VectorMemory = std::unique_ptr<int[], VectorRelease>;

// Room for count ints, or null if it cannot be had.
VectorMemory allocate_vector(std::size_t count);
