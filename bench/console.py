#!/usr/bin/env python3
"""Times the Linux build's console output on a terminal.

    bench/console.py [verscan]

Runs verscan on a data file holding 100 000 version numbers with its
standard input and output on a pseudo-terminal that this script reads (and
whose cursor position report it answers, as a terminal would), then times
`cat` of the same lines to the same pseudo-terminal, and prints both times
and their ratio, at each terminal size, and the processor time each
took (its own and its system calls').  A run's time ends when the
program has ended, as a thread of its own that waits for it sees, not when
the reader next looks.  For verscan it also prints the
write calls and bytes it made per line (from /proc/PID/io, read when the
prompt has arrived) and the bytes the terminal received per line.

Environment: RUNS (runs of each program at each size, default 11), COUNT
(version lines, default 100000), SIZES (default "80x24 300x100").

Targets: the median ratio verscan/cat at most 1.1 at 80x24 and at 300x100.
"""
import os
import resource
import shutil
import statistics
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "tests", "e2e"))
import harness
from terminal import Pty

COUNT = int(os.environ.get("COUNT", "100000"))
SIZES = os.environ.get("SIZES", "80x24 300x100").split()


def io_counters(pid):
    """syscw and wchar of a running process, or None once it has gone."""
    try:
        with open("/proc/%d/io" % pid) as f:
            fields = dict(line.split(": ") for line in f.read().splitlines())
        return int(fields["syscw"]), int(fields["wchar"])
    except (OSError, KeyError, ValueError):
        return None


def children_cpu():
    """The processor seconds of the ended children, user and system."""
    usage = resource.getrusage(resource.RUSAGE_CHILDREN)
    return usage.ru_utime + usage.ru_stime


def timed(command, cwd, size, press_key, cpu=None):
    """One run of command on a pseudo-terminal of size (columns, rows):
    its seconds, the bytes the terminal got, and, with press_key, the
    write counters when the prompt arrived, before the key is pressed.
    The processor seconds it took are appended to cpu, where given."""
    counters = []
    cpu_before = children_cpu()
    with Pty(*size) as terminal:
        started = time.perf_counter()
        process = terminal.start(command, cwd)
        ended = []
        waiter = threading.Thread(target=lambda: ended.append((process.wait(),
                                                                time.perf_counter())))
        waiter.start()
        if press_key:
            output = terminal.output(process, key=b"x",
                                     on_prompt=lambda: counters.append(io_counters(process.pid)))
        else:
            output = terminal.output(process)
        received = sum(len(chunk) for chunk in output)
        waiter.join()
        elapsed = ended[0][1] - started
    if cpu is not None:
        cpu.append(children_cpu() - cpu_before)
    if process.returncode != 0:
        sys.exit("%s ended with status %d" % (command[0], process.returncode))
    return elapsed, received, counters[0] if counters else None


def bench_size(program, work, lines, size, runs):
    scan, plain, per_line = [], [], []
    scan_cpu, plain_cpu = [], []
    for run in range(runs):
        seconds, received, counters = timed([program], work, size, press_key=True, cpu=scan_cpu)
        scan.append(seconds)
        if counters:
            per_line.append((counters[0] / COUNT, counters[1] / COUNT, received / COUNT))
        seconds, _, _ = timed(["cat", lines], work, size, press_key=False, cpu=plain_cpu)
        plain.append(seconds)
        print("  run %d: verscan %.3f s  cat %.3f s  ratio %.2f"
              % (run + 1, scan[-1], plain[-1], scan[-1] / plain[-1]), flush=True)
    ratio = statistics.median(s / p for s, p in zip(scan, plain))
    print("%dx%d, %d version lines to a pty: median verscan %.3f s, cat %.3f s, ratio %.2f"
          % (size[0], size[1], COUNT, statistics.median(scan), statistics.median(plain), ratio))
    print("  processor time, median: verscan %.1f ms, cat %.1f ms"
          % (statistics.median(scan_cpu) * 1e3, statistics.median(plain_cpu) * 1e3))
    if per_line:
        writes, written, received = (statistics.median(v) for v in zip(*per_line))
        print("  verscan per line: %.4f writes, %.2f bytes written, %.2f bytes received"
              " by the terminal (cat: 11 bytes)" % (writes, written, received))
    return ratio


def main():
    program = harness.program_for_a_script(sys.argv, 1, "VERSCAN_LINUX", "build/verscan")
    runs = int(os.environ.get("RUNS", "11"))
    sizes = [tuple(int(n) for n in s.split("x")) for s in SIZES]
    work = tempfile.mkdtemp(prefix="verscan-console-bench-")
    try:
        version = b"1.234.567"
        with open(os.path.join(work, harness.DATA_NAME), "wb") as f:
            f.write((version + b" ") * COUNT)
        lines = os.path.join(work, "lines.txt")
        with open(lines, "wb") as f:
            f.write((version + b"\r\n") * COUNT + harness.PROMPT)
        for size in sizes:
            print("terminal %dx%d:" % size, flush=True)
            bench_size(program, work, lines, size, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
