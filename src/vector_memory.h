// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// The vector's memory: room for its values, allocated once, after the
// header, and released once, before the wait, as it was allocated. Where
// the system can, every page of it is made resident in one go, which costs
// much less than a page fault at each page that the fill first touches.
// Nothing here throws, not even inside new (std::nothrow): a throw needs
// memory of its own, and when memory is short, libstdc++'s emergency pool
// for throws, itself allocated at start-up, may be empty too, and the
// runtime aborts. vector_memory.cpp holds what every platform shares; the
// pages come from one implementation per platform, vector_memory_posix.cpp
// and vector_memory_windows.cpp.
//
// Errors: nothing, or null, where the memory cannot be had.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>

struct VectorRelease
{
    // Where the values are, and so how they go back.
    enum class Source
    {
        // An anonymous mapping of mapped_length bytes.
        mapping,
        // std::malloc's.
        heap,
    };
    Source source = Source::heap;
    std::size_t mapped_length = 0;
    void operator()(int* values) const;
};

using VectorMemory = std::unique_ptr<int[], VectorRelease>;

// Room for count values, or nothing where the memory cannot be had: where
// it cannot be addressed, where a memory cgroup has no room for it
// (memory_groups.h), or where the system gives none. No values need no
// memory: their room is empty, a null pointer.
std::optional<VectorMemory> allocate_vector(std::size_t count);

// length bytes, more than none, from the platform; null where it has none
// to give.
VectorMemory allocate_pages(std::size_t length);
