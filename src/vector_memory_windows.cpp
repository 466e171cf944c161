// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// On Windows the C runtime's std::malloc.
#include "vector_memory.h"

#include <cstdlib>
#include <limits>

namespace {

// What an empty vector points at. It holds no value, and is never read or
// written.
int no_values = 0;

} // namespace

VectorMemory allocate_vector(std::size_t count)
{
    if (count == 0) {
        return VectorMemory{&no_values, VectorRelease{VectorRelease::Source::none}};
    }
    if (count > std::numeric_limits<std::size_t>::max() / sizeof(int)) {
        return nullptr;
    }
    return VectorMemory{static_cast<int*>(std::malloc(count * sizeof(int))),
                        VectorRelease{VectorRelease::Source::heap}};
}

void VectorRelease::operator()(int* values) const
{
    if (source == Source::heap) {
        std::free(values);
    }
}
