"""The Windows build in a real console window, for test_console_wine.py and
bench/console-wine.py: Wine's wineconsole on an Xvfb display of our own,
keys from xdotool.

The program runs under tests/win32/conrun.cc inside the console window.  In
the run's folder conrun writes "ready" once the program has started and
"before.txt" with the screen the program found; it dumps the screen to
"dump.txt" whenever "dump.req" appears (tests/win32/screendump.h gives the
form); when the program ends it writes the screen to "final.txt" and then
the program's exit code to "status".
"""
import os
import subprocess
import time

import harness

# Files of a run that an earlier run in the same folder may have left.
RUN_FILES = ("ready", "before.txt", "dump.req", "dump.txt", "final.txt", "status")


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


class ConsoleWindows:
    """Xvfb, a Wine prefix bound to its display, and conrun, built into the
    folder work.  The prefix is prefix with "-console" added: one of its
    own, since Wine starts a prefix's desktop process with the display it
    first sees."""

    def __init__(self, work, prefix):
        self.conrun = harness.compile_windows_helper("conrun", work)
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display, WINEDEBUG="-all",
                        WINEDLLOVERRIDES="mscoree=;mshtml=",
                        WINEPREFIX=prefix.rstrip("/") + "-console")
        harness.set_up_wine_prefix(self.env)
        # A server still running in the prefix (an earlier run's) is waited
        # for: its desktop would show on that run's display.
        subprocess.run(["wineserver", "--wait"], env=self.env, timeout=300, check=False)

    def close(self):
        subprocess.run(["wineserver", "-k"], env=self.env, stdout=subprocess.DEVNULL,
                       stderr=subprocess.DEVNULL, timeout=60, check=False)
        self.xvfb.terminate()
        self.xvfb.wait(timeout=30)

    def xdotool(self, *args):
        return subprocess.run(["xdotool"] + list(args), env=self.env, stdout=subprocess.PIPE,
                              stderr=subprocess.DEVNULL, timeout=30).stdout.decode().split()


class Run:
    """One run of program in a new console window titled title, on the data
    in folder; it has started, and its window is found, once this returns.
    prepare is conrun's set-up of the console ("none", "bottom", "colour")."""

    def __init__(self, windows, program, folder, title, prepare="none"):
        self.windows = windows
        self.folder = folder
        self.title = title
        for name in RUN_FILES:
            if os.path.exists(self.path(name)):
                os.remove(self.path(name))
        command = ["wine", "wineconsole", windows.conrun, harness.windows_path(folder),
                   harness.windows_path(program), prepare, title]
        self.console = subprocess.Popen(command, cwd=folder, env=windows.env,
                                        stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        try:
            self.started = self.wait_for_file("ready", 120)
            self.window = self.find_window()
        except BaseException:
            self.close()
            raise

    def close(self):
        try:
            self.console.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.console.kill()
            self.console.wait()

    def path(self, name):
        return os.path.join(self.folder, name)

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def wait_for_file(self, name, timeout):
        """Waits until conrun has written the file name; answers the time it
        was first seen.  It looks often, for the benchmark's times."""
        def written():
            if os.path.exists(self.path(name)):
                return True
            if self.console.poll() is not None and not os.path.exists(self.path(name)):
                raise AssertionError("wineconsole ended (status %s) before %s"
                                     % (self.console.returncode, name))
            return False
        harness.wait_until(written, "conrun's %s" % name, timeout, interval=0.005)
        return time.monotonic()

    def find_window(self):
        found = harness.wait_until(
            lambda: self.windows.xdotool("search", "--name", "^%s$" % self.title),
            "a console window titled %s" % self.title, 60, interval=0.1)
        return found[0]

    def keys(self, *args):
        """Key events through XTEST, to the console window given the focus."""
        self.windows.xdotool("windowfocus", "--sync", self.window)
        self.windows.xdotool(*args)

    def screen(self):
        """The screen now, dumped by conrun."""
        if os.path.exists(self.path("dump.txt")):
            os.remove(self.path("dump.txt"))
        open(self.path("dump.req"), "w").close()

        def dumped():
            if not os.path.exists(self.path("dump.req")) and os.path.exists(self.path("dump.txt")):
                return True
            if os.path.exists(self.path("status")):
                raise AssertionError("the program ended before the screen was read")
            return False
        harness.wait_until(dumped, "a screen dump", 30, interval=0.02)
        return Screen(self.read("dump.txt"))

    def running(self):
        return not os.path.exists(self.path("status"))

    def status(self, timeout=30):
        """The program's whole exit code, once it has ended."""
        self.wait_for_file("status", timeout)
        return int(self.read("status"))
