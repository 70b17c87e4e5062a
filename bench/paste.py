#!/usr/bin/env python3
"""Measures the Linux build's peak memory under a big paste at its key wait.

    bench/paste.py [verscan]

Runs verscan on the typical data file in a tmux pane of its own (the test
suite's tests/e2e/terminal.py), under /usr/bin/time, waits for the prompt,
then pastes MEGABYTES megabytes (default 20) of text into the pane with
tmux's paste-buffer.  Prints the seconds from the paste to the program's
end, its exit status and its peak resident memory (GNU time's %M, the
largest resident set in KiB).
"""
import os
import shlex
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir,
                                "tests", "e2e"))
import harness
from terminal import PROMPT, Pane

MEGABYTES = int(os.environ.get("MEGABYTES", "20"))


def main():
    program = harness.program_for_a_script(sys.argv, 1, "VERSCAN_LINUX", "build/verscan")
    with harness.Folder(harness.TYPICAL) as folder:
        paste = os.path.join(folder.path, "paste")
        with open(paste, "wb") as f:
            f.write(b"pasted text " * (MEGABYTES * 1000000 // 12))
        pane = Pane.script(folder.path, "/usr/bin/time -f %%M -o rss %s" % shlex.quote(program))
        try:
            pane.wait_for(PROMPT)
            pane.tmux("load-buffer", paste)
            started = time.monotonic()
            pane.tmux("paste-buffer")
            status = pane.status(120)
            elapsed = time.monotonic() - started
            kib = int(pane.read("rss").split()[-1])
        finally:
            pane.close()
    print("paste of %d MB at the key wait: ended %.2f s after it with status %d, "
          "peak memory %.1f MiB" % (MEGABYTES, elapsed, status, kib / 1024))


if __name__ == "__main__":
    main()
