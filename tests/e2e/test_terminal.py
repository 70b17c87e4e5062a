"""The Linux build in a real terminal: tmux, 80x24."""
import shutil
import time
import unittest

import harness
from tmux_terminal import HEIGHT, Terminal

TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalRun(unittest.TestCase):
    def start(self, data, start="top"):
        self.folder = harness.Folder(data)
        self.addCleanup(self.folder.__exit__)
        self.terminal = Terminal(self.folder.path, start)
        self.addCleanup(self.terminal.close)
        return self.terminal

    def start_long_scan(self):
        """Starts the program on a sparse file that takes it seconds to scan."""
        self.folder = harness.Folder()
        self.addCleanup(self.folder.__exit__)
        with open(self.folder.data_path(), "wb") as f:
            f.truncate(256 << 20)
        self.terminal = Terminal(self.folder.path)
        self.addCleanup(self.terminal.close)
        time.sleep(0.5)
        self.assertTrue(self.terminal.running(), "the scan ended too soon to type into it")
        return self.terminal

    def test_typical_run_shows_lines_prompt_and_ends_on_a_key(self):
        t = self.start(TYPICAL)
        t.wait_for("Press any key to continue")
        self.assertEqual(t.screen()[:4], ["2.936", "1.234.567", "Press any key to continue", ""])
        self.assertEqual(t.cursor(), (0, 3))
        time.sleep(0.3)
        self.assertTrue(t.running(), "the program ended without a key")
        t.send("a")
        self.assertEqual(t.status(), 0)
        self.assertTrue(t.modes_kept())

    def test_cursor_on_the_last_row_scrolls_the_window(self):
        t = self.start(TYPICAL, start="bottom")
        t.wait_for("Press any key to continue")
        # Each line end on the last row scrolls the window up by one.
        self.assertEqual(t.screen()[HEIGHT - 5:],
                         ["", "2.936", "1.234.567", "Press any key to continue", ""])
        self.assertEqual(t.cursor(), (0, HEIGHT - 1))
        t.send("Enter")
        self.assertEqual(t.status(), 0)
        self.assertTrue(t.modes_kept())

    def test_ctrl_c_is_a_key_during_the_wait(self):
        t = self.start(TYPICAL)
        t.wait_for("Press any key to continue")
        t.send("C-c")
        self.assertEqual(t.status(), 0)
        self.assertTrue(t.modes_kept())

    def test_key_typed_during_the_scan_ends_the_wait_at_once(self):
        t = self.start_long_scan()
        t.send("x")
        self.assertEqual(t.status(timeout=120), 0)
        screen = t.screen()
        self.assertIn("Press any key to continue", screen)
        self.assertNotIn("x", "".join(screen), "the key was echoed")
        self.assertTrue(t.modes_kept())

    def test_ctrl_backslash_ends_the_process_at_once(self):
        t = self.start_long_scan()
        t.send("C-\\")
        t.status(timeout=5)
        self.assertNotIn("Press any key to continue", t.screen())
        self.assertTrue(t.modes_kept())


if __name__ == "__main__":
    unittest.main()
