#!/usr/bin/env python3
# SPDX-FileCopyrightText: 2026 the argv_vettore authors
# SPDX-License-Identifier: MIT
"""Measures argv_vettore's listing against the machine's limit, its floor and shuf.

Builds the release preset, the limit's parts (bench/limit.cpp) and the floor
(bench/floor.c), then, for each count and each sink (/dev/null, a pipe into
cat, a file in tmpfs), times in interleaved rounds, in an order shuffled
each round:

  - the program itself;
  - the limit: the four parts of the work, each alone in a process of its
    own, done the fastest way known (the program's own code for each):
    making the vector's memory resident, drawing the values into the cache,
    making their lines from and into the cache, and writing that many bytes
    to the sink in the program's blocks. Their sum, less the start and end
    of three processes (an empty run of the same binary), is the limit;
  - the floor, the listing in its plainest fast form, and
    `shuf -r -i 0-99 -n N`, both far slower: they run --slow-runs times.

It prints Markdown tables: the medians, the program's time as a ratio to the
limit (the median of each round's ratio) and to the floor, how many times faster than shuf it is, and its peak
resident memory beside its budget (the array plus 4 MiB); then the limit's
parts. Ratios matter more than the times: the machines here are shared.
A default run takes about 45 seconds (more on a busy host), and says how
long it took.

Every run must end as it should, the program with status 1 (a whole
listing), the rest with 0; the limit's parts that draw values end with 1
where the values were not drawn the program's way, and then the benchmark
stops, since it would time something else.

It needs only python3 and the build tools; with --hyperfine, and hyperfine
installed, hyperfine takes the times instead (one command after another, not
interleaved), and without it the built-in timer does. With --built DIR it
builds nothing but the floor, and times the program and the limit's parts
of that build tree as they are (the tests run it so, on small counts).
With --against DIR it also times the program of another build tree (of
another version, say) in the same rounds, and prints the two side by side:
the medians, each round's ratio, and the fastest run of each.
bench/run.py --help shows the options and their defaults.
"""

import argparse
import ctypes
import json
import os
import platform
import random
import shlex
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
RELEASE = ROOT / "build" / "release"

PARTS = ("fault", "generate", "format", "write")
SINKS = ("/dev/null", "pipe", "tmpfs")

# A run of the program that wrote the whole listing ends with status 1.
LISTED = 1

COUNTS = (10, 3 * 10**7, 10**8)


def binaries(build_dir):
    """The program, the limit's parts and the floor of a build tree."""
    return {"program": build_dir / "argv_vettore",
            "limit": build_dir / "bench" / "argv_vettore_limit",
            "floor": build_dir / "bench" / "floor"}


def build(built):
    """Builds the release preset, unless a build tree is given, and the floor."""
    if not built:
        subprocess.run(["cmake", "--preset", "release"], cwd=ROOT, check=True,
                       stdout=subprocess.DEVNULL)
        subprocess.run(["cmake", "--build", "--preset", "release",
                        "--target", "argv_vettore", "argv_vettore_limit"],
                       cwd=ROOT, check=True, stdout=subprocess.DEVNULL)
    found = binaries(built or RELEASE)
    found["floor"].parent.mkdir(parents=True, exist_ok=True)
    subprocess.run(["cc", "-O2", "-o", str(found["floor"]), str(ROOT / "bench" / "floor.c")],
                   check=True)
    return found


def check_status(command, sink, status):
    """Stops the benchmark at a run that did not end as it should."""
    expected = LISTED if Path(command[0]).name == "argv_vettore" else 0
    if status != expected:
        sys.exit(f"{shlex.join(command)} into {sink}: status {status}, not {expected}")


def find_tmpfs(asked):
    """A directory in a tmpfs that this script may write to, or None."""
    candidates = [asked] if asked else ["/dev/shm", os.environ.get("XDG_RUNTIME_DIR"), "/tmp"]
    try:
        mounts = [line.split()[1:3] for line in Path("/proc/mounts").read_text().splitlines()]
    except OSError:
        mounts = []
    tmpfs_points = {point for point, kind in mounts if kind == "tmpfs"}
    for candidate in filter(None, candidates):
        if (asked or candidate in tmpfs_points) and os.access(candidate, os.W_OK):
            return Path(candidate)
    return None


def run_once(command, sink, listing):
    """Wall seconds until the command, and the pipe's cat, have ended."""
    if sink == "pipe":
        start = time.perf_counter()
        producer = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE)
        consumer = subprocess.Popen(["cat"], stdin=producer.stdout, stdout=subprocess.DEVNULL)
        producer.stdout.close()
        status = producer.wait()
        consumer.wait()
        elapsed = time.perf_counter() - start
        check_status(command, sink, status)
        return elapsed
    if sink == "tmpfs":
        # A new file each time, made before the clock starts and removed
        # after it stops, as the shell's `>` would leave it.
        with open(listing, "wb") as output:
            start = time.perf_counter()
            status = subprocess.run(command, stdin=subprocess.DEVNULL, stdout=output).returncode
            elapsed = time.perf_counter() - start
        listing.unlink()
        check_status(command, sink, status)
        return elapsed
    start = time.perf_counter()
    status = subprocess.run(command, stdin=subprocess.DEVNULL,
                            stdout=subprocess.DEVNULL).returncode
    elapsed = time.perf_counter() - start
    check_status(command, sink, status)
    return elapsed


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
    memory whenever the program uses less. The program is therefore started
    by a small shell forked by another, which then exits; this script, the
    subreaper, adopts the program and reaps it. The program starts only once
    that shell has gone, or the shell might reap it first (dash does, now
    and then, when the program is quick)."""
    if not subreaper:
        process = subprocess.Popen(command, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL)
        _, status, usage = os.wait4(process.pid, 0)
    else:
        gate, opened = os.pipe()
        try:
            launcher = subprocess.run(
                ["/bin/sh", "-c", 'exec 3<&0; "$@" <&3 3<&- >/dev/null & echo $!', "sh",
                 "/bin/sh", "-c", 'read _; exec "$@" </dev/null >/dev/null', "sh", *command],
                stdin=gate, stdout=subprocess.PIPE, text=True, check=True)
        finally:
            os.close(gate)
        os.write(opened, b"\n")
        os.close(opened)
        _, status, usage = os.wait4(int(launcher.stdout), 0)
    check_status(command, "/dev/null", os.waitstatus_to_exitcode(status))
    return usage.ru_maxrss


def hyperfine_medians(commands, sink, runs, listing):
    """Median wall seconds of each command, timed by hyperfine, which reads
    the pipe itself in place of cat."""
    output = {"pipe": "pipe", "tmpfs": str(listing)}.get(sink, "null")
    with tempfile.TemporaryDirectory() as scratch:
        report = Path(scratch) / "times.json"
        # --ignore-failure: a complete listing ends with status 1.
        result = subprocess.run(
            ["hyperfine", "--shell=none", "--ignore-failure", "--style", "none",
             "--output", output, "--runs", str(runs),
             "--warmup", "1", "--export-json", str(report),
             *(shlex.join(command) for command in commands.values())],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
        if result.returncode != 0:
            sys.exit(f"hyperfine failed:\n{result.stderr}")
        results = json.loads(report.read_text())["results"]
    if listing.exists():
        listing.unlink()
    for command, result in zip(commands.values(), results):
        for status in set(result["exit_codes"]):
            check_status(command, sink, status)
    return {name: [result["median"]] for name, result in zip(commands, results)}


def commands_for(count, found):
    fast = {"argv_vettore": [str(found["program"]), str(count)]}
    fast.update({part: [str(found["limit"]), part, str(count)] for part in PARTS})
    fast["start"] = [str(found["limit"]), "start", "0"]
    if "against" in found:
        fast["against"] = [str(found["against"]), str(count)]
    slow = {
        "floor": [str(found["floor"]), str(count)],
        "shuf": ["shuf", "-r", "-i", "0-99", "-n", str(count)],
    }
    return fast, slow


def measure(count, sink, options, listing, order, found):
    """Each command's times in seconds, and each round's limit."""
    fast, slow = commands_for(count, found)
    if options.use_hyperfine:
        times = hyperfine_medians(fast, sink, options.runs, listing)
        times.update(hyperfine_medians(slow, sink, max(options.slow_runs, 2), listing))
    else:
        times = {name: [] for name in (*fast, *slow)}
        for round_number in range(options.runs):
            commands = dict(fast)
            if round_number < options.slow_runs:
                commands.update(slow)
            names = list(commands)
            order.shuffle(names)
            for name in names:
                times[name].append(run_once(commands[name], sink, listing))
    rounds = len(times["start"])
    limits = [sum(times[part][i] for part in PARTS) - (len(PARTS) - 1) * times["start"][i]
              for i in range(rounds)]
    return times, limits


def cpu_name():
    """The CPU's model name as lscpu gives it, or the platform's word for it."""
    try:
        report = subprocess.run(["lscpu"], stdout=subprocess.PIPE, text=True, check=True).stdout
    except (OSError, subprocess.CalledProcessError):
        report = ""
    for line in report.splitlines():
        if line.startswith("Model name:"):
            return line.split(":", 1)[1].strip()
    return platform.processor() or platform.machine()


def milliseconds(seconds):
    return f"{seconds * 1000:.1f} ms"


def main():
    began = time.monotonic()
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--runs", type=int, default=5, metavar="R",
                        help="rounds of the program and the limit's parts (default: %(default)s)")
    parser.add_argument("--slow-runs", type=int, default=1, metavar="S",
                        help="rounds that also run the floor and shuf (default: %(default)s)")
    parser.add_argument("--tmpfs", metavar="DIR",
                        help="a directory in a tmpfs for the file sink (default: the first "
                             "tmpfs of /dev/shm, $XDG_RUNTIME_DIR and /tmp that can be written)")
    parser.add_argument("--hyperfine", action="store_true",
                        help="time with hyperfine, when it is installed (default: the "
                             "built-in timer, in interleaved rounds)")
    parser.add_argument("--built", type=Path, metavar="DIR",
                        help="a build tree whose program and limit to time, unbuilt "
                             "(default: build the release preset and time build/release)")
    parser.add_argument("--against", type=Path, metavar="DIR",
                        help="another build tree whose program to time beside this one's "
                             "(default: none)")
    parser.add_argument("counts", type=int, nargs="*", default=list(COUNTS), metavar="N",
                        help="counts of values to list (default: %s)"
                             % " ".join(str(count) for count in COUNTS))
    options = parser.parse_args()
    options.runs = max(options.runs, 1)
    options.slow_runs = min(max(options.slow_runs, 1), options.runs)
    options.use_hyperfine = options.hyperfine and shutil.which("hyperfine") is not None
    if options.hyperfine and not options.use_hyperfine:
        print("hyperfine is not installed; the built-in timer takes the times.", file=sys.stderr)
    subreaper = become_subreaper()
    if not subreaper:
        print("No subreaper on this system: the peak memory includes this script's own.",
              file=sys.stderr)
    tmpfs = find_tmpfs(options.tmpfs)
    sinks = [sink for sink in SINKS if sink != "tmpfs" or tmpfs]
    if not tmpfs:
        print("No tmpfs to write to (--tmpfs DIR names one): no file sink.", file=sys.stderr)
    found = build(options.built)
    if options.against:
        found["against"] = binaries(options.against)["program"]
        if not os.access(found["against"], os.X_OK):
            sys.exit(f"No program to time against: {found['against']}")

    listing = (tmpfs or Path(tempfile.gettempdir())) / f"argv_vettore-bench-{os.getpid()}"
    order = random.Random(20261220)
    timer = ("hyperfine, one command after another" if options.use_hyperfine
             else "interleaved, in a shuffled order")
    print(f"CPU: {cpu_name()}; {os.cpu_count()} CPUs, {platform.machine()}, "
          f"{platform.platform()}; file sink in {tmpfs or '(none)'}.")
    print(f"{options.runs} runs of the program and of each part of the limit, "
          f"{options.slow_runs} of the floor and shuf ({timer}); medians, and for the "
          f"ratio to the limit the median of each round's ratio.\n")
    print("| N | output | argv_vettore | limit | vs limit | floor | vs floor | shuf "
          "| shuf / argv_vettore | peak RSS | budget |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    parts_rows = []
    against_rows = []
    for count in options.counts:
        memory = peak_memory(commands_for(count, found)[0]["argv_vettore"], subreaper)
        budget = (4 * count + 4 * 1024 * 1024) // 1024
        for sink in sinks:
            times, limits = measure(count, sink, options, listing, order, found)
            median = {name: statistics.median(t) for name, t in times.items()}
            program = median["argv_vettore"]
            # Each round's program against that round's limit: the two ran
            # at nearly the same time, under nearly the same load.
            to_limit = statistics.median(t / limit for t, limit in
                                         zip(times["argv_vettore"], limits))
            print(f"| {count:,} | {sink} | {milliseconds(program)} "
                  f"| {milliseconds(statistics.median(limits))} "
                  f"| {to_limit:.2f} | {milliseconds(median['floor'])} "
                  f"| {program / median['floor']:.3f} | {milliseconds(median['shuf'])} "
                  f"| {median['shuf'] / program:.1f} | {memory:,} KiB | {budget:,} KiB |")
            sys.stdout.flush()
            parts_rows.append(f"| {count:,} | {sink} | "
                              + " | ".join(milliseconds(median[part]) for part in PARTS)
                              + f" | {milliseconds(median['start'])} |")
            if "against" in times:
                ratio = statistics.median(t / other for t, other in
                                          zip(times["argv_vettore"], times["against"]))
                fastest = min(times["argv_vettore"])
                other_fastest = min(times["against"])
                against_rows.append(
                    f"| {count:,} | {sink} | {milliseconds(program)} "
                    f"| {milliseconds(median['against'])} | {ratio:.3f} "
                    f"| {milliseconds(fastest)} | {milliseconds(other_fastest)} "
                    f"| {fastest / other_fastest:.3f} |")
    print("\nThe limit's parts (medians; the limit is their sum less three starts):\n")
    print("| N | output | " + " | ".join(PARTS) + " | start |")
    print("|---|---|" + "---|" * (len(PARTS) + 1))
    print("\n".join(parts_rows))
    if against_rows:
        print(f"\nAgainst {found['against']} (median of each round's ratio, and the "
              "ratio of the fastest runs):\n")
        print("| N | output | argv_vettore | against | ratio | fastest | against's fastest "
              "| ratio of fastest |")
        print("|---|---|---|---|---|---|---|---|")
        print("\n".join(against_rows))
    print(f"\nThis run took {time.monotonic() - began:.0f} s.")


if __name__ == "__main__":
    main()
