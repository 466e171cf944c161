// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// A system that shows no other process's descriptors: the readers of the
// listing cannot be followed, and the delivery falls back on its own rule.
#include "pipeline_readers.h"

bool find_pipeline_readers(int /*fd*/, PipelineReaders& /*readers*/)
{
    return false;
}

bool await_readers(PipelineReaders& /*readers*/)
{
    return true;
}

bool reading_ancestors_wait(std::span<const OutputReaders::Ancestor> /*ancestors*/)
{
    return true;
}
