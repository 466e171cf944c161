// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// On POSIX an anonymous mapping that Linux fills with zeroed pages in a
// single call, MADV_POPULATE_WRITE (Linux 5.14) or else MAP_POPULATE; a
// fault per 4 KiB page would cost as much again. Where neither exists, or
// the mapping cannot be made, std::malloc. Huge pages are not asked for: on
// the virtual machines measured, clearing huge pages that other programs
// had just freed was slow, and often slower than this.
#include "vector_memory.h"

#include <cerrno>
#include <cstdlib>
#include <sys/mman.h>

namespace {

constexpr int anonymous = MAP_PRIVATE | MAP_ANONYMOUS;

void* map_pages(std::size_t length, int flags)
{
    void* const mapped = mmap(nullptr, length, PROT_READ | PROT_WRITE, flags, -1, 0);
    return mapped == MAP_FAILED ? nullptr : mapped;
}

VectorMemory mapped_vector(void* mapped, std::size_t length)
{
    return VectorMemory{static_cast<int*>(mapped),
                        VectorRelease{VectorRelease::Source::mapping, length}};
}

} // namespace

VectorMemory allocate_pages(std::size_t length)
{
#ifdef MADV_POPULATE_WRITE
    if (void* const mapped = map_pages(length, anonymous); mapped != nullptr) {
        if (madvise(mapped, length, MADV_POPULATE_WRITE) == 0) {
            return mapped_vector(mapped, length);
        }
        const int error = errno;
        munmap(mapped, length);
        // The pages could not all be had: the memory is not there. Other
        // errors mean a kernel without the advice.
        if (error == ENOMEM) {
            return nullptr;
        }
    }
#endif
#ifdef MAP_POPULATE
    if (void* const mapped = map_pages(length, anonymous | MAP_POPULATE); mapped != nullptr) {
        return mapped_vector(mapped, length);
    }
#endif
    return VectorMemory{static_cast<int*>(std::malloc(length)),
                        VectorRelease{VectorRelease::Source::heap}};
}

void VectorRelease::operator()(int* values) const
{
    switch (source) {
    case Source::mapping:
        munmap(values, mapped_length);
        break;
    case Source::heap:
        std::free(values);
        break;
    }
}
