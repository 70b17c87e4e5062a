"""The Linux build's console output in real terminals: tmux for resizes, odd
sizes and output during a long scan; a pseudo-terminal of the test's own
for terminals without cursor control."""
import os
import signal
import unittest

import harness
from harness import wait_until
from terminal import (HEIGHT, MIDDLE, PROMPT, WIDTH, PaneTestCase, Pty, holding,
                      numbered_versions, process_state, program, program_words, program_pid,
                      sparse_tail, spread_out)


class TerminalOutput(PaneTestCase):
    def test_resized_terminal_shows_the_newest_lines_and_the_prompt(self):
        # The screen buffer keeps its 80x24; a smaller terminal shows its
        # last rows, a larger one all of it at its top-left.
        cases = [
            ("shrunk while lines are written", 60, 20, True),
            ("grown while lines are written", 100, 30, True),
            ("shrunk during the key wait", 60, 20, False),
            ("grown during the key wait", 100, 30, False),
        ]
        for name, width, height, during_output in cases:
            with self.subTest(name):
                if during_output:
                    # The scan waits halfway, with the first half of the
                    # lines written, while the terminal is resized; the
                    # second half follows in the new size.
                    _, lines = numbered_versions(400)
                    pane = self.open_pane(spread_out(lines, 2 * MIDDLE), holding(MIDDLE))
                    pane.wait_until_held()
                    pane.wait_for(lines[len(lines) // 2 - 1].decode())
                    self.assertNotIn(PROMPT, pane.screen())
                else:
                    _, lines = numbered_versions(100)
                    pane = self.open_pane(b" ".join(lines))
                    pane.wait_for(PROMPT)
                pane.resize(width, height)
                if during_output:
                    pane.release()
                top = max(0, HEIGHT - height)  # the buffer's first row shown
                prompt_row = HEIGHT - 2 - top
                pane.wait_for_screen(lambda screen: len(screen) == height and
                                     screen[prompt_row] == PROMPT,
                                     "the prompt is not where it belongs", timeout=120)
                screen = pane.screen()
                self.assertEqual(screen[:prompt_row],
                                 [line.decode() for line in lines[-prompt_row:]])
                self.assertEqual(pane.cursor(), (0, prompt_row + 1))
                self.assertEqual(screen[prompt_row + 1:], [""] * (height - prompt_row - 1))
                self.assert_ends_on_a_key(pane, "x", timeout=300)

    def test_a_huge_terminal_size_is_no_trouble(self):
        pane = self.open_pane(harness.TYPICAL, before="stty rows 65535 cols 65535")
        pane.wait_for(PROMPT)
        self.assertEqual(pane.screen()[:3], ["2.936", "1.234.567", PROMPT])
        self.assert_ends_on_a_key(pane, "x", timeout=300)

    def test_a_line_shows_while_the_scan_goes_on(self):
        pane = self.open_pane(sparse_tail(b"1.234.567 ", 2 * MIDDLE), holding(MIDDLE))
        pane.wait_until_held()
        pane.wait_for("1.234.567")
        self.assertTrue(pane.running(), "the scan ended before the line was seen")
        self.assertNotIn(PROMPT, pane.screen())
        pane.release()
        pane.wait_for(PROMPT)
        self.assert_ends_on_a_key(pane, "x")


class TheUsersScreenIsKept(PaneTestCase):
    def test_a_redraw_keeps_the_lines_above_the_programs_first_row(self):
        # The shell's lines stand above the program's.  Text drawn over the
        # program's part of the screen shows when a redraw has come: then
        # only that text is gone.
        shell_lines = ["shell line one", "shell line two"]
        for redraw in ("resize", "stop and continue"):
            with self.subTest(redraw):
                pane = self.open_pane(before="; ".join("echo " + line for line in shell_lines))
                pid = program_pid(pane.folder)
                pane.wait_for(PROMPT)
                if redraw == "stop and continue":
                    os.kill(pid, signal.SIGSTOP)
                    wait_until(lambda: process_state(pid) == "T", "the program stopped")
                with open(pane.tty, "w") as terminal:
                    terminal.write("\x1b[12;1Hscribbled over")
                pane.wait_for("scribbled over")
                if redraw == "resize":
                    pane.resize(WIDTH + 10, HEIGHT)
                else:
                    os.kill(pid, signal.SIGCONT)
                pane.wait_for_screen(lambda screen: "scribbled over" not in screen,
                                     "the screen drawn anew")
                self.assertEqual(pane.screen()[:6], shell_lines + ["2.936", "1.234.567", PROMPT,
                                                                   ""])
                self.assert_ends_on_a_key(pane, "x")
                pane.close()


    def test_more_lines_than_rows_scroll_the_shells_lines_up(self):
        # Lines past the last row scroll the terminal, however many come
        # between two frames: the shell's lines go up into the scrollback,
        # each once, and none is drawn over.
        data, _ = numbered_versions(500)
        shell_lines = ["shell line %d" % i for i in range(HEIGHT + 6)]
        pane = self.open_pane(data, before="for i in $(seq 0 %d); do echo shell line $i; done"
                              % (len(shell_lines) - 1))
        pane.wait_for(PROMPT)
        everything = pane.tmux("capture-pane", "-p", "-S", "-").split("\n")
        self.assertEqual([line for line in everything if line.startswith("shell line")],
                         shell_lines)
        self.assert_ends_on_a_key(pane, "x")


class TerminalWithoutCursorControl(unittest.TestCase):
    def test_lines_arrive_as_plain_text(self):
        # With output processing on (onlcr, a terminal's default) as off, the
        # other side gets exactly CR LF; a terminal of one row gets every
        # line too, though the program's window has room for only one.
        cases = [(term, processing, size) for term in ["dumb", None, ""]
                 for processing in (False, True) for size in ((WIDTH, HEIGHT), (27, 1))]
        for term, processing, (width, height) in cases:
            with self.subTest(TERM=term, output_processing=processing, size=(width, height)), \
                    harness.Folder(harness.TYPICAL) as folder, \
                    Pty(width, height, output_processing=processing) as terminal:
                env = dict(os.environ)
                env.pop("TERM", None)
                if term is not None:
                    env["TERM"] = term
                before = terminal.modes()
                process = terminal.start(program_words(), folder.path, env, stderr=terminal.slave)
                got = b"".join(terminal.output(process, key=b"x", timeout=60))
                # No escape sequence at all, not even the cursor position
                # query; each line ends with CR LF.
                self.assertEqual(got, harness.TYPICAL_OUTPUT)
                self.assertEqual(process.wait(), 0)
                self.assertEqual(terminal.modes(), before)

    def test_an_ending_signal_sends_no_escape_sequence(self):
        with harness.Folder(harness.TYPICAL) as folder, \
                Pty(output_processing=False) as terminal:
            env = dict(os.environ, TERM="dumb")
            before = terminal.modes()
            process = terminal.start(program_words(), folder.path, env, stderr=terminal.slave)
            ended = lambda: process.send_signal(signal.SIGTERM)
            got = b"".join(terminal.output(process, on_prompt=ended, timeout=60))
            self.assertEqual(process.wait(), -signal.SIGTERM)
            self.assertEqual(got, harness.TYPICAL_OUTPUT)
            self.assertEqual(terminal.modes(), before)


if __name__ == "__main__":
    unittest.main()
