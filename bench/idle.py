#!/usr/bin/env python3
"""Measures the Linux build's idle key wait on a terminal.

    bench/idle.py [verscan]

Runs verscan on an empty data file with its standard input and output on a
pseudo-terminal that this script reads (answering the cursor position
report as a terminal would), waits for the prompt, then leaves the program
in its key wait for SECONDS seconds (default 10) and prints its wake-ups a
second (voluntary and involuntary context switches of all its threads) and
the share of one processor it used (the scheduler's run time of its
threads, in nanoseconds).  Then it presses
a key and checks that the program ends with status 0.
"""
import glob
import os
import pty
import select
import shutil
import subprocess
import sys
import tempfile
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SECONDS = float(os.environ.get("SECONDS", "10"))
PROMPT_END = b"continue"


def switches(pid):
    """Context switches of every thread of the process so far."""
    total = 0
    for status in glob.glob("/proc/%d/task/*/status" % pid):
        try:
            with open(status) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def cpu_seconds(pid):
    """Processor time of every thread of the process so far, from the
    scheduler's nanosecond account of each thread."""
    total = 0
    for schedstat in glob.glob("/proc/%d/task/*/schedstat" % pid):
        try:
            with open(schedstat) as f:
                total += int(f.read().split()[0])
        except OSError:
            pass  # a thread that ended meanwhile
    return total / 1e9


def read_until(master, wanted, timeout=30):
    seen = b""
    deadline = time.monotonic() + timeout
    while wanted not in seen:
        if time.monotonic() > deadline:
            sys.exit("no %r from the program; got %r" % (wanted, seen[-200:]))
        if select.select([master], [], [], 0.1)[0]:
            chunk = os.read(master, 1 << 16)
            if b"\x1b[6n" in chunk:
                os.write(master, b"\x1b[1;1R")
            seen += chunk


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "VERSCAN_LINUX", os.path.join(REPO, "build", "verscan"))
    program = os.path.abspath(program)
    if not os.access(program, os.X_OK):
        sys.exit("no verscan at %s (build it, or name it as the argument)" % program)
    work = tempfile.mkdtemp(prefix="verscan-idle-bench-")
    try:
        open(os.path.join(work, "agidata.ovl"), "wb").close()
        master, slave = pty.openpty()
        subprocess.run(["stty", "rows", "24", "cols", "80"], stdin=slave, check=True)
        process = subprocess.Popen([program], cwd=work, stdin=slave, stdout=slave,
                                   stderr=subprocess.DEVNULL, start_new_session=True)
        read_until(master, PROMPT_END)
        time.sleep(0.5)  # let the wait settle
        switches_before, cpu_before = switches(process.pid), cpu_seconds(process.pid)
        started = time.monotonic()
        time.sleep(SECONDS)
        elapsed = time.monotonic() - started
        wakeups = (switches(process.pid) - switches_before) / elapsed
        share = (cpu_seconds(process.pid) - cpu_before) / elapsed * 100
        os.write(master, b"x")
        status = process.wait(timeout=30)
        os.close(slave)
        os.close(master)
        if status != 0:
            sys.exit("verscan ended with status %d" % status)
        print("idle key wait on a pty for %.0f s: %.0f wake-ups a second, %.2f %% CPU"
              % (elapsed, wakeups, share))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
