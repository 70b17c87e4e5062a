#!/usr/bin/env python3
"""Times the Windows build's console output in a real console window, beside
the Linux build's on a pseudo-terminal, for the same version lines.

    bench/console-wine.py [verscan.exe [verscan]]

The programs come from the arguments, else from VERSCAN_WIN32 and
VERSCAN_LINUX, else from build-win32/verscan.exe and build/verscan in the
repository.  Environment: COUNT (version lines, default 10000), RUNS
(default 1: Wine's console takes a few milliseconds a character, so one run
of 10 000 lines takes minutes).

The Windows build runs under Wine in a wineconsole window on an Xvfb display
of this script's own, started by the test helper tests/win32/conrun.cc
(compiled here with the MinGW compiler, VERSCAN_MINGW_CXX), as the tests run
it (tests/e2e/console_window.py).  A run is timed
from conrun's start of the program to the program's end; its closing key is
pressed at once and waits in the console's input until the prompt has been
written.  Three data files, each run RUNS times:

  - COUNT version lines ("1.234.567 " each), the figure asked for;
  - the same number of bytes without a version number: the scan alone;
  - an empty file: Wine's start-up and exit alone.

The Linux figure comes from bench/console.py, run with COUNT and at least
three runs: the same lines to a pseudo-terminal of 80x24.  Needs Xvfb,
xdotool, Wine and i686-w64-mingw32-g++.

Measured once with 10 000 lines on the development machine: the Windows
build 183 s in the console window (1.1 s of it the scan, 0.2 s start-up
and exit: about 18 ms a line, nearly all of it in Wine's console), the
Linux build 0.86 s on the pty while it still sent every character on its
own.
"""
import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "tests", "e2e"))
import harness
from console_window import ConsoleWindows, Run, Screen

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
COUNT = int(os.environ.get("COUNT", "10000"))
RUNS = int(os.environ.get("RUNS", "1"))
VERSION = b"1.234.567 "
NO_VERSION = b"a.bcd.efg "  # as long, with the points but no digit


def timed_run(windows, program, folder):
    """One run of program in a new console window on the data in folder;
    answers the seconds from its start to its end and the version lines it
    left on the screen."""
    run = Run(windows, program, folder, "verscan-bench-%d" % time.monotonic_ns())
    try:
        # The key waits in the console's input until the key wait reads it.
        run.keys("key", "a")
        ended = run.wait_for_file("status", 600)
        status = run.status()
        if status != 0:
            sys.exit("%s ended with status %d" % (program, status))
        shown = Screen(run.read("final.txt")).rows
        return ended - run.started, sum(row.startswith("1.234.567") for row in shown)
    finally:
        run.close()


def linux_figure(program):
    """bench/console.py's summary for the same lines, and its median time."""
    result = subprocess.run([sys.executable, os.path.join(REPO, "bench", "console.py"), program],
                            env=dict(os.environ, COUNT=str(COUNT), RUNS=str(max(RUNS, 3))),
                            stdout=subprocess.PIPE, text=True, check=True)
    summary = [line for line in result.stdout.splitlines() if "median" in line]
    match = re.search(r"median verscan ([0-9.]+) s", result.stdout)
    return summary, float(match.group(1)) if match else None


def main():
    win32 = harness.program_for_a_script(sys.argv, 1, "VERSCAN_WIN32",
                                         "build-win32/verscan.exe")
    linux = harness.program_for_a_script(sys.argv, 2, "VERSCAN_LINUX", "build/verscan")

    work = tempfile.mkdtemp(prefix="verscan-console-wine-bench-")
    windows = ConsoleWindows(work, harness.wine_prefix("bench"))
    try:
        cases = [("%d version lines" % COUNT, VERSION * COUNT),
                 ("the scan alone (as many bytes, no version)", NO_VERSION * COUNT),
                 ("start-up and exit alone (empty file)", b"")]
        medians = {}
        print("Windows build in a Wine console window (wineconsole on Xvfb): %s" % win32)
        for name, data in cases:
            folder = os.path.join(work, "case%d" % len(medians))
            os.mkdir(folder)
            with open(os.path.join(folder, harness.DATA_NAME), "wb") as f:
                f.write(data)
            times = []
            for _ in range(RUNS):
                seconds, shown = timed_run(windows, win32, folder)
                if data.startswith(VERSION) and shown == 0:
                    sys.exit("no version line on the screen after the run")
                times.append(seconds)
            medians[name] = statistics.median(times)
            print("  %s: median %.3f s (%s)" % (name, medians[name],
                                                " ".join("%.3f" % t for t in times)))
        lines, alone = medians[cases[0][0]], medians[cases[1][0]]
        print("  the console output alone: %.3f s, %.2f ms a line" %
              (lines - alone, (lines - alone) / COUNT * 1e3))
    finally:
        windows.close()
        shutil.rmtree(work, ignore_errors=True)

    print()
    print("Linux build on a pseudo-terminal (bench/console.py): %s" % linux)
    summary, seconds = linux_figure(linux)
    for line in summary:
        print("  " + line)
    print()
    linux_time = "%.3f s" % seconds if seconds is not None else "(see above)"
    print("%d version lines: Windows build in a Wine console window %.3f s, "
          "Linux build on a pty %s" % (COUNT, lines, linux_time))


if __name__ == "__main__":
    main()
