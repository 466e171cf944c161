// SPDX-License-Identifier: MIT
// The vector's memory: room for its values, allocated once, after the
// header, and released once, before the wait, as it was allocated. Where
// the system can, every page of it is made resident in one go, which costs
// much less than a page fault at each page that the fill first touches.
// One implementation per platform: vector_memory_posix.cpp,
// vector_memory_windows.cpp.
#pragma once

#include <cstddef>
#include <memory>

struct VectorRelease
{
    // The length of the mapping that holds the values, or 0 for new[].
    std::size_t mapped_length = 0;
    void operator()(int* values) const;
};

using VectorMemory = std::unique_ptr<int[], VectorRelease>;

// Room for count values, or null when the memory cannot be had.
VectorMemory allocate_vector(std::size_t count);
