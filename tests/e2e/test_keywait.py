"""The closing key wait when standard input is no console.

One byte read counts as the key, and only that byte is taken from the
input; end of input ends the wait too, and so does input that can never be
read (the write end of a pipe, a listening socket, the kernel's objects
without a file type) or that poll never reports (a FIFO never written).  While no byte has come the program
blocks in the read, also where the pipe was set non-blocking by whoever
started it: it neither ends nor spins.
"""
import contextlib
import os
import select
import signal
import socket
import time
import unittest

import harness
from terminal import cpu_seconds, processes_in

BLOCKED_SECONDS = 1.0
CPU_LIMIT_SECONDS = 0.3  # a spinning wait burns about BLOCKED_SECONDS


def read_until(stream, wanted, timeout=120):
    """Reads the pipe stream until what it gave ends with wanted."""
    data = bytearray()

    def arrived():
        if select.select([stream], [], [], 0)[0]:
            chunk = os.read(stream.fileno(), 4096)
            if not chunk:
                raise AssertionError("output ended before %r" % wanted)
            data.extend(chunk)
        return data.endswith(wanted)
    try:
        harness.wait_until(arrived, "%r on the pipe" % wanted, timeout)
    except AssertionError as error:
        raise AssertionError("%s; got %r" % (error, bytes(data))) from None
    return bytes(data)


def standard_input_non_blocking():
    os.set_blocking(0, False)


def ignoring_sighup():
    signal.signal(signal.SIGHUP, signal.SIG_IGN)


def ignored_signals(pid):
    """The signal numbers that the process ignores, from /proc/PID/status."""
    with open("/proc/%d/status" % pid) as f:
        fields = dict(line.split(":\t", 1) for line in f.read().splitlines())
    mask = int(fields["SigIgn"], 16)
    return {n for n in range(1, 65) if mask & (1 << (n - 1))}


SIGNALS_DURING_THE_WAIT = [
    # name, set-up before the program starts, signal sent, exit status
    ("SIGTERM ends it", None, signal.SIGTERM, -signal.SIGTERM),
    ("SIGINT ends it", None, signal.SIGINT, -signal.SIGINT),
    # As nohup starts a program; the key then ends the wait.
    ("SIGHUP ignored at start stays ignored", ignoring_sighup, signal.SIGHUP, 0),
]


EMPTY_PIPES = [
    # name, set-up in the program's process before it starts, builds
    ("pipe", None, harness.BOTH),
    ("non-blocking pipe", standard_input_non_blocking, ("linux",)),
]


@contextlib.contextmanager
def pipe_write_end(folder):
    """Input and output the write end of one pipe (`verscan <&1 | cat`),
    whose read end stays open."""
    reading, writing = os.pipe()
    try:
        yield writing, writing
    finally:
        os.close(reading)
        os.close(writing)


def listening_socket(family):
    @contextlib.contextmanager
    def make(folder):
        with socket.socket(family, socket.SOCK_STREAM) as listener:
            listener.bind(os.path.join(folder, "socket") if family == socket.AF_UNIX
                          else ("127.0.0.1", 0))
            listener.listen(1)
            yield listener.fileno(), harness.PIPE
    return make


def fifo_never_written(folder):
    """A FIFO opened for reading without waiting for a writer, and never
    written: a read gives its end at once, although poll reports nothing."""
    path = os.path.join(folder, "fifo")
    os.mkfifo(path)
    return os.open(path, os.O_RDONLY | os.O_NONBLOCK)


def epoll(folder):
    ep = select.epoll()
    try:
        return os.dup(ep.fileno())
    finally:
        ep.close()


def descriptor(make):
    """Standard input the descriptor that make opens; the kernel's own
    objects (an epoll, an eventfd, a process descriptor) give no byte to a
    read of one, which fails at once."""
    @contextlib.contextmanager
    def context(folder):
        fd = make(folder)
        try:
            yield fd, harness.PIPE
        finally:
            os.close(fd)
    return context


UNREADABLE_INPUTS = [
    # name, a context that answers standard input and output
    ("write end of a pipe", pipe_write_end),
    ("listening Unix socket", listening_socket(socket.AF_UNIX)),
    ("listening TCP socket", listening_socket(socket.AF_INET)),
    ("FIFO opened non-blocking and never written", descriptor(fifo_never_written)),
    ("epoll", descriptor(epoll)),
    ("eventfd", descriptor(lambda folder: os.eventfd(0))),
    ("process descriptor", descriptor(lambda folder: os.pidfd_open(os.getpid()))),
]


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

    def test_input_that_can_never_be_read_ends_the_wait(self):
        # As the end of input does, at once: a wait for a byte that cannot
        # come would never end.
        for build in self.each_build():
            for name, make in UNREADABLE_INPUTS:
                with self.subTest(stdin=name), harness.Folder(b"1.234.567") as folder, \
                        make(folder.path) as (stdin, stdout):
                    result = harness.run(build, folder.path, stdin=stdin, stdout=stdout,
                                         timeout=30)
                    self.assertEqual(result.status, 0, result.stderr)
                    self.assertEqual(result.stderr, b"")
                    if stdout is harness.PIPE:
                        self.assertEqual(result.stdout, b"1.234.567\r\n" + harness.PROMPT)

    def test_wait_blocks_on_an_empty_pipe(self):
        for build in self.each_build():
            for name, setup, builds in EMPTY_PIPES:
                if build.name not in builds:
                    continue
                with self.subTest(stdin=name), harness.Folder(b"1.234.567") as folder, \
                        harness.started(build, folder.path, preexec_fn=setup) as process:
                    read_until(process.stdout, b"1.234.567\r\n" + harness.PROMPT)
                    # Under Wine: the Windows process too.
                    pids = processes_in(folder.path)
                    self.assertTrue(pids, "no process works in the folder")
                    before = cpu_seconds(*pids)
                    time.sleep(BLOCKED_SECONDS)
                    used = cpu_seconds(*pids) - before
                    self.assertIsNone(process.poll(), "the wait ended without a key")
                    self.assertLess(used, CPU_LIMIT_SECONDS, "the wait spins")
                    process.stdin.write(b"k")
                    process.stdin.flush()
                    self.assertEqual(process.wait(timeout=60), 0)
                    self.assertEqual(process.stdout.read(), b"")
                    self.assertEqual(process.stderr.read(), b"")

    def test_signals_during_the_wait_without_a_terminal(self):
        for name, setup, sig, status in SIGNALS_DURING_THE_WAIT:
            with self.subTest(case=name), harness.Folder(b"1.234.567") as folder, \
                    harness.started(harness.linux(), folder.path, preexec_fn=setup) as process:
                read_until(process.stdout, b"1.234.567\r\n" + harness.PROMPT)
                if setup is not None:
                    self.assertIn(sig, ignored_signals(process.pid))
                os.kill(process.pid, sig)
                if status == 0:
                    process.stdin.write(b"k")
                    process.stdin.flush()
                self.assertEqual(process.wait(timeout=60), status)
                self.assertEqual(process.stderr.read(), b"")


if __name__ == "__main__":
    unittest.main()
