"""The idle key wait of the Linux build in a real terminal (tmux): between
two looks at the input it sleeps until the next tick of a 15.625 ms timer,
or until a key comes.  So it wakes about 64 times a second instead of about
a thousand, takes next to no processor time (a wait that yields instead of
sleeping wakes seldom where the processors are idle, but runs all the
time), and a key still ends it at once.  bench/idle.py measures it."""
import time
import unittest

from terminal import PaneTestCase, context_switches, cpu_seconds

MEASURED_SECONDS = 2
WAKEUP_LIMIT = 300  # a second, generously: a 1 ms sleep gives about 900
# Of the time measured, generously: a loop that yields gets a third of a
# processor even with two busy loops on each.
PROCESSOR_SHARE_LIMIT = 0.1


class IdleKeyWait(PaneTestCase):
    def test_the_wait_sleeps_between_ticks_and_a_key_ends_it(self):
        pane, pid = self.open_at_the_prompt()
        before = context_switches(pid)
        used = cpu_seconds(pid)
        started = time.monotonic()
        time.sleep(MEASURED_SECONDS)
        elapsed = time.monotonic() - started
        rate = (context_switches(pid) - before) / elapsed
        share = (cpu_seconds(pid) - used) / elapsed
        self.assertLess(rate, WAKEUP_LIMIT, "wake-ups a second")
        self.assertLess(share, PROCESSOR_SHARE_LIMIT, "share of a processor")
        self.assert_ends_on_a_key(pane, timeout=10)


if __name__ == "__main__":
    unittest.main()
