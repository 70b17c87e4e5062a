"""Standard output that is no console gets whole lines, on both builds: each
line (a version number or the prompt, with its CR LF) in one write of its
own, made as soon as the line is complete, so that runs sharing a pipe never
cut each other's lines and a reader sees each version number as it is found
and the prompt before the key wait."""
import collections
import os
import select
import socket
import subprocess
import time
import unittest

import harness

CASES = [
    # name, data, lines
    ("typical", harness.TYPICAL, [b"2.936\r\n", b"1.234.567\r\n", harness.PROMPT]),
    ("no version number", b"nothing here", [harness.PROMPT]),
    ("many lines", b"1.234 " * 300 + b"xxx", [b"1.234\r\n"] * 300 + [harness.PROMPT]),
]

RUNS = 8  # runs that share one pipe


def versions(run, count):
    """Data of count long forms distinct to the run, one a line, and the
    lines the scan finds in it: the middle group ends in 9, so that no short
    form hides in a long one."""
    lines = [b"%d.%02d9.%03d" % (run, i // 1000 % 100, i % 1000) for i in range(count)]
    return b"\r\n".join(lines) + b"\r\n", [line + b"\r\n" for line in lines]


def received(sock):
    """The messages read from sock until its other end is closed."""
    messages = []
    while True:
        message = sock.recv(1 << 16)
        if not message:
            return messages
        messages.append(message)


def read_to_the_end(stream, seconds):
    """All that a pipe gives until its writers have closed it; fails after
    seconds, so that a run that never ends holds up no test."""
    data = bytearray()
    deadline = time.monotonic() + seconds
    while True:
        left = deadline - time.monotonic()
        if left <= 0:
            raise AssertionError("the pipe was not closed within %d s" % seconds)
        if select.select([stream], [], [], left)[0]:
            chunk = os.read(stream.fileno(), 1 << 16)
            if not chunk:
                return bytes(data)
            data.extend(chunk)


def read_within(stream, seconds):
    """What a pipe gives within seconds, or b"" when nothing comes."""
    ready, _, _ = select.select([stream], [], [], seconds)
    return os.read(stream.fileno(), 1 << 16) if ready else b""


class WholeLines(harness.ProgramTestCase):
    def test_each_write_is_one_whole_line(self):
        # Standard output a SOCK_SEQPACKET socket: each write(2) (WriteFile)
        # arrives as one message, so the messages are the writes.
        for build in self.each_build():
            for name, data, lines in CASES:
                with self.subTest(case=name), harness.Folder(data) as folder:
                    ours, theirs = socket.socketpair(socket.AF_UNIX, socket.SOCK_SEQPACKET)
                    with ours, harness.started(build, folder.path, stdin=harness.DEVNULL,
                                               stdout=theirs) as process:
                        theirs.close()
                        messages = received(ours)
                        self.assertEqual(process.wait(timeout=60), 0)
                    self.assertEqual(messages, lines)

    def test_runs_that_share_a_pipe_give_only_whole_lines(self):
        for build in self.each_build():
            # Long enough that the runs overlap (under Wine they start slower
            # and run longer).
            count = 400 if build.wine else 20000
            folders = [harness.Folder(versions(run, count)[0]) for run in range(RUNS)]
            expected = collections.Counter({harness.PROMPT: RUNS})
            for run in range(RUNS):
                expected.update(versions(run, count)[1])
            reading, writing = os.pipe()
            processes = []
            try:
                with os.fdopen(reading, "rb") as pipe:
                    for folder in folders:
                        processes.append(harness.start(build, folder.path, stdin=harness.DEVNULL,
                                                       stdout=writing, stderr=harness.DEVNULL))
                    os.close(writing)
                    writing = None
                    output = read_to_the_end(pipe, 120)
                statuses = [process.wait(timeout=120) for process in processes]
            finally:
                if writing is not None:
                    os.close(writing)
                for process in processes:
                    if process.poll() is None:
                        process.kill()
                        process.wait()
                for folder in folders:
                    folder.__exit__(None, None, None)
            self.assertEqual(statuses, [0] * RUNS)
            got = collections.Counter(line + b"\r\n" for line in output.split(b"\r\n")[:-1])
            broken = [line for line in got if line not in expected]
            self.assertEqual(broken[:5], [], "%d lines that no run wrote" % len(broken))
            self.assertTrue(output.endswith(b"\r\n"))
            self.assertEqual(got, expected)

    def test_prompt_reaches_the_reader_before_the_key_wait(self):
        for build in self.each_build():
            with harness.Folder(harness.TYPICAL) as folder, \
                    harness.started(build, folder.path) as process:
                output = b""
                deadline = time.monotonic() + 60
                while not output.endswith(harness.PROMPT) and time.monotonic() < deadline:
                    chunk = read_within(process.stdout, 1)
                    if not chunk and process.poll() is not None:
                        break
                    output += chunk
                self.assertEqual(output, harness.TYPICAL_OUTPUT)
                self.assertIsNone(process.poll(), "the key wait goes on")
                process.stdin.write(b"x")
                process.stdin.close()
                self.assertEqual(process.wait(timeout=60), 0)
                self.assertEqual(process.stdout.read(), b"")


class LinesAsFound(unittest.TestCase):
    """The scan held after a version number: its line is in the pipe.
    Linux build: hold_reads holds 64-bit processes' reads only."""

    def test_each_version_reaches_the_reader_when_found(self):
        if not os.environ.get("VERSCAN_HOLD_READS"):
            harness.missing("no hold_reads (VERSCAN_HOLD_READS)")
        build = harness.linux()
        with harness.Folder(b"abcd1.234.567 " + bytes(1 << 17)) as folder:
            command = harness.holding_command(build, 1 << 16)
            with harness.started(build, folder.path, stdin=harness.DEVNULL,
                                 command=command) as process:
                harness.wait_until(lambda: harness.reads_held(folder.path) > 0, "the read held",
                                   timeout=60)
                self.assertEqual(read_within(process.stdout, 60), b"1.234.567\r\n")
                harness.release_reads(folder.path)
                rest, _ = process.communicate(timeout=60)
                self.assertEqual(process.returncode, 0)
                self.assertEqual(rest, harness.PROMPT)


if __name__ == "__main__":
    unittest.main()
