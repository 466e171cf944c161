// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// Standard output, gathered into large blocks: a write per line makes a long
// listing to a file or a pipe many times slower. On the console every line
// still goes out as it ends, so the screen is never behind the program.
// After the first failed write nothing more is written.
//
// Errors: Written says how the writes have gone; each call after a failed
// one writes nothing.
#pragma once

#include "delivery.h"

#include <array>
#include <cstddef>
#include <memory>
#include <span>
#include <string_view>

// Large enough that writing costs next to nothing per value, and that a
// pipe's reader takes long turns, small enough to stay in the cache: of
// 64 KiB to 1 MiB, 256 KiB was the fastest or near it into pipes and
// files. The benchmark writes in blocks of this size too.
constexpr std::size_t output_block_size = std::size_t{256} * 1024;

class Output
{
  public:
    Output();
    Output(const Output&) = delete;
    Output& operator=(const Output&) = delete;

    void text(std::string_view text);
    void number(int number);
    void end_line();
    // Each value, from 0 to 99, on a line of its own.
    void value_lines(std::span<const int> values);

    Written flush();
    // Everything out, and through the readers of a pipe before the prompt
    // can show on the terminal, with error_line on the error stream where
    // it could not be written; what the wait must know of the readers in
    // readers.
    Written deliver(std::string_view error_line, OutputReaders& readers);

  private:
    // Where the heap cannot give the block: room enough for every line of
    // the program's, in many more writes.
    static constexpr std::size_t spare_block_size = 4096;

    struct Free
    {
        void operator()(char* block) const;
    };

    void make_room(std::size_t size);

    // The block that the lines are gathered into: output_block_size bytes
    // from the heap, never filled before they are written, or spare_.
    std::unique_ptr<char[], Free> heap_block_;
    std::array<char, spare_block_size> spare_{};
    std::span<char> block_;
    std::size_t used_ = 0;
    bool line_by_line_;
    Written written_ = Written::all;
    OutputSignals signals_before_;
};
