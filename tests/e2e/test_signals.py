"""Signals sent to the Linux build in a real terminal (tmux): every signal
whose default action ends a process ends it, with that signal, and the
terminal's modes put back, the cursor shown; also while a write to a
terminal that has stopped reading blocks."""
import os
import shlex
import signal
import time
import unittest

import harness
from harness import wait_until
from terminal import (WRITE, PaneTestCase, fed_block_by_block, holding, in_syscall,
                      numbered_versions, process_state, program, program_line, program_pid)

# Signals whose default action ends the process, sent with kill during the
# key wait.  The fault signals among them come from another process here,
# so they are no processor fault.
ENDING = ["TERM", "HUP", "INT", "QUIT", "USR1", "USR2", "ALRM", "VTALRM", "PROF", "XCPU",
          "XFSZ", "ABRT", "SYS", "PWR", "PIPE", "STKFLT", "IO", "SEGV", "BUS", "ILL", "FPE",
          "TRAP"]
REALTIME = [signal.SIGRTMIN, signal.SIGRTMIN + 1, signal.SIGRTMAX]

# What an emulated program (qemu-user) cannot get as the machine sends it:
# qemu-user keeps the first real-time signals for itself and maps the
# program's to other host numbers, and a SIGQUIT that comes while the
# program's write blocks ends it only once the write returns.
NOT_UNDER_EMULATOR = {
    "RT%d" % signal.SIGRTMIN: "qemu-user maps the real-time signals to other host numbers",
    "RT%d" % (signal.SIGRTMIN + 1): "qemu-user maps the real-time signals to other host numbers",
    "QUIT while a write blocks": "qemu-user takes SIGQUIT's core-dumping default action itself, "
                                 "after the blocked write",
}


def skip_under_emulator(test, case):
    """Skips a case that qemu-user cannot show, with the reason."""
    if harness.emulator() and case in NOT_UNDER_EMULATOR:
        test.skipTest("%s: %s" % (case, NOT_UNDER_EMULATOR[case]))


# The control events, sent while the program's write to a terminal that
# reads nothing blocks.
CONTROL = ["TERM", "HUP", "INT", "QUIT"]

ENDING_BOUND = 10  # seconds: "at once", generously


class EndingSignals(PaneTestCase):
    def test_each_ending_signal_ends_the_process_with_it(self):
        numbers = [(name, getattr(signal, "SIG" + name).value) for name in ENDING]
        numbers += [("RT%d" % n, int(n)) for n in REALTIME]
        for name, number in numbers:
            with self.subTest(signal=name):
                skip_under_emulator(self, name)
                pane, pid = self.open_at_the_prompt()
                os.kill(pid, number)
                self.assertEqual(pane.status(ENDING_BOUND), 128 + number)
                self.assertTrue(pane.modes_kept(), "the modes were not put back")
                self.assertTrue(pane.cursor_shown())
                pane.close()

    def test_control_events_end_the_process_while_a_write_blocks(self):
        # Frames merge what scrolls between them, so the terminal's buffer
        # fills only after many frames of distinct lines: the scan is fed a
        # block at a time until it has.
        data, _ = fed_block_by_block(16384)
        for name in CONTROL:
            number = getattr(signal, "SIG" + name).value
            with self.subTest(signal=name):
                skip_under_emulator(self, name + " while a write blocks")
                pane = self.open_pane(data, holding(0))
                pid = program_pid(pane.folder)
                pane.wait_until_held()
                server = pane.server_pid()
                os.kill(server, signal.SIGSTOP)
                try:
                    # The terminal reads nothing: its buffer fills, and the
                    # program's write blocks.
                    pane.feed_until(lambda: in_syscall(pid, WRITE), "the program blocked in a write")
                    time.sleep(0.2)
                    self.assertTrue(in_syscall(pid, WRITE))
                    os.kill(pid, number)
                    # The shell that waits for it cannot report on the
                    # stopped terminal: watch the process itself.
                    wait_until(lambda: process_state(pid) in (None, "Z"),
                               "the program ended", ENDING_BOUND)
                    modes = pane.modes()
                finally:
                    os.kill(server, signal.SIGCONT)
                self.assertEqual(pane.status(), 128 + number)
                self.assertEqual(modes, pane.read("stty.before"), "the modes were not put back")
                pane.close()

    def test_file_size_limit_ends_the_process_and_leaves_the_modes(self):
        # Standard output is a file that may not grow past 1 KiB: SIGXFSZ
        # ends the program.  The terminal's modes were never taken.
        data, _ = numbered_versions(1000)
        pane = self.open_pane(data, "(ulimit -f 1; %s > out)" % program_line())
        self.assertEqual(pane.status(), 128 + signal.SIGXFSZ)
        self.assertTrue(pane.modes_kept())
        self.assertEqual(os.path.getsize(os.path.join(pane.folder, "out")), 1024)


class IgnoredSignals(PaneTestCase):
    def test_a_signal_ignored_at_start_stays_ignored(self):
        # As nohup starts a program: SIGHUP ignored.
        pane, pid = self.open_at_the_prompt("trap '' HUP; %s" % program_line())
        os.kill(pid, signal.SIGHUP)
        time.sleep(0.3)
        self.assertIsNotNone(process_state(pid), "SIGHUP ended the program")
        self.assert_ends_on_a_key(pane)


if __name__ == "__main__":
    unittest.main()
