// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// A CPU family without a vector form here: the plain form alone.
#include "value_lines.h"

std::span<const ValueLinesForm> vector_value_lines_forms()
{
    return {};
}
