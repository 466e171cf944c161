#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
"""Measures what following a pipeline's readers costs on a busy machine.

Runs `argv_vettore 5 | sort` in a shell on a pseudo-terminal, as a user
would, and times it from its start to the moment the prompt stands on the
terminal, after sort's lines: once on the machine as it is, once with
--processes sleeping processes started in a session of their own, outside
the run's, which the search must look at and pass over. The difference is
the search's cost; the whole time is an upper bound on the time from the
listing's end to the prompt.

Usage: bench/pipeline_search.py [--processes N] [--runs R] [--program PATH]
"""

import argparse
import os
import pty
import select
import statistics
import subprocess
import sys
import time
from pathlib import Path

PROMPT = b"Premere un tasto per continuare"


def time_to_prompt(program: str) -> float:
    """Seconds from the start of the shell to the program's prompt."""
    command = f"'{program}' 5 | sort -n"
    start = time.monotonic()
    pid, fd = pty.fork()
    if pid == 0:
        os.execvp("sh", ["sh", "-c", command])
    seen = b""
    try:
        while PROMPT not in seen:
            ready, _, _ = select.select([fd], [], [], 10)
            if not ready:
                raise RuntimeError(f"no prompt within 10 s: {seen!r}")
            seen += os.read(fd, 4096)
        elapsed = time.monotonic() - start
        # The header, the empty line and the five values.
        if seen.count(b"\n") < 7:
            os.kill(pid, 9)
            raise RuntimeError(f"the prompt came before sort's lines: {seen!r}")
        os.write(fd, b"x")
        while True:
            try:
                if not os.read(fd, 4096):
                    break
            except OSError:
                break
    finally:
        _, status = os.waitpid(pid, 0)
        os.close(fd)
    if os.waitstatus_to_exitcode(status) != 0:
        raise RuntimeError(f"sort's pipeline ended with {status}")
    return elapsed


def main() -> int:
    here = Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(
        description=__doc__.split("\n\n")[0],
        formatter_class=argparse.ArgumentDefaultsHelpFormatter)
    parser.add_argument("--processes", type=int, default=5000,
                        help="sleeping processes outside the run's session")
    parser.add_argument("--runs", type=int, default=21, help="runs of each kind")
    parser.add_argument("--program", default=str(here / "build/release/argv_vettore"),
                        help="the program to run")
    args = parser.parse_args()
    if not os.access(args.program, os.X_OK):
        print(f"{args.program} is not built: cmake --workflow --preset release", file=sys.stderr)
        return 1

    quiet = [time_to_prompt(args.program) for _ in range(args.runs)]
    sleepers = []
    try:
        sleepers = [subprocess.Popen(["sleep", "3600"], start_new_session=True)
                    for _ in range(args.processes)]
        busy = [time_to_prompt(args.program) for _ in range(args.runs)]
    finally:
        for sleeper in sleepers:
            sleeper.kill()
        for sleeper in sleepers:
            sleeper.wait()

    print("| processes outside the session | median to the prompt | fastest | slowest |")
    print("|---|---|---|---|")
    for count, times in ((0, quiet), (args.processes, busy)):
        print(f"| {count:,} | {statistics.median(times) * 1000:.1f} ms "
              f"| {min(times) * 1000:.1f} ms | {max(times) * 1000:.1f} ms |")
    print(f"\nThe search's cost for {args.processes:,} processes: "
          f"{(statistics.median(busy) - statistics.median(quiet)) * 1000:.1f} ms "
          f"(the medians' difference, {args.runs} runs each)")
    return 0


if __name__ == "__main__":
    sys.exit(main())
