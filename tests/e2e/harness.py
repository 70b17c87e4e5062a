"""Runs the real programs in temporary folders.

VERSCAN_LINUX names the Linux build, VERSCAN_WIN32 the Windows build (run
under Wine; empty when it is not tested).  Each test asks for the builds it
runs on with `builds()` and runs one with `run()`.
"""
import os
import shutil
import subprocess
import tempfile
import unittest

DATA_NAME = "agidata.ovl"


class Build:
    def __init__(self, name, program, wine):
        self.name = name
        self.program = program
        self.wine = wine

    def command(self):
        return ["wine", self.program] if self.wine else [self.program]

    def environment(self):
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
            env.setdefault("WINEPREFIX", wine_prefix())
        return env


def wine_prefix():
    """One Wine prefix for the whole test run, outside the source tree."""
    prefix = os.environ.get("VERSCAN_WINEPREFIX")
    if not prefix:
        prefix = os.path.join(tempfile.gettempdir(), "verscan-tests-wine-%d" % os.getuid())
    return prefix


def builds():
    found = [Build("linux", os.environ["VERSCAN_LINUX"], wine=False)]
    if os.environ.get("VERSCAN_WIN32"):
        found.append(Build("win32", os.environ["VERSCAN_WIN32"], wine=True))
    return found


class Result:
    def __init__(self, status, stdout, stderr):
        self.status = status
        self.stdout = stdout
        self.stderr = stderr


def run(build, folder, stdin=b"", timeout=120, **kwargs):
    """Runs the program in folder with stdin as its input bytes."""
    completed = subprocess.run(build.command(), cwd=folder, input=stdin,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                               env=build.environment(), timeout=timeout, **kwargs)
    return Result(completed.returncode, completed.stdout, completed.stderr)


class Folder:
    """A temporary working folder, optionally holding the data file."""

    def __init__(self, data=None):
        self.path = tempfile.mkdtemp(prefix="verscan-")
        if data is not None:
            self.write(data)

    def data_path(self):
        return os.path.join(self.path, DATA_NAME)

    def write(self, data):
        with open(self.data_path(), "wb") as f:
            f.write(data)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        subprocess.run(["chattr", "-i", self.data_path()], stderr=subprocess.DEVNULL,
                       stdout=subprocess.DEVNULL, check=False)
        for root, dirs, _ in os.walk(self.path):
            for d in dirs:
                os.chmod(os.path.join(root, d), 0o755)
        shutil.rmtree(self.path, ignore_errors=True)


PROMPT = b"Press any key to continue\r\n"


class ProgramTestCase(unittest.TestCase):
    """Runs each test method's subtests on every build."""

    def each_build(self):
        for build in builds():
            with self.subTest(build=build.name):
                yield build
