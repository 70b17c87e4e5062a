"""Descriptors that someone else set non-blocking: the Linux build waits
where a write answers EAGAIN, and loses nothing.  A terminal that stops
reading for a while (tmux, its server stopped) and a pipe read late.  The
key wait on a non-blocking pipe is in test_keywait.py."""
import os
import shlex
import signal
import sys
import time
import unittest

import harness
from terminal import HEIGHT, PROMPT, PaneTestCase, numbered_versions, program, program_pid

# Starts the program with the descriptor given first set non-blocking.
NONBLOCKING = ("import fcntl, os, sys; fd = int(sys.argv[1]); "
               "fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK); "
               "os.execv(sys.argv[2], sys.argv[2:])")

STOPPED_SECONDS = 1.5


class NonBlockingTerminal(PaneTestCase):
    def test_a_terminal_that_stops_reading_loses_no_line(self):
        data, lines = numbered_versions(5000)
        # The program starts once the terminal has stopped reading: its
        # output overflows the terminal's buffer, and it has written all of
        # it (after a second's wait for the cursor position report that does
        # not come) before the terminal reads again.
        pane = self.open_pane(data, "while [ ! -e go ]; do sleep 0.05; done; %s -c %s 1 %s"
                              % tuple(map(shlex.quote, (sys.executable, NONBLOCKING, program()))))
        server = pane.server_pid()
        os.kill(server, signal.SIGSTOP)
        try:
            open(os.path.join(pane.folder, "go"), "w").close()
            program_pid(pane.folder)
            time.sleep(1 + STOPPED_SECONDS)
        finally:
            os.kill(server, signal.SIGCONT)
        pane.wait_for(PROMPT, 60)
        expected = [line.decode() for line in lines[-(HEIGHT - 2):]]
        self.assertEqual(pane.screen(), expected + [PROMPT, ""])
        self.assertEqual(pane.cursor(), (0, HEIGHT - 1))
        self.assert_ends_on_a_key(pane)


def standard_output_non_blocking():
    os.set_blocking(1, False)


class NonBlockingPipes(unittest.TestCase):
    def test_a_slow_reader_of_a_non_blocking_pipe_gets_every_byte(self):
        data, lines = numbered_versions(100000)
        expected = b"".join(line + b"\r\n" for line in lines) + harness.PROMPT
        with harness.Folder(data) as folder, \
                harness.started(harness.linux(), folder.path,
                                preexec_fn=standard_output_non_blocking) as process:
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
        self.assertEqual(err, b"")
        self.assertEqual(status, 0)
        self.assertEqual(len(got), len(expected))
        self.assertEqual(got, expected)


if __name__ == "__main__":
    unittest.main()
