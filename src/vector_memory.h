// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The vector's memory: room for its values, allocated once, after the
// header, and released once, before the wait, as it was allocated. Where
// the system can, every page of it is made resident in one go, which costs
// much less than a page fault at each page that the fill first touches.
// Nothing here throws, not even inside new (std::nothrow): a throw needs
// memory of its own, and when memory is short, libstdc++'s emergency pool
// for throws, itself allocated at start-up, may be empty too, and the
// runtime aborts. One implementation per platform: vector_memory_posix.cpp,
// vector_memory_windows.cpp.
#pragma once

#include <cstddef>
#include <memory>

struct VectorRelease
{
    // Where the values are, and so how they go back.
    enum class Source
    {
        // An empty vector: no memory, and nothing to release.
        none,
        // An anonymous mapping of mapped_length bytes.
        mapping,
        // std::malloc's.
        heap,
    };
    Source source = Source::none;
    std::size_t mapped_length = 0;
    void operator()(int* values) const;
};

using VectorMemory = std::unique_ptr<int[], VectorRelease>;

// Room for count values, or null when the memory cannot be had. No values
// need no memory: for them the result points at none of its own, but is
// not null, since null says that the memory is not there.
VectorMemory allocate_vector(std::size_t count);
