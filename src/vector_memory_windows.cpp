// SPDX-License-Identifier: MIT
// On Windows the C++ runtime's own allocation.
#include "vector_memory.h"

#include <new>

VectorMemory allocate_vector(std::size_t count)
{
    return VectorMemory{new (std::nothrow) int[count]};
}

// The pointer as the vector holds it, though delete[] alone would take it
// as const.
// NOLINTNEXTLINE(readability-non-const-parameter)
void VectorRelease::operator()(int* values) const
{
    delete[] values;
}
