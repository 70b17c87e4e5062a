#!/usr/bin/env python3
"""Counts the Linux build's system calls and times its start-up.

    bench/calls.py [verscan]

Prints, in one run:
- the writes a line and the system calls per line besides the writes, with
  20 000 version numbers written to a file and to /dev/null (strace -f -c);
- the time of a run on version-dense data (DENSE lines) with its output to
  a file, against grep -aoE writing the same lines, median of interleaved
  runs;
- the system calls of a run on the example data file with its output to
  /dev/null, beside grep's on the same file;
- exec-to-exit of that run against grep, median of interleaved runs.

Environment: COUNT (version lines, default 20000), DENSE (version lines of
the timed dense run, default 200000), RUNS (runs of each program timed,
default 20).

Targets: at most 1.0 write a line, at most 0.05 calls a line besides the
writes, the dense run to a file in at most grep's time, at most 150 calls at
start-up, start-up time at most 1.5 times grep's.
"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "tests", "e2e"))
import harness

COUNT = int(os.environ.get("COUNT", "20000"))
DENSE = int(os.environ.get("DENSE", "200000"))
RUNS = int(os.environ.get("RUNS", "20"))
PATTERN = r"[0-9]\.[0-9]{3}\.[0-9]{3}|[0-2]\.[0-9]{3}"
EXAMPLE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "examples",
                       harness.DATA_NAME)


def strace_counts(command, cwd, stdout):
    """The calls of one run of command, by name, counted by strace -f -c."""
    with tempfile.NamedTemporaryFile(mode="r", suffix=".strace") as report:
        with open(stdout, "wb") as out:
            subprocess.run(["strace", "-f", "-c", "-U", "calls,name", "-o", report.name]
                           + command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                           check=False)
        counts = {}
        for line in report.read().splitlines():
            fields = line.split()
            if len(fields) == 2 and fields[0].isdigit() and fields[1] != "total":
                counts[fields[1]] = int(fields[0])
        return counts


def exec_to_exit(command, cwd, stdout=os.devnull):
    """Seconds from the start of command to its end, output to the file
    stdout."""
    with open(stdout, "wb") as out:
        started = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdin=subprocess.DEVNULL, stdout=out,
                       stderr=subprocess.DEVNULL, check=False)
        return time.perf_counter() - started


def median_ratio(ours, theirs, cwd, stdout=os.devnull):
    """Our and their median times and the median of the ratios of
    interleaved runs, after three warm-up runs of each."""
    for _ in range(3):  # page cache and CPU warm
        exec_to_exit(ours, cwd, stdout)
        exec_to_exit(theirs, cwd, stdout)
    mine, plain = [], []
    for _ in range(RUNS):
        mine.append(exec_to_exit(ours, cwd, stdout))
        plain.append(exec_to_exit(theirs, cwd, stdout))
    return (statistics.median(mine), statistics.median(plain),
            statistics.median(s / p for s, p in zip(mine, plain)))


def main():
    program = harness.program_for_a_script(sys.argv, 1, "VERSCAN_LINUX", "build/verscan")
    if not shutil.which("strace"):
        sys.exit("strace is missing (package strace)")
    work = tempfile.mkdtemp(prefix="verscan-calls-bench-")
    try:
        with open(os.path.join(work, harness.DATA_NAME), "wb") as f:
            f.write(b"1.234.567 " * COUNT)
        print("%d version lines: writes a line (target at most 1.0) and system calls besides"
              " the writes (target at most 0.05 a line):" % COUNT)
        for name, target in (("a file", os.path.join(work, "out.txt")), ("/dev/null", os.devnull)):
            counts = strace_counts([program], work, target)
            writes = counts.get("write", 0)
            others = sum(counts.values()) - writes
            busiest = sorted(((n, c) for c, n in counts.items() if c != "write"), reverse=True)[:3]
            print("  to %s: %d writes, %.2f a line; %d other calls, %.3f a line (most: %s)"
                  % (name, writes, writes / (COUNT + 1), others, others / COUNT,
                     ", ".join("%s %d" % (c, n) for n, c in busiest)))

        example = os.path.join(work, "example")
        os.mkdir(example)
        shutil.copy(EXAMPLE, os.path.join(example, harness.DATA_NAME))
        grep = ["grep", "-aoE", PATTERN, harness.DATA_NAME]
        ours = sum(strace_counts([program], example, os.devnull).values())
        theirs = sum(strace_counts(grep, example, os.devnull).values())
        print("\nstart-up on the example, output to /dev/null (target at most 150 calls):")
        print("  system calls: verscan %d, grep %d" % (ours, theirs))

        scan, plain, ratio = median_ratio([program], grep, example)
        print("  exec to exit, median of %d: verscan %.2f ms, grep %.2f ms, ratio %.2f"
              " (target at most 1.5)" % (RUNS, scan * 1e3, plain * 1e3, ratio))

        dense = os.path.join(work, "dense")
        os.mkdir(dense)
        with open(os.path.join(dense, harness.DATA_NAME), "wb") as f:
            f.write(b"1.234.567\r\n" * DENSE)
        print("\n%d version lines, output to a file (target at most grep's time):" % DENSE)
        # grep buffers its output; with --line-buffered it writes each line
        # as it finds it, as verscan does.
        for name, options in (("grep", []), ("grep --line-buffered", ["--line-buffered"])):
            scan, plain, ratio = median_ratio([program], grep[:1] + options + grep[1:], dense,
                                              os.path.join(work, "dense.txt"))
            print("  exec to exit, median of %d: verscan %.2f ms, %s %.2f ms, ratio %.2f"
                  % (RUNS, scan * 1e3, name, plain * 1e3, ratio))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
