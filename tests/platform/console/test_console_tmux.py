"""The console layer in a real terminal emulator: console_probe (named by
CONSOLE_PROBE) in a tmux pane of 80x24, read back with capture-pane."""
import os
import shlex
import signal
import unittest

import harness
import terminal
from harness import wait_until

REPLACEMENT = "\ufffd"


class ConsoleInTmux(terminal.PaneTestCase):

    def start(self, scene, before="clear", ready="ready"):
        """A pane running the probe's scene after the shell commands in
        before, once the probe has made the file ready in its folder."""
        folder = self.new_folder()
        probe = " ".join(map(shlex.quote, harness.emulator() + [harness.built("CONSOLE_PROBE")]))
        pane = terminal.Pane.script(folder.path, "%s . %s" % (probe, scene), before)
        self.addCleanup(pane.close)
        wait_until(lambda: os.path.exists(os.path.join(folder.path, ready)),
                   "the probe made %s" % ready)
        return pane

    def expect_row(self, pane, y, text):
        """Row y reads text, once the frame that draws it has come."""
        pane.wait_for_screen(lambda screen: screen[y] == text, "row %d reads %r" % (y, text))

    def expect_end(self, pane, status, key_report):
        """The probe ends with status, having reported the key key_report
        (none when None), and the terminal has its modes back."""
        self.assertEqual(pane.status(), status)
        if key_report is None:
            self.assertFalse(os.path.exists(os.path.join(pane.folder, "key")))
        else:
            self.assertEqual(pane.read("key"), key_report)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")

    def test_cells_scrolls_and_glyphs_as_drawn(self):
        pane = self.start("screen")
        self.assertEqual(pane.read("info"), "size 80x24 window 0,0-79,23 attr 07\n")
        drawn = {
            0: "------",
            1: "row 03",
            10: "row 12" + " " * 34 + "row 02",
            21: "row 23" + " " * 73 + "Z",
            22: "Y",
            23: "cp437 ☺☻♥•◙←⌂░╔█",
        }
        pane.wait_for_screen(
            lambda screen: all(screen[y] == text for y, text in drawn.items())
            and pane.cursor() == (2, 22), "the scene drawn, the cursor at 2,22")
        # Cells and cursor positions outside the buffer, then handles that
        # are no console output, the last a file opened where a closed
        # console handle was (at its very address with glibc's allocator, not
        # with the sanitizers'): 87 and 6, nothing drawn, the cursor kept.
        self.assertTrue(pane.read("closed").startswith("console "))
        self.assertEqual(pane.read("refusals"), "refused 87 87 87 87 87 6 6 6\n")
        # Row 5 was drawn in bright yellow (93) on blue (44) before
        # scrolling to row 3.
        wait_until(lambda: all(part in pane.tmux("capture-pane", "-p", "-e", "-S", "3", "-E", "3")
                               for part in ("row 05", "93", "44")),
                   "row 3 in bright yellow on blue")
        pane.send("q")
        self.expect_end(pane, 0, "vk 51 scan 10 char 113 state 0\n")
        self.expect_row(pane, 22, "Y done")  # at the cursor, column 2

    def test_ctrl_c_is_a_key_with_its_modifier(self):
        pane = self.start("keys")
        pane.send("C-c")
        self.expect_end(pane, 0, "vk 43 scan 2E char 3 state 8\n")

    def test_ctrl_backslash_ends_the_process_at_once(self):
        pane = self.start("keys")
        pane.send("C-\\")
        self.expect_end(pane, 131, None)

    def test_the_handler_installed_last_takes_each_event_alone(self):
        # Ctrl+Break (SIGQUIT) and Ctrl+C (SIGINT, processed input off) that
        # it takes go no further and the probe goes on; the close (SIGHUP)
        # ends the process although it takes it.
        pane = self.start("handlers")
        pid = terminal.program_pid(pane.folder, exe=os.environ["CONSOLE_PROBE"])
        events = []
        for sig, event in ((signal.SIGQUIT, 1), (signal.SIGINT, 0)):
            os.kill(pid, sig)
            events.append("last %d\n" % event)
            wait_until(lambda: os.path.exists(os.path.join(pane.folder, "events"))
                       and pane.read("events").count("\n") == len(events),
                       "the handlers took signal %d" % sig)
            self.assertEqual(pane.read("events"), "".join(events))
        self.assertTrue(pane.running())
        os.kill(pid, signal.SIGHUP)
        self.assertEqual(pane.status(), 128 + signal.SIGHUP)
        self.assertEqual(pane.read("events"), "".join(events) + "last 2\n")

    def test_a_key_typed_before_the_console_is_used_is_kept(self):
        # The key goes in while the probe, before its first console call,
        # waits for the file "typed".  The terminal still has the shell's
        # modes and echoes the key: once the echo shows, the key is in the
        # probe's input, and "typed" lets the probe go on.
        pane = self.start("typeahead", ready="waiting")
        pane.send("Up")
        self.expect_row(pane, 0, "^[[A")
        open(os.path.join(pane.folder, "typed"), "w").close()
        self.expect_end(pane, 0, "vk 26 scan 48 char 0 state 100\n")

    def test_the_cursor_on_the_last_row_is_found(self):
        pane = self.start("keys", before="clear; for i in $(seq 0 29); do echo line $i; done; "
                          "printf abc")
        pane.send("F5")
        self.expect_end(pane, 0, "vk 74 scan 3F char 0 state 0\n")
        # "done" went where the cursor was: after "abc" on the last row.
        self.expect_row(pane, 22, "abcdone")

    def test_ill_formed_utf8_shows_as_replacement_characters(self):
        pane = self.start("utf8")
        r = REPLACEMENT
        self.expect_row(pane, 0, "a" + r * 3 + "b" + r * 4 + "c" + r * 2 + "d€e")
        pane.send("q")
        self.assertEqual(pane.status(), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")


if __name__ == "__main__":
    unittest.main()
