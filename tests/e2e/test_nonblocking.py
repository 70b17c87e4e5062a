"""Descriptors that someone else set non-blocking: the Linux build waits
where a write or read answers EAGAIN, and loses nothing.  A terminal that
stops reading for a while (tmux, its server stopped), a pipe read slowly,
and the key wait on an empty pipe."""
import os
import signal
import subprocess
import sys
import time
import unittest

import harness
from terminal_session import (HEIGHT, Pane, cpu_seconds, have_tmux, numbered_versions,
                              process_state, program, program_pid, wait_until)

# Starts the program with the descriptor given first set non-blocking.
NONBLOCKING = ("import fcntl, os, sys; fd = int(sys.argv[1]); "
               "fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK); "
               "os.execv(sys.argv[2], sys.argv[2:])")

STOPPED_SECONDS = 1.5


def set_nonblocking(fd):
    os.set_blocking(fd, False)


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class NonBlockingTerminal(unittest.TestCase):
    def test_a_terminal_that_stops_reading_loses_no_line(self):
        data, lines = numbered_versions(5000)
        with harness.Folder(data) as folder:
            # The program starts once the terminal has stopped reading: its
            # output overflows the terminal's buffer, and it has written all
            # of it (after a second's wait for the cursor position report
            # that does not come) before the terminal reads again.
            go = os.path.join(folder.path, "go")
            pane = Pane.script(folder.path, "while [ ! -e go ]; do sleep 0.05; done; '%s' -c '%s' 1 '%s'"
                               % (sys.executable, NONBLOCKING, program()))
            self.addCleanup(pane.close)
            server = pane.server_pid()
            os.kill(server, signal.SIGSTOP)
            try:
                open(go, "w").close()
                program_pid(folder.path)
                time.sleep(1 + STOPPED_SECONDS)
            finally:
                os.kill(server, signal.SIGCONT)
            pane.wait_for("Press any key to continue", 60)
            expected = [line.decode() for line in lines[-(HEIGHT - 2):]]
            self.assertEqual(pane.screen(), expected + ["Press any key to continue", ""])
            self.assertEqual(pane.cursor(), (0, HEIGHT - 1))
            pane.send("k")
            self.assertEqual(pane.status(), 0)
            self.assertTrue(pane.modes_kept())


class NonBlockingPipes(unittest.TestCase):
    def test_a_slow_reader_of_a_non_blocking_pipe_gets_every_byte(self):
        data, lines = numbered_versions(100000)
        expected = b"".join(line + b"\r\n" for line in lines) + harness.PROMPT
        with harness.Folder(data) as folder:
            process = subprocess.Popen([program()], cwd=folder.path, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       preexec_fn=lambda: set_nonblocking(1))
            try:
                process.stdin.write(b"k")
                process.stdin.close()
                # The reader starts late: the pipe is full for a while.
                time.sleep(STOPPED_SECONDS)
                got = b""
                while True:
                    chunk = os.read(process.stdout.fileno(), 1 << 16)
                    if not chunk:
                        break
                    got += chunk
                status = process.wait(timeout=60)
                err = process.stderr.read()
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                process.stdout.close()
                process.stderr.close()
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)
        self.assertEqual(len(got), len(expected))
        self.assertEqual(got, expected)

    def test_the_key_wait_on_an_empty_non_blocking_pipe_waits(self):
        with harness.Folder(b"1.234.567") as folder:
            process = subprocess.Popen([program()], cwd=folder.path, stdin=subprocess.PIPE,
                                       stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                       preexec_fn=lambda: set_nonblocking(0))
            try:
                prompt = b"1.234.567\r\n" + harness.PROMPT
                self.assertEqual(process.stdout.read(len(prompt)), prompt)
                before = cpu_seconds(process.pid)
                time.sleep(1.0)
                self.assertIsNone(process.poll(), "the wait ended without a key")
                self.assertLess(cpu_seconds(process.pid) - before, 0.3, "the wait spins")
                process.stdin.write(b"k")
                process.stdin.flush()
                self.assertEqual(process.wait(timeout=60), 0)
                self.assertEqual(process.stderr.read(), b"")
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
                for stream in (process.stdin, process.stdout, process.stderr):
                    stream.close()


if __name__ == "__main__":
    unittest.main()
