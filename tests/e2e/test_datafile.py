"""Access to the data file, through the real programs and real files.

Every run, complete or stopped, must leave the data file as it was: its
bytes, its modification time and its mode.  The file is opened for reading
and writing, so a slip in the file layer (a write, a truncation, a standard
stream that lands on the data file's descriptor) shows here.
"""
import concurrent.futures
import os
import resource
import signal
import socket
import subprocess
import unittest

import harness

DATA = b"\x00v 1.234.567\r\n"
LINES = b"1.234.567\r\n" + harness.PROMPT


def data_file(data):
    def setup(folder):
        folder.write(data)
    return setup


def fifo(folder):
    os.mkfifo(folder.data_path())


def socket_file(folder):
    with socket.socket(socket.AF_UNIX) as s:
        s.bind(folder.data_path())


def link_through_a_file(folder):
    # The link's target names a directory that is a regular file: ENOTDIR.
    with open(os.path.join(folder.path, "plain"), "wb") as f:
        f.write(DATA)
    os.symlink("plain/" + harness.DATA_NAME, folder.data_path())


def link_with_a_long_name(folder):
    # One name in the link's target is longer than a file system allows.
    os.symlink("n" * 300, folder.data_path())


# name, set-up, exit status, standard output, builds
ACCESS_CASES = [(name, setup, number, b"", builds)
                for name, setup, number, builds in harness.REFUSED_OPENS] + [
    # Opened, but the end test's SetFilePointer fails: ERROR_INVALID_FUNCTION.
    # Windows has no FIFO; the number is the one Wine gives.
    ("FIFO", fifo, 1, b"", harness.BOTH),
    # A socket cannot be opened as a file: ERROR_NO_SUCH_DEVICE, as Wine says.
    ("socket", socket_file, 433, b"", harness.BOTH),
    # ERROR_DIRECTORY, as Wine says for a link through a file.
    ("symbolic link through a regular file", link_through_a_file, 267, b"", harness.BOTH),
    # Wine says ERROR_GEN_FAILURE (162) here; Windows gives
    # ERROR_FILENAME_EXCED_RANGE, whose I/O result is 3.
    ("name too long", link_with_a_long_name, 3, b"", ("linux",)),
    ("empty file", data_file(b""), 0, harness.PROMPT, harness.BOTH),
    ("one-byte file", data_file(b"1"), 0, harness.PROMPT, harness.BOTH),
    ("file with a version", data_file(DATA), 0, LINES, harness.BOTH),
]

# Standard streams: "pipe" (input b"x"), "null", "file" (input b"k"), "closed".
STREAM_CASES = [
    # name, data, (stdin, stdout, stderr), exit status, output
    ("stdin closed", DATA, ("closed", "pipe", "pipe"), 0, LINES),
    ("stdin null", DATA, ("null", "pipe", "pipe"), 0, LINES),
    ("stdin a file", DATA, ("file", "pipe", "pipe"), 0, LINES),
    ("stdout null", DATA, ("pipe", "null", "pipe"), 0, None),
    ("stdout a file", DATA, ("pipe", "file", "pipe"), 0, LINES),
    # Writing to a closed standard handle fails with ERROR_INVALID_HANDLE.
    ("stdout closed", DATA, ("pipe", "closed", "pipe"), 6, None),
    ("stdout closed, empty file", b"", ("pipe", "closed", "pipe"), 6, None),
    ("stdin and stdout closed", DATA, ("closed", "closed", "pipe"), 6, None),
    ("stderr closed", DATA, ("pipe", "pipe", "closed"), 0, LINES),
    ("stderr null", DATA, ("pipe", "pipe", "null"), 0, LINES),
    ("stderr a file", DATA, ("pipe", "pipe", "file"), 0, LINES),
    ("all closed", DATA, ("closed", "closed", "closed"), 6, None),
    ("all closed, empty file", b"", ("closed", "closed", "closed"), 6, None),
]


class Outcome:
    pass


def execute(build, setup, streams=("pipe", "pipe", "pipe")):
    outcome = Outcome()
    with harness.Folder() as folder:
        setup(folder)
        data_path = folder.data_path()
        outcome.before = harness.file_state(data_path) if os.path.lexists(data_path) else None
        opened = []
        arguments = {}
        for fd, (key, kind) in enumerate(zip(("stdin", "stdout", "stderr"), streams)):
            if kind == "pipe":
                arguments[key] = b"x" if fd == 0 else harness.PIPE
            elif kind == "null":
                arguments[key] = harness.DEVNULL
            elif kind == "closed":
                arguments[key] = harness.CLOSED
            else:
                path = os.path.join(folder.path, key + ".txt")
                if fd == 0:
                    with open(path, "wb") as f:
                        f.write(b"k")
                f = open(path, "rb" if fd == 0 else "wb")
                opened.append((key, path, f))
                arguments[key] = f
        try:
            result = harness.run(build, folder.path, **arguments)
        finally:
            for _, _, f in opened:
                f.close()
        outcome.status = result.status
        outcome.stdout = result.stdout
        outcome.stderr = result.stderr
        for key, path, _ in opened:
            if key != "stdin":
                with open(path, "rb") as f:
                    setattr(outcome, key, f.read())
        outcome.after = harness.file_state(data_path) if os.path.lexists(data_path) else None
    return outcome


def execute_all(build, runs):
    """Runs each (set-up, streams) side by side; an outcome or the exception."""
    def attempt(run):
        try:
            return execute(build, *run)
        except unittest.SkipTest as skip:
            return skip
    with concurrent.futures.ThreadPoolExecutor(8 if build.wine else 4) as pool:
        return list(pool.map(attempt, runs))


class DataFileTest(unittest.TestCase):
    def check(self, outcome, status, stdout, report_expected):
        if isinstance(outcome, unittest.SkipTest):
            self.skipTest(str(outcome))
        self.assertEqual(outcome.before, outcome.after, "the data file changed")
        # Linux and Wine pass on the low 8 bits of the number; the report
        # holds it whole.
        self.assertEqual(outcome.status & 0xFF, status & 0xFF)
        if stdout is not None:
            self.assertEqual(outcome.stdout, stdout)
        if report_expected:
            harness.assert_error_report(self, outcome.stderr, status)
        elif outcome.stderr is not None:
            self.assertEqual(outcome.stderr, b"")

    def test_access(self):
        for build in harness.builds():
            cases = [case for case in ACCESS_CASES if build.name in case[4]]
            outcomes = execute_all(build, [(case[1],) for case in cases])
            for (name, _, status, stdout, _), outcome in zip(cases, outcomes):
                with self.subTest(build=build.name, case=name):
                    self.check(outcome, status, stdout, status != 0)

    def test_standard_streams(self):
        runs = [(data_file(data), streams) for _, data, streams, _, _ in STREAM_CASES]
        # A refused open with every standard stream closed.
        runs.append((harness.immutable_data_file, ("closed", "closed", "closed")))
        for build in harness.builds():
            outcomes = execute_all(build, runs)
            for (name, _, streams, status, stdout), outcome in zip(STREAM_CASES, outcomes):
                with self.subTest(build=build.name, case=name):
                    self.check(outcome, status, stdout, status != 0 and streams[2] == "pipe")
            with self.subTest(build=build.name, case="refused, all closed"):
                self.check(outcomes[-1], 5, None, False)


# A standard stream of the run opened on the data file itself, by the mode
# of its open: a handle of the process that may write the file, so the
# open, which shares the file for reading only, is refused, as Windows
# refuses it.  Wine does not (it sees no Windows handle there): the Linux
# build alone.
OWN_STREAM_CASES = [
    # name, descriptor, mode
    ("output appended to it", 1, os.O_WRONLY | os.O_APPEND),
    ("output opened to read and write it", 1, os.O_RDWR),
    ("errors appended to it", 2, os.O_WRONLY | os.O_APPEND),
    ("input opened to read and write it", 0, os.O_RDWR),
]


def limit_files():
    """A set-up for the child: files it writes can grow to a mebibyte, so
    that a run that wrote its own data file without end fails soon."""
    signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
    resource.setrlimit(resource.RLIMIT_FSIZE, (1 << 20, 1 << 20))


class OwnStreamTest(unittest.TestCase):
    def test_a_stream_on_the_data_file_refuses_the_open(self):
        build = harness.linux()
        for name, fd, mode in OWN_STREAM_CASES:
            with self.subTest(case=name), harness.Folder() as folder:
                folder.write(DATA)
                before = harness.file_state(folder.data_path())
                streams = [harness.DEVNULL, harness.PIPE, harness.PIPE]
                streams[fd] = os.open(folder.data_path(), mode)
                try:
                    result = harness.run(build, folder.path, stdin=streams[0], stdout=streams[1],
                                         stderr=streams[2], preexec_fn=limit_files)
                finally:
                    os.close(streams[fd])
                self.assertEqual(result.status, 5)
                if fd != 1:
                    self.assertEqual(result.stdout, b"")
                if fd != 2:
                    # With the errors in the data file, the report is there.
                    harness.assert_error_report(self, result.stderr, 5)
                    self.assertEqual(harness.file_state(folder.data_path()), before)


# A file changed by another process while the scan is held at HELD_AT, the
# first byte of the Linux build's second read-ahead block: bytes appended
# are read, and a file cut short (past the byte held) ends the scan at its
# new end, with the prompt and status 0, as on Windows.
HELD_AT = 1 << 16
CHANGING = bytearray(b"q" * (80 << 10))
CHANGING[1000:1011] = b" 1.234.567 "
CHANGING[76000:76011] = b" 7.654.321 "
CHANGING = bytes(CHANGING)


def append(path):
    with open(path, "ab") as f:
        f.write(b"ab 2.345.678 cdef")


def cut_short(path):
    os.truncate(path, 70000)


# name, change, standard output
CHANGE_CASES = [
    ("grown", append, b"1.234.567\r\n7.654.321\r\n2.345.678\r\n" + harness.PROMPT),
    ("cut short", cut_short, b"1.234.567\r\n" + harness.PROMPT),
]


class ChangedDuringTheScanTest(unittest.TestCase):
    def run_changed(self, build, change):
        """Runs build on CHANGING held at HELD_AT, makes change to the file
        meanwhile, and answers the run's result."""
        env = build.environment()
        if build.wine:
            # A Wine server of its own, started now, would run under the
            # filter of hold_reads: the one the run uses is started first.
            subprocess.run(["wineserver", "-p5"], env=env, check=False, timeout=60)
        with harness.Folder(CHANGING) as folder:
            command = harness.holding_command(build, HELD_AT)
            with harness.started(build, folder.path, command=command) as process:
                held = os.path.join(folder.path, harness.HELD)
                harness.wait_until(lambda: os.path.exists(held) or process.poll() is not None,
                                   "the scan was held", timeout=60)
                change(folder.data_path())
                if process.poll() is None:
                    harness.release_reads(folder.path)
                out, err = process.communicate(b"x", timeout=120)
                return harness.Result(process.returncode, out, err)

    def test_a_file_changed_during_the_scan(self):
        for build in harness.builds():
            for name, change, stdout in CHANGE_CASES:
                with self.subTest(build=build.name, case=name):
                    result = self.run_changed(build, change)
                    self.assertEqual((result.status, result.stdout, result.stderr),
                                     (0, stdout, b""))

    def test_a_second_run_in_the_folder_during_the_scan(self):
        # Windows lets others only read a file that a program has opened to
        # read and write, so the second run's open is refused while the
        # first scans; Linux has no sharing modes between processes.
        for build in harness.builds():
            with self.subTest(build=build.name):
                second = []

                def run_second(path):
                    second.append(harness.run(build, os.path.dirname(path),
                                              stdin=harness.DEVNULL))
                first = self.run_changed(build, run_second)
                self.assertEqual(first.status, 0, first.stderr)
                self.assertEqual(second[0].status, 5 if build.wine else 0, second[0].stderr)


if __name__ == "__main__":
    unittest.main()
