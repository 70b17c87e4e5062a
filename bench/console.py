#!/usr/bin/env python3
"""Times the Linux build's console output on a terminal.

    bench/console.py [verscan]

Runs verscan on a data file holding 100 000 version numbers with its
standard input and output on a pseudo-terminal that this script reads (and
whose cursor position report it answers, as a terminal would), then times
`cat` of the same lines to the same pseudo-terminal, and prints both times
and their ratio, at each terminal size.  For verscan it also prints the
write calls and bytes it made per line (from /proc/PID/io, read when the
prompt has arrived) and the bytes the terminal received per line.

Environment: RUNS (runs of each program at each size, default 5), COUNT
(version lines, default 100000), SIZES (default "80x24 300x100").

Targets: the median ratio verscan/cat at most 2 at 80x24, at most 3 at
300x100.
"""
import os
import pty
import select
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COUNT = int(os.environ.get("COUNT", "100000"))
SIZES = os.environ.get("SIZES", "80x24 300x100").split()
PROMPT = b"Press any key to continue"
# The prompt's last word: the renderer may skip the blanks between words.
PROMPT_END = b"continue"


def io_counters(pid):
    """syscw and wchar of a running process, or None once it has gone."""
    try:
        with open("/proc/%d/io" % pid) as f:
            fields = dict(line.split(": ") for line in f.read().splitlines())
        return int(fields["syscw"]), int(fields["wchar"])
    except (OSError, KeyError, ValueError):
        return None


def drain(master, process, answer_keys):
    """Reads everything the terminal gets until the process ends.

    answer_keys: answer cursor position reports, and press a key once the
    prompt has appeared.  Answers the bytes received and the process's
    write counters when the prompt arrived (None without answer_keys)."""
    seen = b""
    received = 0
    counters = None
    pressed = False
    while True:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                # A session leader's end hangs the terminal up: reads fail.
                if process.poll() is not None:
                    return received, counters
                continue
            received += len(chunk)
            if answer_keys:
                if b"\x1b[6n" in chunk:
                    os.write(master, b"\x1b[1;1R")
                seen = (seen + chunk)[-64:]
                if not pressed and PROMPT_END in seen:
                    counters = io_counters(process.pid)
                    os.write(master, b"x")
                    pressed = True
        elif process.poll() is not None:
            return received, counters


def timed(command, cwd, size, answer_keys):
    columns, rows = size
    master, slave = pty.openpty()
    os.set_blocking(master, False)
    # The console layer draws into the terminal's window at this size.
    subprocess.run(["stty", "rows", str(rows), "cols", str(columns)], stdin=slave, check=True)
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    received, counters = drain(master, process, answer_keys)
    elapsed = time.perf_counter() - started
    os.close(slave)
    os.close(master)
    if process.returncode != 0:
        sys.exit("%s ended with status %d" % (command[0], process.returncode))
    return elapsed, received, counters


def bench_size(program, work, lines, size, runs):
    scan, plain, per_line = [], [], []
    for run in range(runs):
        seconds, received, counters = timed([program], work, size, answer_keys=True)
        scan.append(seconds)
        if counters:
            per_line.append((counters[0] / COUNT, counters[1] / COUNT, received / COUNT))
        seconds, _, _ = timed(["cat", lines], work, size, answer_keys=False)
        plain.append(seconds)
        print("  run %d: verscan %.3f s  cat %.3f s  ratio %.1f"
              % (run + 1, scan[-1], plain[-1], scan[-1] / plain[-1]), flush=True)
    ratio = statistics.median(s / p for s, p in zip(scan, plain))
    print("%dx%d, %d version lines to a pty: median verscan %.3f s, cat %.3f s, ratio %.1f"
          % (size[0], size[1], COUNT, statistics.median(scan), statistics.median(plain), ratio))
    if per_line:
        writes, written, received = (statistics.median(v) for v in zip(*per_line))
        print("  verscan per line: %.4f writes, %.2f bytes written, %.2f bytes received"
              " by the terminal (cat: 11 bytes)" % (writes, written, received))
    return ratio


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "VERSCAN_LINUX", os.path.join(REPO, "build", "verscan"))
    program = os.path.abspath(program)
    if not os.access(program, os.X_OK):
        sys.exit("no verscan at %s (build it, or name it as the argument)" % program)
    runs = int(os.environ.get("RUNS", "5"))
    sizes = [tuple(int(n) for n in s.split("x")) for s in SIZES]
    work = tempfile.mkdtemp(prefix="verscan-console-bench-")
    try:
        version = b"1.234.567"
        with open(os.path.join(work, "agidata.ovl"), "wb") as f:
            f.write((version + b" ") * COUNT)
        lines = os.path.join(work, "lines.txt")
        with open(lines, "wb") as f:
            f.write((version + b"\r\n") * COUNT + PROMPT + b"\r\n")
        for size in sizes:
            print("terminal %dx%d:" % size, flush=True)
            bench_size(program, work, lines, size, runs)
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
