#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Measures argv_vettore's listing against its floor and against shuf.

Builds the release preset and the floor (bench/floor.c), then runs the
program, the floor and `shuf -r -i 0-99 -n N` side by side, interleaved,
with the output to /dev/null and through a pipe into cat, and prints a
Markdown table: median wall times, the ratios to the floor and to shuf, and
the program's peak resident memory beside its budget (the array plus 4 MiB).

Ratios matter more than the times themselves: the machines here are shared.
Usage: bench/run.py [--runs R] [N ...]   (default: 10 10000000 100000000)
"""

import argparse
import os
import platform
import statistics
import subprocess
import sys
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


def peak_memory(command):
    """The command's peak resident memory in KiB, as /usr/bin/time sees it: a
    child of this script would count the script's own memory from before exec."""
    result = subprocess.run(["/usr/bin/time", "-f", "%M", *command], stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    return int(result.stderr.strip().splitlines()[-1])


def measure(count, sink, runs):
    commands = {
        "argv_vettore": [str(PROGRAM), str(count)],
        "floor": [str(FLOOR), str(count)],
        "shuf": ["shuf", "-r", "-i", "0-99", "-n", str(count)],
    }
    times = {name: [] for name in commands}
    for _ in range(runs):
        for name, command in commands.items():
            times[name].append(run_once(command, sink))
    return {name: statistics.median(t) for name, t in times.items()}, peak_memory(
        commands["argv_vettore"])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=7)
    parser.add_argument("counts", type=int, nargs="*", default=[10, 10**7, 10**8])
    options = parser.parse_args()
    build()

    print(f"Machine: {platform.machine()}, {os.cpu_count()} cores, "
          f"{platform.platform()}; {options.runs} interleaved runs each, medians.\n")
    print("| N | output | argv_vettore | floor | shuf | vs floor | shuf / argv_vettore "
          "| peak RSS | budget |")
    print("|---|---|---|---|---|---|---|---|---|")
    for count in options.counts:
        for sink in ("/dev/null", "pipe"):
            median, memory = measure(count, sink, options.runs)
            budget = (4 * count + 4 * 1024 * 1024) // 1024
            print(f"| {count:,} | {sink} | {median['argv_vettore'] * 1000:.1f} ms "
                  f"| {median['floor'] * 1000:.1f} ms | {median['shuf'] * 1000:.1f} ms "
                  f"| {median['argv_vettore'] / median['floor']:.3f} "
                  f"| {median['shuf'] / median['argv_vettore']:.1f} "
                  f"| {memory:,} KiB | {budget:,} KiB |")
            sys.stdout.flush()


if __name__ == "__main__":
    main()
