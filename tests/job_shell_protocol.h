// SPDX-FileCopyrightText: 2026 the argv_vettore authors
// SPDX-License-Identifier: MIT
// How the terminal tests speak with job_shell, their stand-in for a shell:
// the descriptors that it finds open, and the commands that it takes.
#pragma once

namespace job_shell {

// The test's commands, a byte each; the end of this input kills the job.
constexpr int commands_fd = 3;
// The shell's reports: the pid of the job's first program, then each of
// that program's wait statuses, as ints.
constexpr int reports_fd = 4;

// fg: the job to the foreground, continued.
constexpr char foreground = 'f';
// bg: the job continued in the background.
constexpr char background = 'b';

// The word between two programs of a pipeline.
constexpr const char* pipe_word = "|";

} // namespace job_shell
