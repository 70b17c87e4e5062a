"""The Linux build in a real terminal: tmux, 80x24."""
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

WIDTH, HEIGHT = 80, 24

# The pane runs this script with bash, which outlives a Ctrl+\ sent to the
# foreground group: it records the terminal's modes before and after the
# program and its exit status (the status last, since the test reads the
# modes once it sees it), then keeps the pane open so that the screen
# can be read.
PANE_SCRIPT = """\
cd "$1"
stty -g > stty.before
if [ "$3" = bottom ]; then
    printf '\\033[2J\\033[%d;1H' {height}
fi
"$2"
echo $? > status.tmp
stty -g > stty.after
mv status.tmp status
exec sleep 600
""".format(height=HEIGHT)


class Terminal:
    """A tmux server of our own with one 80x24 pane running the program."""

    def __init__(self, folder, start="top"):
        self.folder = folder
        # Named after the test's own temporary folder: a name taken from
        # the object's id can come back for the next test while the server
        # killed under it is still shutting down.
        self.socket = "verscan-test-" + os.path.basename(folder)
        script = os.path.join(folder, "pane.sh")
        with open(script, "w") as f:
            f.write(PANE_SCRIPT)
        self.tmux("new-session", "-d", "-x", str(WIDTH), "-y", str(HEIGHT),
                  "bash %s %s %s %s" % (script, folder, os.environ["VERSCAN_LINUX"], start))

    def tmux(self, *args):
        run = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, TERM="xterm-256color"))
        if run.returncode != 0:
            raise AssertionError("tmux %s failed (%d): %s" % (
                " ".join(args), run.returncode, run.stderr.decode(errors="replace")))
        return run.stdout.decode()

    def send(self, *keys):
        self.tmux("send-keys", *keys)

    def screen(self):
        return self.tmux("capture-pane", "-p").split("\n")[:HEIGHT]

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def wait_for(self, text, timeout=30):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if any(text in line for line in self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError("%r never appeared:\n%s" % (text, "\n".join(self.screen())))

    def status(self, timeout=30):
        path = os.path.join(self.folder, "status")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    return int(f.read())
            time.sleep(0.05)
        raise AssertionError("the program did not end:\n%s" % "\n".join(self.screen()))

    def running(self):
        return not os.path.exists(os.path.join(self.folder, "status"))

    def modes_kept(self):
        with open(os.path.join(self.folder, "stty.before")) as f:
            before = f.read()
        with open(os.path.join(self.folder, "stty.after")) as f:
            after = f.read()
        return before == after

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)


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
