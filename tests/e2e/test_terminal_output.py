"""The Linux build's console output in real terminals: tmux for resizes, odd
sizes, output during a long scan and Ctrl+\\ while lines flow; a
pseudo-terminal of the test's own for terminals without cursor control."""
import os
import pty
import select
import shutil
import subprocess
import time
import unittest

import harness
from tmux_terminal import HEIGHT, WIDTH, Terminal

PROMPT = "Press any key to continue"
TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"


def numbered_lines(count):
    """Version numbers that each give one line (no short form inside)."""
    return [b"5.333.%03d" % i for i in range(count)]


def spread_out(lines, size):
    """A sparse data file of size bytes with the lines spread over it: the
    scan takes seconds and writes them one by one as it goes."""
    def write(path):
        with open(path, "wb") as f:
            f.truncate(size)
            step = size // len(lines)
            for i, line in enumerate(lines):
                f.seek(i * step)
                f.write(b" " + line + b" ")
    return write


def close_together(lines):
    def write(path):
        with open(path, "wb") as f:
            f.write(b" ".join(lines))
    return write


@unittest.skipUnless(shutil.which("tmux"), "tmux is not installed")
class TerminalOutput(unittest.TestCase):
    def start(self, write_data, before=""):
        folder = harness.Folder()
        self.addCleanup(folder.__exit__)
        write_data(folder.data_path())
        terminal = Terminal(folder.path, before=before)
        self.addCleanup(terminal.close)
        return terminal

    def assert_ends_on_a_key(self, t):
        t.send("x")
        self.assertEqual(t.status(timeout=300), 0)
        self.assertTrue(t.modes_kept())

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
                    lines = numbered_lines(400)
                    t = self.start(spread_out(lines, 256 << 20))
                    t.wait_for(lines[0].decode())
                    self.assertTrue(t.running() and PROMPT not in t.screen(),
                                    "the scan ended before the resize")
                    t.resize(width, height)
                else:
                    lines = numbered_lines(100)
                    t = self.start(close_together(lines))
                    t.wait_for(PROMPT)
                    t.resize(width, height)
                top = max(0, HEIGHT - height)  # the buffer's first row shown
                prompt_row = HEIGHT - 2 - top
                t.wait_until(lambda screen: len(screen) == height and
                             screen[prompt_row] == PROMPT, "the prompt is not where it belongs",
                             timeout=120)
                screen = t.screen()
                self.assertEqual(screen[:prompt_row],
                                 [line.decode() for line in lines[-prompt_row:]])
                self.assertEqual(t.cursor(), (0, prompt_row + 1))
                self.assertEqual(screen[prompt_row + 1:], [""] * (height - prompt_row - 1))
                self.assert_ends_on_a_key(t)

    def test_a_huge_terminal_size_is_no_trouble(self):
        t = self.start(close_together([b"2.936", b"1.234.567"]),
                       before="stty rows 65535 cols 65535")
        t.wait_for(PROMPT)
        self.assertEqual(t.screen()[:3], ["2.936", "1.234.567", PROMPT])
        self.assert_ends_on_a_key(t)

    def test_a_line_shows_while_the_scan_goes_on(self):
        def write(path):
            with open(path, "wb") as f:
                f.write(b"1.234.567 ")
                f.truncate(200 << 20)
        t = self.start(write)
        t.wait_for("1.234.567")
        self.assertTrue(t.running(), "the scan ended before the line was seen")
        self.assertNotIn(PROMPT, t.screen())
        self.assert_ends_on_a_key(t)

    def test_ctrl_backslash_ends_the_process_while_lines_are_written(self):
        lines = numbered_lines(400)
        t = self.start(spread_out(lines, 256 << 20))
        t.wait_for(lines[1].decode())
        t.send("C-\\")
        self.assertEqual(t.status(timeout=10), 131)
        self.assertNotIn(PROMPT, t.screen())
        self.assertTrue(t.modes_kept())


def run_on_pty(folder, term):
    """Runs the program on a pseudo-terminal with TERM set to term (None:
    unset) and presses a key at the prompt.  Answers the bytes the terminal
    got, the exit status and `stty -g` before and after."""
    master, slave = pty.openpty()
    try:
        # No output processing: the bytes arrive as the program wrote them.
        subprocess.run(["stty", "rows", str(HEIGHT), "cols", str(WIDTH), "-opost"],
                       stdin=slave, check=True)
        modes = lambda: subprocess.run(["stty", "-g"], stdin=slave, check=True,
                                       stdout=subprocess.PIPE).stdout
        before = modes()
        env = dict(os.environ)
        env.pop("TERM", None)
        if term is not None:
            env["TERM"] = term
        process = subprocess.Popen([os.environ["VERSCAN_LINUX"]], cwd=folder, stdin=slave,
                                   stdout=slave, stderr=slave, env=env, start_new_session=True)
        got = b""
        pressed = False
        deadline = time.time() + 60
        while time.time() < deadline:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                got += os.read(master, 1 << 16)
                if not pressed and PROMPT.encode() in got:
                    os.write(master, b"x")
                    pressed = True
            elif process.poll() is not None:
                break
        else:
            process.kill()
        status = process.wait()
        return got, status, before, modes()
    finally:
        os.close(slave)
        os.close(master)


class TerminalWithoutCursorControl(unittest.TestCase):
    def test_lines_arrive_as_plain_text(self):
        for term in ["dumb", None, ""]:
            with self.subTest(TERM=term), harness.Folder(TYPICAL) as folder:
                got, status, before, after = run_on_pty(folder.path, term)
                # No escape sequence at all, not even the cursor position
                # query; each line ends with CR LF.
                self.assertEqual(got, b"2.936\r\n1.234.567\r\n" + PROMPT.encode() + b"\r\n")
                self.assertEqual(status, 0)
                self.assertEqual(before, after)


if __name__ == "__main__":
    unittest.main()
