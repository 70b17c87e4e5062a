"""The idle key wait of the Linux build in a real terminal (tmux): between
two looks at the input it sleeps until the next tick of a 15.625 ms timer,
or until a key comes.  So it wakes about 64 times a second instead of about
a thousand, and a key still ends it at once.  bench/idle.py measures it."""
import time
import unittest

import harness
from terminal_session import Pane, context_switches, have_tmux, program, program_pid

TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"
MEASURED_SECONDS = 2
WAKEUP_LIMIT = 300  # a second, generously: a 1 ms sleep gives about 900


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class IdleKeyWait(unittest.TestCase):
    def test_the_wait_sleeps_between_ticks_and_a_key_ends_it(self):
        with harness.Folder(TYPICAL) as folder:
            pane = Pane.script(folder.path, "'%s'" % program())
            self.addCleanup(pane.close)
            pane.wait_for("Press any key to continue")
            pid = program_pid(folder.path)
            before = context_switches(pid)
            started = time.monotonic()
            time.sleep(MEASURED_SECONDS)
            rate = (context_switches(pid) - before) / (time.monotonic() - started)
            self.assertLess(rate, WAKEUP_LIMIT, "wake-ups a second")
            pane.send("k")
            self.assertEqual(pane.status(10), 0)
            self.assertTrue(pane.modes_kept())


if __name__ == "__main__":
    unittest.main()
