#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures argv_vettore's listing against its floor and against shuf.

Builds the release preset and the floor (bench/floor.c), then runs the
program, the floor and `shuf -r -i 0-99 -n N` side by side, interleaved,
with the output to /dev/null and through a pipe into cat, and prints a
Markdown table: median wall times, the ratios to the floor and to shuf, and
the program's peak resident memory beside its budget (the array plus 4 MiB).

Ratios matter more than the times themselves: the machines here are shared.
It needs only python3 and the build tools; with --hyperfine, and hyperfine
installed, hyperfine takes the times instead (one command after another, not
interleaved), and without it the built-in timer does.
Usage: bench/run.py [--runs R] [--hyperfine] [N ...]
       (default: 10 10000000 100000000)
"""

import argparse
import ctypes
import json
import os
import platform
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PROGRAM = ROOT / "build" / "release" / "argv_vettore"
FLOOR = ROOT / "build" / "bench" / "floor"


def build():
    subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                   stdout=subprocess.DEVNULL)
    subprocess.run(["cmake", "--build", "--preset", "release", "--target", "argv_vettore"],
                   cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    FLOOR.parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cc", "-O2", "-o", str(FLOOR), str(ROOT / "bench" / "floor.c")],
                   check=True)


def run_once(command, sink):
    """Wall seconds until the command, and the pipe's cat, have ended."""
    start = time.perf_counter()
    if sink == "pipe":
        producer = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        consumer = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=subprocess.DEVNULL)
        producer.stdout.close()
        producer.wait()
        consumer.wait()
    else:
        subprocess.run(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
    return time.perf_counter() - start


PR_SET_CHILD_SUBREAPER = 36


def become_subreaper():
    """Whether orphaned descendants of this script now come back to it."""
    if not sys.platform.startswith("linux"):
        return False
    libc = ctypes.CDLL(None, use_errno=True)
    return libc.prctl(PR_SET_CHILD_SUBREAPER, 1, 0, 0, 0) == 0


def peak_memory(command, subreaper):
    """The command's peak resident memory in KiB, from os.wait4.

    The kernel keeps, across exec, the high-water mark of the address space
    that exec replaces, so a direct child would report this script's own
    memory whenever the program uses less. The program is therefore forked by
    a small shell, which then exits; this script, the subreaper, adopts the
    program and reaps it."""
    if not subreaper:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        return os.wait4(process.pid, 0)[2].ru_maxrss
    launcher = subprocess.run(["/bin/sh", "-c", '"$@" </dev/null >/dev/null & echo $!', "sh",
                               *command], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                              text=True, check=True)
    return os.wait4(int(launcher.stdout), 0)[2].ru_maxrss


def hyperfine_medians(commands, sink, runs):
    """Median wall seconds of each command, timed by hyperfine, which reads
    the pipe itself in place of cat."""
    with tempfile.TemporaryDirectory() as scratch:
        report = Path(scratch) / "times.json"
        # --ignore-failure: a complete listing ends with status 1.
        result = subprocess.run(
            ["hyperfine", "--shell=none", "--ignore-failure", "--style", "none",
             "--output", "pipe" if sink == "pipe" else "null", "--runs", str(runs),
             "--warmup", "1", "--export-json", str(report),
             *(shlex.join(command) for command in commands.values())],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit(f"hyperfine failed:\n{result.stderr}")
        results = json.loads(report.read_text())["results"]
    return {name: result["median"] for name, result in zip(commands, results)}


def measure(count, sink, runs, use_hyperfine, subreaper):
    commands = {
        "argv_vettore": [str(PROGRAM), str(count)],
        "floor": [str(FLOOR), str(count)],
        "shuf": ["shuf", "-r", "-i", "0-99", "-n", str(count)],
    }
    if use_hyperfine:
        medians = hyperfine_medians(commands, sink, runs)
    else:
        times = {name: [] for name in commands}
        for _ in range(runs):
            for name, command in commands.items():
                times[name].append(run_once(command, sink))
        medians = {name: statistics.median(t) for name, t in times.items()}
    return medians, peak_memory(commands["argv_vettore"], subreaper)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("--hyperfine", action="store_true",
                        help="time with hyperfine, when it is installed")
    parser.add_argument("counts", type=int, nargs="*", default=[10, 10**7, 10**8])
    options = parser.parse_args()
    use_hyperfine = options.hyperfine and shutil.which("hyperfine") is not None
    if options.hyperfine and not use_hyperfine:
        print("hyperfine is not installed; the built-in timer takes the times.", file=sys.stderr)
    subreaper = become_subreaper()
    if not subreaper:
        print("No subreaper on this system: the peak memory includes this script's own.",
              file=sys.stderr)
    build()

    timer = ("hyperfine, one command after another" if use_hyperfine else "interleaved")
    print(f"Machine: {platform.machine()}, {os.cpu_count()} cores, "
          f"{platform.platform()}; {options.runs} runs each ({timer}), medians.\n")
    print("| N | output | argv_vettore | floor | shuf | vs floor | shuf / argv_vettore "
          "| peak RSS | budget |")
    print("|---|---|---|---|---|---|---|---|---|")
    for count in options.counts:
        for sink in ("/dev/null", "pipe"):
            median, memory = measure(count, sink, options.runs, use_hyperfine, subreaper)
            budget = (4 * count + 4 * 1024 * 1024) // 1024
            print(f"| {count:,} | {sink} | {median['argv_vettore'] * 1000:.1f} ms "
                  f"| {median['floor'] * 1000:.1f} ms | {median['shuf'] * 1000:.1f} ms "
                  f"| {median['argv_vettore'] / median['floor']:.3f} "
                  f"| {median['shuf'] / median['argv_vettore']:.1f} "
                  f"| {memory:,} KiB | {budget:,} KiB |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
