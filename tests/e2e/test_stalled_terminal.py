"""Terminals that do not do their part, on a pseudo-terminal of the test's
own: one that never answers the cursor position query."""
import os
import threading
import unittest

import harness
from terminal import POLL, Pty, program, syscall_arguments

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
            process = terminal.start([program()], folder.path, env)
            long_waits = []
            done = threading.Event()

            def look():
                while not done.wait(0.01):
                    call = syscall_arguments(process.pid, process.pid)
                    if (terminal.prompted and call and call[0] == POLL
                            and call[3] >= LONG_WAIT_MS):
                        long_waits.append(call[3])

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


if __name__ == "__main__":
    unittest.main()
