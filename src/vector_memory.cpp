// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// What every platform's vector memory shares: the sizes that no memory
// can hold, and the look at the memory cgroups before any page is asked
// for, since a group at its limit fails no allocation: its OOM killer ends
// the process instead.
#include "vector_memory.h"

#include "memory_groups.h"

#include <limits>

std::optional<VectorMemory> allocate_vector(std::size_t count)
{
    if (count == 0) {
        return VectorMemory{};
    }
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(int)) {
        return std::nullopt;
    }
    const std::size_t length = count * sizeof(int);
    if (!memory_groups_have_room(length)) {
        return std::nullopt;
    }
    VectorMemory pages = allocate_pages(length);
    if (!pages) {
        return std::nullopt;
    }
    return pages;
}
