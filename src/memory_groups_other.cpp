// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// A system without Linux's memory cgroups: no group's limit to look at, and
// the allocation alone says whether the vector fits.
#include "memory_groups.h"

bool memory_groups_have_room(std::size_t /*length*/)
{
    return true;
}
