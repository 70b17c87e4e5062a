"""Terminals that do not do their part, on a pseudo-terminal of the test's
own: one that never answers the cursor position query, one that stops
reading."""
import os
import signal
import subprocess
import threading
import unittest

import harness
from harness import wait_until
from terminal import (WRITE, Pty, poll_timeout_ms, program_words, syscall_arguments,
                      syscalls)

# A wait for input longer than this is the wait for the cursor position
# report: the key wait's own waits are a tick of Sleep or an Esc's time.
LONG_WAIT_MS = 500


class TerminalThatNeverAnswers(unittest.TestCase):
    def test_the_end_does_not_wait_again_for_the_report(self):
        # The report is waited for once, at set-up; after the key the
        # program ends without a second wait.  Seen as the main thread's
        # poll with its long timeout: the fault's wait lasts a second, far
        # longer than the looks the test takes.
        with harness.Folder(harness.TYPICAL) as folder, Pty() as terminal:
            env = dict(os.environ, TERM="xterm-256color")
            before = terminal.modes()
            process = terminal.start(program_words(), folder.path, env)
            long_waits = []
            done = threading.Event()

            def look():
                while not done.wait(0.01):
                    call = syscall_arguments(process.pid, process.pid)
                    timeout = call and poll_timeout_ms(process.pid, call)
                    # The same call still waits: the timeout read is its own.
                    still = syscall_arguments(process.pid, process.pid) == call
                    if terminal.prompted and still and timeout and timeout >= LONG_WAIT_MS:
                        long_waits.append(timeout)

            looker = threading.Thread(target=look)
            looker.start()
            try:
                for _ in terminal.output(process, key=b"x", timeout=60, answers=False):
                    pass
            finally:
                done.set()
                looker.join()
            self.assertEqual(process.wait(), 0)
            self.assertEqual(long_waits, [], "the end waited for the report again")
            self.assertEqual(terminal.modes(), before)


# A screen whose full redraw is far more than a terminal's buffer holds.
HUGE = 400

# Each case: what draws the whole screen anew, and the key typed then.
STOPPED_READING_CASES = [
    ("a resize, then a key", "resize", b"x"),
    ("a resize, then Ctrl+C as a key", "resize", b"\x03"),
    ("a continue, then a key", "continue", b"x"),
]


def frame_write_blocks(pid):
    """Whether a thread besides the main one is blocked in a write: the
    frame thread, on a terminal that takes no more."""
    return any(call == WRITE for thread, call in syscalls(pid).items() if thread != pid)


class TerminalThatStopsReading(unittest.TestCase):
    def test_a_key_ends_the_run_while_a_frame_waits_for_the_terminal(self):
        # Nobody reads the terminal once the prompt has come; a full redraw
        # then fills it, and its write waits.  The key is read all the same,
        # and the run ends without its last frame.
        for name, redraw, key in STOPPED_READING_CASES:
            with self.subTest(name), harness.Folder(harness.TYPICAL) as folder, \
                    Pty(HUGE, HUGE) as terminal:
                env = dict(os.environ, TERM="xterm-256color")
                before = terminal.modes()
                process = terminal.start(program_words(), folder.path, env, controlling=True)
                try:
                    for _ in terminal.output(process, timeout=60):
                        if terminal.prompted:
                            break  # from now on the terminal reads nothing
                    if redraw == "resize":
                        # The terminal sends SIGWINCH to its foreground.
                        subprocess.run(["stty", "rows", str(HUGE - 1)], stdin=terminal.slave,
                                       check=True)
                    else:
                        process.send_signal(signal.SIGCONT)
                    wait_until(lambda: frame_write_blocks(process.pid),
                               "the frame's write waited for the terminal", 30)
                    terminal.press(key)
                    status = process.wait(timeout=30)
                except subprocess.TimeoutExpired:
                    status = "still running"
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                self.assertEqual(status, 0)
                self.assertEqual(terminal.modes(), before)


if __name__ == "__main__":
    unittest.main()
