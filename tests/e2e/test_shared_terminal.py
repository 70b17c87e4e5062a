"""The Linux build sharing its terminal with another program (tmux): with
standard output elsewhere (a pager, a file) the terminal's modes are taken
only when the key wait begins, and put back only if they are still the ones
the program set."""
import os
import shutil
import signal
import unittest

import harness
from harness import wait_until
from terminal import (MIDDLE, PROMPT, PaneTestCase, catches, holding, process_state, program_pid,
                      sparse_tail)

BOUND = 10  # seconds, generously


class SharedTerminal(PaneTestCase):
    def test_a_pager_and_the_program_leave_the_shell_its_modes(self):
        if shutil.which("less") is None:
            harness.missing("less is not installed")
        # The scan waits until the pager has set its modes, so that the
        # program takes its own after the pager.
        pane = self.open_pane(sparse_tail(harness.TYPICAL, 2 * MIDDLE),
                              "%s | less" % holding(MIDDLE),
                              env={"LESSHISTFILE": "-", "LESS": ""})
        ours = program_pid(pane.folder)
        pager = program_pid(pane.folder, exe=shutil.which("less"))
        pane.wait_until_held()
        pane.wait_for_modes_taken()
        pane.release()
        pane.wait_for(PROMPT)
        # Both read the terminal: either may get a key.  Quit the pager with
        # q; the program ends on any key (Enter once the pager has put the
        # shell's modes back).
        for _ in range(10):
            running = [pid for pid in (ours, pager) if process_state(pid) not in (None, "Z")]
            if not running:
                break
            pane.send("q" if pager in running else "Enter")
            try:
                wait_until(lambda: any(process_state(pid) in (None, "Z") for pid in running),
                           "", 2)
            except AssertionError:
                pass
        self.assertEqual(pane.status(BOUND), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")

    def test_ctrl_c_during_a_scan_to_a_file_is_the_key(self):
        pane = self.open_pane(sparse_tail(harness.TYPICAL, 2 * MIDDLE),
                              "%s > out" % holding(MIDDLE))
        ours = program_pid(pane.folder)
        pane.wait_until_held()
        wait_until(lambda: catches(ours, signal.SIGINT), "the program's SIGINT handler")
        # Standard output is a file: the terminal keeps the shell's modes
        # during the scan, so Ctrl+C raises SIGINT, which becomes the key.
        self.assertEqual(pane.modes(), pane.read("stty.before"))
        pane.send("C-c")
        # The terminal echoes ^C as it raises the signal.
        pane.wait_for("^C")
        pane.release()
        self.assertEqual(pane.status(BOUND), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")
        with open(os.path.join(pane.folder, "out"), "rb") as f:
            self.assertEqual(f.read(), harness.TYPICAL_OUTPUT)


if __name__ == "__main__":
    unittest.main()
