// SPDX-License-Identifier: MIT
#include "vector_memory.h"

#include <limits>
#include <new>

#if __has_include(<sys/mman.h>)
#include <sys/mman.h>
#endif

#ifdef MADV_HUGEPAGE

#include <cstdint>

namespace {

// In pages of 4 KiB the fill meets a page fault every thousand values,
// which costs more than making the values; in pages of 2 MiB, the
// transparent huge pages that Linux gives where they are asked for, it
// meets one every half million. They are asked for before the first touch.
constexpr std::size_t huge_page = std::size_t{2} << 20;

std::size_t round_up(std::size_t bytes)
{
    return (bytes + huge_page - 1) / huge_page * huge_page;
}

// A mapping of length bytes that starts on a huge page: one huge page more
// is mapped, and what lies outside the aligned span is given back at once,
// so that the resident memory stays within the vector and one huge page.
void* map_huge_pages(std::size_t length)
{
    void* const mapped = mmap(nullptr, length + huge_page, PROT_READ | PROT_WRITE,
                              MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (mapped == MAP_FAILED) {
        return nullptr;
    }
    char* const start = static_cast<char*>(mapped);
    const std::size_t head =
        (huge_page - reinterpret_cast<std::uintptr_t>(start) % huge_page) % huge_page;
    char* const vector = start + head;
    if (head > 0) {
        munmap(start, head);
    }
    if (const std::size_t tail = huge_page - head; tail > 0) {
        munmap(vector + length, tail);
    }
    // Refused (transparent huge pages off, say), the mapping still serves.
    madvise(vector, length, MADV_HUGEPAGE);
    return vector;
}

} // namespace

VectorMemory allocate_vector(std::size_t count)
{
    if (count <= std::numeric_limits<std::size_t>::max() / sizeof(int) - huge_page &&
        count * sizeof(int) >= huge_page) {
        const std::size_t length = round_up(count * sizeof(int));
        if (void* const vector = map_huge_pages(length); vector != nullptr) {
            return VectorMemory{static_cast<int*>(vector), VectorRelease{length}};
        }
    }
    return VectorMemory{new (std::nothrow) int[count]};
}

void VectorRelease::operator()(int* values) const
{
    if (mapped_length > 0) {
        munmap(values, mapped_length);
    } else {
        delete[] values;
    }
}

#else

VectorMemory allocate_vector(std::size_t count)
{
    return VectorMemory{new (std::nothrow) int[count]};
}

void VectorRelease::operator()(int* values) const
{
    delete[] values;
}

#endif
