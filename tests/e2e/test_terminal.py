"""The Linux build in a real terminal: tmux, 80x24."""
import os
import signal
import time
import unittest

from harness import wait_until
from terminal import (CURSOR_ON_THE_LAST_ROW, HEIGHT, MIDDLE, PROMPT, READ, PaneTestCase,
                      holding, numbered_versions, program_pid, sparse_tail, spread_out,
                      syscall_arguments)

# A scan that finds no version number.
SILENT_SCAN = sparse_tail(b"", 2 * MIDDLE)

_, SPREAD_LINES = numbered_versions(400)

CTRL_BACKSLASH_CASES = [
    # name, data file, where its scan is held, a line shown then
    ("during a silent scan", SILENT_SCAN, 0, None),
    ("while lines are written", spread_out(SPREAD_LINES, 2 * MIDDLE), MIDDLE,
     SPREAD_LINES[len(SPREAD_LINES) // 2 - 1].decode()),
]


def waits_on_a_pipe(pid):
    """Whether the main thread waits in a read of a pipe: for the control
    thread's answer to the event that interrupted it."""
    call = syscall_arguments(pid, pid)
    if not call or call[0] != READ:
        return False
    try:
        return os.readlink("/proc/%d/fd/%d" % (pid, call[1])).startswith("pipe:")
    except OSError:
        return False


class TerminalRun(PaneTestCase):
    def start_held_scan(self, data=SILENT_SCAN, offset=0):
        """Starts the program on data with its scan held at offset; answers
        once the scan waits there and the program has taken the terminal."""
        pane = self.open_pane(data, holding(offset))
        program_pid(pane.folder)
        pane.wait_until_held()
        pane.wait_for_modes_taken()
        return pane

    def test_typical_run_shows_lines_prompt_and_ends_on_a_key(self):
        pane = self.open_pane()
        pane.wait_for(PROMPT)
        self.assertEqual(pane.screen()[:4], ["2.936", "1.234.567", PROMPT, ""])
        self.assertEqual(pane.cursor(), (0, 3))
        time.sleep(0.3)
        self.assertTrue(pane.running(), "the program ended without a key")
        self.assert_ends_on_a_key(pane, "a")

    def test_cursor_on_the_last_row_scrolls_the_window(self):
        pane = self.open_pane(before=CURSOR_ON_THE_LAST_ROW)
        pane.wait_for(PROMPT)
        # Each line end on the last row scrolls the window up by one.
        self.assertEqual(pane.screen()[HEIGHT - 5:], ["", "2.936", "1.234.567", PROMPT, ""])
        self.assertEqual(pane.cursor(), (0, HEIGHT - 1))
        self.assert_ends_on_a_key(pane, "Enter")

    def test_ctrl_c_is_a_key_during_the_wait(self):
        pane = self.open_pane()
        pane.wait_for(PROMPT)
        self.assert_ends_on_a_key(pane, "C-c")

    def test_key_typed_during_the_scan_ends_the_wait_at_once(self):
        pane = self.start_held_scan()
        # Typed while the scan waits; the key wait that follows takes it.
        pane.send("x")
        pane.release()
        self.assertEqual(pane.status(), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")
        screen = pane.screen()
        self.assertIn(PROMPT, screen)
        self.assertNotIn("x", "".join(screen), "the key was echoed")

    def test_ctrl_backslash_ends_the_process_at_once(self):
        for name, data, offset, line in CTRL_BACKSLASH_CASES:
            with self.subTest(name):
                pane = self.start_held_scan(data, offset)
                if line is not None:
                    pane.wait_for(line)
                pane.send("C-\\")
                # Killed by SIGQUIT, as the shell reports it.
                self.assertEqual(pane.status(timeout=10), 128 + signal.SIGQUIT)
                self.assertNotIn(PROMPT, pane.screen())
                self.assertTrue(pane.modes_kept())

    def test_the_thread_ctrl_backslash_interrupts_does_no_more_work(self):
        # The control thread gets the event only once the test lets it: the
        # main thread, interrupted in its held scan, waits for it meanwhile
        # and writes nothing more; then the event ends the process.
        pane = self.open_pane(spread_out(SPREAD_LINES, 2 * MIDDLE),
                              holding(MIDDLE, control_thread=True))
        pid = program_pid(pane.folder)
        pane.wait_until_held()
        pane.wait_for_modes_taken()
        pane.wait_for(SPREAD_LINES[len(SPREAD_LINES) // 2 - 1].decode())
        pane.send("C-\\")
        # Gone back to its scan instead, it would find its read held again,
        # or, once let go, write the rest.
        wait_until(lambda: waits_on_a_pipe(pid) or PROMPT in pane.screen(),
                   "the main thread waiting for the control thread's answer", 30)
        pane.release()
        self.assertEqual(pane.status(timeout=10), 128 + signal.SIGQUIT)
        screen = "\n".join(pane.screen())
        self.assertNotIn(PROMPT, screen)
        # The lines of the first block past the held read.
        self.assertNotIn(SPREAD_LINES[len(SPREAD_LINES) // 2 + 1].decode(), screen)
        self.assertTrue(pane.modes_kept())


if __name__ == "__main__":
    unittest.main()
