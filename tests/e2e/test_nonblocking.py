"""Descriptors that someone else set non-blocking: the Linux build waits
where a write answers EAGAIN, and loses nothing.  A terminal that stops
reading for a while (tmux, its server stopped) and a pipe read late.  The
key wait on a non-blocking pipe is in test_keywait.py."""
import array
import fcntl
import os
import select
import shlex
import signal
import sys
import termios
import unittest

import harness
from harness import wait_until
from terminal import (HEIGHT, POLL, PROMPT, PaneTestCase, fed_block_by_block, holding,
                      in_syscall, numbered_versions, program, program_words, program_pid, syscalls)

# Starts the program with the descriptor given first set non-blocking.
NONBLOCKING = ("import fcntl, os, sys; fd = int(sys.argv[1]); "
               "fcntl.fcntl(fd, fcntl.F_SETFL, fcntl.fcntl(fd, fcntl.F_GETFL) | os.O_NONBLOCK); "
               "os.execv(sys.argv[2], sys.argv[2:])")

BOUND = 60  # seconds, generously


def frame_thread_waits(pid):
    """Whether a thread besides the main one waits in poll: the frame
    thread, for the terminal to take what a write met EAGAIN for."""
    return any(call == POLL for thread, call in syscalls(pid).items() if thread != pid)


def bytes_in_pipe(fd):
    """The bytes waiting in the pipe whose read end is fd (FIONREAD)."""
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


class NonBlockingTerminal(PaneTestCase):
    def test_a_terminal_that_stops_reading_loses_no_line(self):
        # Frames merge what scrolls between them: only many frames of
        # distinct lines give more than the terminal's buffer holds, so the
        # scan is fed a block at a time until they have.
        data, lines = fed_block_by_block(16384)
        # The program is fed once the terminal has stopped reading: its
        # output overflows the terminal's buffer, and its writer waits for
        # the terminal before the terminal reads again.
        pane = self.open_pane(data, holding(0, " ".join(
            map(shlex.quote, (sys.executable, "-c", NONBLOCKING, "1", *program_words())))))
        pid = program_pid(pane.folder)
        pane.wait_until_held()
        server = pane.server_pid()
        os.kill(server, signal.SIGSTOP)
        try:
            pane.feed_until(lambda: frame_thread_waits(pid), "a write waited for the terminal")
            pane.release()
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
            # The reader starts once the pipe is full and the program waits
            # in poll for room.
            wait_until(lambda: in_syscall(process.pid, POLL), "a write waited for the pipe", BOUND)
            # A write of at most PIPE_BUF bytes meets EAGAIN only where less
            # room than that is left.
            room = fcntl.fcntl(process.stdout.fileno(), fcntl.F_GETPIPE_SZ)
            room -= bytes_in_pipe(process.stdout.fileno())
            self.assertLess(room, select.PIPE_BUF, "the write waited with room in the pipe")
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
