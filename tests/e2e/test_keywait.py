"""The closing key wait when standard input is no console.

One byte read counts as the key, and only that byte is taken from the
input; end of input ends the wait too.  While no byte has come the program
blocks in the read: it neither ends nor spins.
"""
import os
import select
import time
import unittest

import harness

BLOCKED_SECONDS = 1.0
CPU_LIMIT_SECONDS = 0.3  # a spinning wait burns about BLOCKED_SECONDS


def cpu_seconds(pids):
    """User and system time the processes have used so far."""
    ticks = 0
    for pid in pids:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
        ticks += int(fields[11]) + int(fields[12])  # utime, stime
    return ticks / os.sysconf("SC_CLK_TCK")


def processes_in(folder):
    """The processes working in folder: the program (under Wine, the
    Windows process)."""
    found = []
    for name in os.listdir("/proc"):
        if name.isdigit():
            try:
                if os.readlink("/proc/%s/cwd" % name) == folder:
                    found.append(int(name))
            except OSError:
                pass
    return found


def read_until(stream, wanted, timeout=120):
    data = b""
    deadline = time.monotonic() + timeout
    while not data.endswith(wanted):
        remaining = deadline - time.monotonic()
        if remaining <= 0 or not select.select([stream], [], [], remaining)[0]:
            raise AssertionError("no %r within %d s; got %r" % (wanted, timeout, data))
        chunk = os.read(stream.fileno(), 4096)
        if not chunk:
            raise AssertionError("output ended before %r; got %r" % (wanted, data))
        data += chunk
    return data


class KeyWaitTest(harness.ProgramTestCase):
    def test_one_byte_is_the_key(self):
        for build in self.each_build():
            with harness.Folder(b"") as folder:
                keys = os.path.join(folder.path, "keys")
                with open(keys, "wb") as f:
                    f.write(b"ab")
                # The program's standard input shares this file description.
                fd = os.open(keys, os.O_RDONLY)
                try:
                    result = harness.run(build, folder.path, stdin=fd)
                    self.assertEqual(os.lseek(fd, 0, os.SEEK_CUR), 1)
                finally:
                    os.close(fd)
                self.assertEqual(result.stdout, harness.PROMPT)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.status, 0)

    def test_end_of_input_ends_the_wait(self):
        for build in self.each_build():
            with harness.Folder(b"") as folder:
                for name, stdin in (("null", harness.DEVNULL), ("empty pipe", b"")):
                    with self.subTest(stdin=name):
                        result = harness.run(build, folder.path, stdin=stdin, timeout=60)
                        self.assertEqual(result.stdout, harness.PROMPT)
                        self.assertEqual(result.status, 0)

    def test_wait_blocks_on_a_pipe(self):
        for build in self.each_build():
            with harness.Folder(b"") as folder:
                process = harness.start(build, folder.path)
                try:
                    read_until(process.stdout, harness.PROMPT)
                    pids = processes_in(os.path.realpath(folder.path))
                    self.assertTrue(pids, "no process works in the folder")
                    before = cpu_seconds(pids)
                    time.sleep(BLOCKED_SECONDS)
                    used = cpu_seconds(pids) - before
                    self.assertIsNone(process.poll(), "the wait ended without a key")
                    self.assertLess(used, CPU_LIMIT_SECONDS, "the wait spins")
                    process.stdin.write(b"k")
                    process.stdin.flush()
                    self.assertEqual(process.wait(timeout=60), 0)
                    self.assertEqual(process.stdout.read(), b"")
                    self.assertEqual(process.stderr.read(), b"")
                finally:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                    for stream in (process.stdin, process.stdout, process.stderr):
                        stream.close()


if __name__ == "__main__":
    unittest.main()
