// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// On Windows the C runtime's std::malloc.
#include "vector_memory.h"

#include <cstdlib>

VectorMemory allocate_pages(std::size_t length)
{
    return VectorMemory{static_cast<int*>(std::malloc(length)),
                        VectorRelease{VectorRelease::Source::heap}};
}

void VectorRelease::operator()(int* values) const
{
    std::free(values);
}
