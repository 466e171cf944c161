// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Preloaded into the program by the tests: a system with no memory left to
// give. Every allocation that the program, its C++ runtime or the C library
// asks for fails with ENOMEM, from malloc's family to an anonymous mapping.
// What the loader has mapped and allocated before the program starts is
// its own, and stays.
#include <cerrno>
#include <cstddef>
#include <sys/mman.h>
#include <sys/types.h>

namespace {

void* none()
{
    errno = ENOMEM;
    return nullptr;
}

} // namespace

extern "C" {

void* malloc(std::size_t /*size*/)
{
    return none();
}

void* calloc(std::size_t /*count*/, std::size_t /*size*/)
{
    return none();
}

void* realloc(void* /*block*/, std::size_t /*size*/)
{
    return none();
}

void* reallocarray(void* /*block*/, std::size_t /*count*/, std::size_t /*size*/)
{
    return none();
}

void* aligned_alloc(std::size_t /*alignment*/, std::size_t /*size*/)
{
    return none();
}

void* memalign(std::size_t /*alignment*/, std::size_t /*size*/)
{
    return none();
}

void* valloc(std::size_t /*size*/)
{
    return none();
}

void* pvalloc(std::size_t /*size*/)
{
    return none();
}

int posix_memalign(void** /*block*/, std::size_t /*alignment*/, std::size_t /*size*/)
{
    return ENOMEM;
}

// Nothing to take back: these functions give nothing, and a block from
// before they were in place is left where it is.
void free(void* /*block*/) {}

void* mmap(void* /*address*/, std::size_t /*length*/, int /*protection*/, int /*flags*/, int /*fd*/,
           off_t /*offset*/)
{
    none();
    return MAP_FAILED;
}

void* mmap64(void* /*address*/, std::size_t /*length*/, int /*protection*/, int /*flags*/,
             int /*fd*/, off64_t /*offset*/)
{
    none();
    return MAP_FAILED;
}
}
