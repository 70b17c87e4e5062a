"""The idle key wait of the Linux build in a real terminal (tmux): between
two looks at the input it sleeps until the next tick of a 15.625 ms timer,
or until a key comes.  So it wakes about 64 times a second instead of about
a thousand, and a key still ends it at once.  bench/idle.py measures it."""
import time
import unittest

from terminal import PaneTestCase, context_switches

MEASURED_SECONDS = 2
WAKEUP_LIMIT = 300  # a second, generously: a 1 ms sleep gives about 900


class IdleKeyWait(PaneTestCase):
    def test_the_wait_sleeps_between_ticks_and_a_key_ends_it(self):
        pane, pid = self.open_at_the_prompt()
        before = context_switches(pid)
        started = time.monotonic()
        time.sleep(MEASURED_SECONDS)
        rate = (context_switches(pid) - before) / (time.monotonic() - started)
        self.assertLess(rate, WAKEUP_LIMIT, "wake-ups a second")
        self.assert_ends_on_a_key(pane, timeout=10)


if __name__ == "__main__":
    unittest.main()
