#!/usr/bin/env python3
"""Times the Linux build's console output on a terminal.

    bench/console.py [verscan]

Runs verscan on a data file holding 100 000 version numbers with its
standard input and output on a pseudo-terminal that this script reads (and
whose cursor position report it answers, as a terminal would), then times
`cat` of the same lines to the same pseudo-terminal, and prints both times
and their ratio.  Several runs each; RUNS sets how many (default 5).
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
PROMPT = b"Press any key to continue"
# The prompt's last word: the renderer may skip the blanks between words.
PROMPT_END = b"continue"


def drain(master, process, answer_keys):
    """Reads everything the terminal gets until the process ends.

    answer_keys: answer cursor position reports, and press a key once the
    prompt has appeared."""
    seen = b""
    pressed = False
    while True:
        ready, _, _ = select.select([master], [], [], 0.05)
        if ready:
            try:
                chunk = os.read(master, 1 << 16)
            except OSError:
                # A session leader's end hangs the terminal up: reads fail.
                if process.poll() is not None:
                    return
                continue
            if answer_keys:
                if b"\x1b[6n" in chunk:
                    os.write(master, b"\x1b[1;1R")
                seen = (seen + chunk)[-64:]
                if not pressed and PROMPT_END in seen:
                    os.write(master, b"x")
                    pressed = True
        elif process.poll() is not None:
            return


def timed(command, cwd, answer_keys):
    master, slave = pty.openpty()
    os.set_blocking(master, False)
    # A terminal of the usual size: the console layer draws into its window.
    subprocess.run(["stty", "rows", "24", "cols", "80"], stdin=slave, check=True)
    started = time.perf_counter()
    process = subprocess.Popen(command, cwd=cwd, stdin=slave, stdout=slave,
                               stderr=subprocess.DEVNULL, start_new_session=True)
    drain(master, process, answer_keys)
    elapsed = time.perf_counter() - started
    os.close(slave)
    os.close(master)
    if process.returncode != 0:
        sys.exit("%s ended with status %d" % (command[0], process.returncode))
    return elapsed


def main():
    program = sys.argv[1] if len(sys.argv) > 1 else os.environ.get(
        "VERSCAN_LINUX", os.path.join(REPO, "build", "verscan"))
    program = os.path.abspath(program)
    if not os.access(program, os.X_OK):
        sys.exit("no verscan at %s (build it, or name it as the argument)" % program)
    runs = int(os.environ.get("RUNS", "5"))
    work = tempfile.mkdtemp(prefix="verscan-console-bench-")
    try:
        version = b"1.234.567"
        with open(os.path.join(work, "agidata.ovl"), "wb") as f:
            f.write((version + b" ") * COUNT)
        lines = os.path.join(work, "lines.txt")
        with open(lines, "wb") as f:
            f.write((version + b"\r\n") * COUNT + PROMPT + b"\r\n")

        scan, plain = [], []
        for run in range(runs):
            scan.append(timed([program], work, answer_keys=True))
            plain.append(timed(["cat", lines], work, answer_keys=False))
            print("run %d: verscan %.3f s  cat %.3f s  ratio %.1f"
                  % (run + 1, scan[-1], plain[-1], scan[-1] / plain[-1]))
        ratio = statistics.median(s / p for s, p in zip(scan, plain))
        print("%d version lines to a pty: median verscan %.3f s, cat %.3f s, ratio %.1f"
              % (COUNT, statistics.median(scan), statistics.median(plain), ratio))
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
