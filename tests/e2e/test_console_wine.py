"""The Windows build in a real console window: Wine's wineconsole on an Xvfb
display of our own, keys from xdotool.

The program runs under tests/win32/conrun.cc inside the console window;
conrun dumps the console's cells, attributes and cursor on request
(tests/win32/screendump.h), records the screen the program found and the
program's exit code.  Skipped only when VERSCAN_WIN32 is empty; Xvfb,
xdotool, Wine and the MinGW compiler must be there otherwise."""
import fcntl
import os
import shutil
import subprocess
import tempfile
import time
import unittest

import harness

TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"
LINES = ["2.936", "1.234.567", "Press any key to continue"]
HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "win32")


class Screen:
    """One dump of the console screen buffer (screendump.h)."""

    def __init__(self, text):
        self.rows = []
        self.attrs = []
        for line in text.split(b"\n"):
            if line.startswith(b"text "):
                self.rows.append(line.split(b"|", 1)[1][:-1].decode("latin-1"))
            elif line.startswith(b"attr "):
                self.attrs.append([int(a, 16) for a in line.split()[2:]])
            elif line:
                key, *values = line.decode().split()
                setattr(self, key, [int(v, 0) for v in values])
        self.left, self.top, self.right, self.bottom = self.window
        self.attributes = self.attributes[0]
        self.outputcp = self.outputcp[0]
        self.inputmode = self.inputmode[0]

    def text(self, y):
        return self.rows[y].rstrip(" ")

    def __str__(self):
        return "\n".join("%3d|%s|" % (y, row) for y, row in enumerate(self.rows)
                         if self.top <= y <= self.bottom + 1)


def start_xvfb():
    """Xvfb on a free display number; answers the process and DISPLAY."""
    read, write = os.pipe()
    process = subprocess.Popen(["Xvfb", "-displayfd", str(write), "-screen", "0", "1024x768x24",
                                "-nolisten", "tcp"], pass_fds=(write,),
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write)
    with os.fdopen(read) as f:
        number = f.readline().strip()
    if not number:
        process.kill()
        raise RuntimeError("Xvfb did not start")
    return process, ":" + number


class ConsoleWindow(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.program = os.environ.get("VERSCAN_WIN32", "")
        if not cls.program:
            raise unittest.SkipTest("VERSCAN_WIN32 is empty: no Windows build to test")
        cls.temp = tempfile.mkdtemp(prefix="verscan-conwin-")
        compiler = os.environ.get("VERSCAN_MINGW_CXX", "i686-w64-mingw32-g++")
        cls.conrun = os.path.join(cls.temp, "conrun.exe")
        subprocess.run([compiler, "-O1", "-static", "-o", cls.conrun,
                        os.path.join(HELPERS, "conrun.cc")], check=True)
        cls.xvfb, cls.display = start_xvfb()
        # A prefix of its own: its desktop process is started with our display.
        cls.env = dict(os.environ, DISPLAY=cls.display, WINEDEBUG="-all",
                       WINEDLLOVERRIDES="mscoree=;mshtml=",
                       WINEPREFIX=harness.wine_prefix().rstrip("/") + "-console")
        prefix = cls.env["WINEPREFIX"]
        with open(prefix + ".lock", "w") as lock:
            fcntl.flock(lock, fcntl.LOCK_EX)
            if not os.path.exists(os.path.join(prefix, "system.reg")):
                subprocess.run(["wineboot", "--init"], env=cls.env, stdin=subprocess.DEVNULL,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                               timeout=300, check=False)
        subprocess.run(["wineserver", "--wait"], env=cls.env, timeout=300, check=False)

    @classmethod
    def tearDownClass(cls):
        subprocess.run(["wineserver", "-k"], env=cls.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
        cls.xvfb.terminate()
        cls.xvfb.wait(timeout=30)
        shutil.rmtree(cls.temp, ignore_errors=True)

    # ---- One run in a console window --------------------------------------

    def launch(self, data, prepare="none"):
        self.folder = harness.Folder(data)
        self.addCleanup(self.folder.__exit__)
        self.title = "verscan-test-%s" % os.path.basename(self.folder.path)
        command = ["wine", "wineconsole", self.conrun, harness.windows_path(self.folder.path),
                   harness.windows_path(self.program), prepare, self.title]
        self.console = subprocess.Popen(command, cwd=self.folder.path, env=self.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        self.addCleanup(self.close_console)
        self.wait_for_file("ready", 120)
        self.window = self.find_window()
        return Screen(self.read("before.txt"))

    def close_console(self):
        try:
            self.console.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.console.kill()
            self.console.wait()

    def path(self, name):
        return os.path.join(self.folder.path, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def wait_for_file(self, name, timeout):
        deadline = time.time() + timeout
        while not os.path.exists(self.path(name)):
            if self.console.poll() is not None and not os.path.exists(self.path(name)):
                self.fail("wineconsole ended (status %s) before %s" % (self.console.returncode, name))
            if time.time() > deadline:
                self.fail("no %s after %d s" % (name, timeout))
            time.sleep(0.05)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30).stdout.decode().split()

    def find_window(self):
        deadline = time.time() + 60
        while time.time() < deadline:
            found = self.xdotool("search", "--name", "^%s$" % self.title)
            if found:
                return found[0]
            time.sleep(0.1)
        self.fail("no console window titled %s" % self.title)

    def screen(self):
        """The screen now, dumped by conrun."""
        if os.path.exists(self.path("dump.txt")):
            os.remove(self.path("dump.txt"))
        open(self.path("dump.req"), "w").close()
        deadline = time.time() + 30
        while os.path.exists(self.path("dump.req")) or not os.path.exists(self.path("dump.txt")):
            if os.path.exists(self.path("status")):
                self.fail("the program ended before the screen was read")
            if time.time() > deadline:
                self.fail("no screen dump")
            time.sleep(0.02)
        return Screen(self.read("dump.txt"))

    def wait_for_prompt(self):
        deadline = time.time() + 60
        while True:
            screen = self.screen()
            if any(LINES[-1] in row for row in screen.rows):
                return screen
            if time.time() > deadline:
                self.fail("no prompt:\n%s" % screen)
            time.sleep(0.1)

    def keys(self, *args):
        """Key events through XTEST, to the console window given the focus."""
        self.xdotool("windowfocus", "--sync", self.window)
        self.xdotool(*args)

    def status(self, timeout=30):
        self.wait_for_file("status", timeout)
        return int(self.read("status"))

    def still_waiting(self, seconds=1.5):
        time.sleep(seconds)
        return not os.path.exists(self.path("status"))

    # ---- The tests ---------------------------------------------------------

    def test_typical_run_screen_shift_alone_then_a_key(self):
        before = self.launch(TYPICAL)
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

        self.keys("keydown", "shift")
        self.keys("keyup", "shift")
        self.assertTrue(self.still_waiting(), "Shift alone ended the wait")
        self.keys("keydown", "Shift_R")
        time.sleep(0.3)
        self.keys("keyup", "Shift_R")
        self.assertTrue(self.still_waiting(), "Shift alone ended the wait")

        self.keys("key", "a")
        self.assertEqual(self.status(), 0)
        final = Screen(self.read("final.txt"))
        self.assertEqual([final.text(top + i) for i in range(4)], LINES + [""])
        self.assertEqual(final.cursor, [before.left, top + 3])
        self.assertEqual(final.outputcp, before.outputcp, "output code page put back")
        self.assertEqual(final.inputmode & 0x0001, 0, "processed input stays off")

    def test_cursor_on_the_last_row_and_colours_found_at_set_up(self):
        before = self.launch(TYPICAL, "bottom,colour")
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
        self.keys("key", "Return")
        self.assertEqual(self.status(), 0)
        final = Screen(self.read("final.txt"))
        self.assertEqual(final.cursor, [before.left, bottom])

    def test_ctrl_c_is_a_key(self):
        self.launch(TYPICAL)
        self.wait_for_prompt()
        self.keys("key", "ctrl+c")
        self.assertEqual(self.status(), 0)


if __name__ == "__main__":
    unittest.main()
