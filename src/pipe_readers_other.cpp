// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// A system that shows no other process's descriptors: the readers of a
// pipe cannot be followed, and the delivery falls back on its own rule.
#include "pipe_readers.h"

bool find_pipeline_readers(int /*fd*/, PipelineReaders& /*readers*/)
{
    return false;
}

bool await_readers(PipelineReaders& /*readers*/)
{
    return true;
}
