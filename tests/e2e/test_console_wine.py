"""The Windows build in a real console window (console_window.py): Wine's
wineconsole on an Xvfb display of our own, keys from xdotool.

Skipped only when VERSCAN_WIN32 is empty (under CI that fails); Xvfb,
xdotool, Wine and the MinGW compiler must be there otherwise."""
import os
import shutil
import tempfile
import time
import unittest

import harness
from console_window import ConsoleWindows, Run, Screen

LINES = ["2.936", "1.234.567", "Press any key to continue"]


class ConsoleWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = os.environ.get("VERSCAN_WIN32", "")
        if not cls.program:
            harness.missing("VERSCAN_WIN32 is empty: no Windows build to test")
        cls.temp = tempfile.mkdtemp(prefix="verscan-conwin-")
        cls.windows = ConsoleWindows(cls.temp, harness.wine_prefix())

    @classmethod
    def tearDownClass(cls):
        cls.windows.close()
        shutil.rmtree(cls.temp, ignore_errors=True)

    # ---- One run in a console window --------------------------------------

    def launch(self, data, prepare="none"):
        """Starts a run on data; answers the screen the program found."""
        folder = harness.Folder(data)
        self.addCleanup(folder.__exit__)
        self.console = Run(self.windows, self.program, folder.path,
                           "verscan-test-%s" % os.path.basename(folder.path), prepare)
        self.addCleanup(self.console.close)
        return Screen(self.console.read("before.txt"))

    def wait_for_prompt(self):
        """Waits until the screen shows the prompt; answers that screen."""
        def prompt_shown():
            screen = self.console.screen()
            return screen if any(LINES[-1] in row for row in screen.rows) else None
        try:
            return harness.wait_until(prompt_shown, "the prompt", 60, interval=0.1)
        except AssertionError as error:
            self.fail("%s:\n%s" % (error, self.console.screen()))

    def still_waiting(self, seconds=1.5):
        time.sleep(seconds)
        return self.console.running()

    # ---- The tests ---------------------------------------------------------

    def test_typical_run_screen_shift_alone_then_a_key(self):
        before = self.launch(harness.TYPICAL)
        screen = self.wait_for_prompt()
        textattr = before.attributes & 0xFF
        top = before.top
        self.assertEqual([screen.text(top + i) for i in range(4)], LINES + [""], str(screen))
        for y in range(len(screen.rows)):
            if not top <= y < top + 3:
                self.assertEqual(screen.text(y), "", "row %d" % y)
            self.assertEqual(len(screen.rows[y]), before.buffer[0])
        for i, line in enumerate(LINES):
            row = screen.attrs[top + i]
            self.assertEqual(row[:len(line)], [textattr] * len(line), "row %d" % i)
            self.assertEqual(row[len(line):], before.attrs[top + i][len(line):])
        self.assertEqual(screen.cursor, [before.left, top + 3])
        self.assertEqual(screen.window, before.window, "the console window did not move")
        self.assertEqual(screen.outputcp, before.outputcp)
        self.assertEqual(screen.attributes, before.attributes)
        self.assertEqual(screen.inputmode, before.inputmode & ~0x0001, "processed input off")

        self.console.keys("keydown", "shift")
        self.console.keys("keyup", "shift")
        self.assertTrue(self.still_waiting(), "Shift alone ended the wait")
        self.console.keys("keydown", "Shift_R")
        time.sleep(0.3)
        self.console.keys("keyup", "Shift_R")
        self.assertTrue(self.still_waiting(), "Shift alone ended the wait")

        self.console.keys("key", "a")
        self.assertEqual(self.console.status(), 0)
        final = Screen(self.console.read("final.txt"))
        self.assertEqual([final.text(top + i) for i in range(4)], LINES + [""])
        self.assertEqual(final.cursor, [before.left, top + 3])
        self.assertEqual(final.outputcp, before.outputcp, "output code page put back")
        self.assertEqual(final.inputmode & 0x0001, 0, "processed input stays off")

    def test_cursor_on_the_last_row_and_colours_found_at_set_up(self):
        before = self.launch(harness.TYPICAL, "bottom,colour")
        self.assertEqual(before.cursor, [before.left, before.bottom])
        self.assertEqual(before.attributes & 0xFF, 0x1E)
        screen = self.wait_for_prompt()
        bottom, width = before.bottom, before.right - before.left + 1
        # Each line end on the last row scrolls the window region up by one.
        self.assertEqual([screen.text(y) for y in range(bottom - 4, bottom + 1)],
                         [""] + LINES + [""], str(screen))
        self.assertEqual(screen.cursor, [before.left, bottom])
        self.assertEqual(screen.window, before.window)
        old = before.attrs[bottom][0]  # the cells' own attribute before the run
        self.assertNotEqual(old, 0x1E)
        first = screen.attrs[bottom - 3]
        self.assertEqual(first[:5], [0x1E] * 5)
        self.assertEqual(first[5:], [old] * (width - 5))
        for y in range(bottom - 2, bottom + 1):  # brought in by the scrolls
            self.assertEqual(screen.attrs[y], [0x1E] * width, "row %d" % y)
        for y in list(range(0, bottom - 3)) + list(range(bottom + 1, len(screen.rows))):
            self.assertEqual(screen.text(y), "", "row %d" % y)
            self.assertEqual(screen.attrs[y], before.attrs[y], "row %d" % y)
        self.console.keys("key", "Return")
        self.assertEqual(self.console.status(), 0)
        final = Screen(self.console.read("final.txt"))
        self.assertEqual(final.cursor, [before.left, bottom])

    def test_ctrl_c_is_a_key(self):
        self.launch(harness.TYPICAL)
        self.wait_for_prompt()
        self.console.keys("key", "ctrl+c")
        self.assertEqual(self.console.status(), 0)


if __name__ == "__main__":
    unittest.main()
