#!/usr/bin/env python3
"""Measures the Linux build's idle key wait on a terminal.

    bench/idle.py [verscan]

Runs verscan on an empty data file with its standard input and output on a
pseudo-terminal that this script reads (answering the cursor position
report as a terminal would), waits for the prompt, then leaves the program
in its key wait for SECONDS seconds (default 10) and prints its wake-ups a
second (voluntary and involuntary context switches of all its threads) and
the share of one processor it used (the scheduler's run time of its
threads).  Then it presses a key and checks that the program ends with
status 0.  The pseudo-terminal and the readings of /proc come from the
test suite's tests/e2e/terminal.py.
"""
import os
import shutil
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "tests", "e2e"))
import harness
from terminal import Pty, context_switches, cpu_seconds

SECONDS = float(os.environ.get("SECONDS", "10"))


def main():
    program = harness.program_for_a_script(sys.argv, 1, "VERSCAN_LINUX", "build/verscan")
    work = tempfile.mkdtemp(prefix="verscan-idle-bench-")
    try:
        open(os.path.join(work, harness.DATA_NAME), "wb").close()
        with Pty() as terminal:
            process = terminal.start([program], work)
            for _ in terminal.output(process, timeout=30):
                if terminal.prompted:
                    break
            else:
                sys.exit("verscan ended before its prompt")
            time.sleep(0.5)  # let the wait settle
            switches_before, cpu_before = context_switches(process.pid), cpu_seconds(process.pid)
            started = time.monotonic()
            time.sleep(SECONDS)
            elapsed = time.monotonic() - started
            wakeups = (context_switches(process.pid) - switches_before) / elapsed
            share = (cpu_seconds(process.pid) - cpu_before) / elapsed * 100
            terminal.press(b"x")
            status = process.wait(timeout=30)
        if status != 0:
            sys.exit("verscan ended with status %d" % status)
        print("idle key wait on a pty for %.0f s: %.0f wake-ups a second, %.2f %% CPU"
              % (elapsed, wakeups, share))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
