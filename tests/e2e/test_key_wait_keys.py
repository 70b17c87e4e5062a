"""What ends the Linux build's key wait on a terminal of the test's own: the
keys of modern terminals (the kitty keyboard protocol, xterm's
modifyOtherKeys) end it, mouse reports, focus events and a modifier alone
do not.  The bytes are sent in one write, the key last but one: the wait
takes the bytes up to the key and leaves the last byte in the terminal."""
import os
import termios
import unittest

import harness
from terminal import Pty, program, program_words

LEFT = b"z"

CASES = [
    ("kitty key", b"\x1b[97u"),
    ("kitty key with modifiers", b"\x1b[97;5u"),
    ("modifyOtherKeys key", b"\x1b[27;5;97~"),
    ("X10 mouse report, then a key", b"\x1b[M !!k"),
    ("SGR mouse press and release, then a key", b"\x1b[<0;10;5M\x1b[<0;10;5mk"),
    ("focus in and out, then a key", b"\x1b[I\x1b[Ok"),
    ("kitty shift alone and a release, then a key", b"\x1b[57441;2u\x1b[97;1:3uk"),
]


def left_in(terminal):
    """The input still waiting on the terminal, read without waiting."""
    attributes = termios.tcgetattr(terminal.slave)
    attributes[3] &= ~termios.ICANON
    attributes[6][termios.VMIN] = 0
    attributes[6][termios.VTIME] = 0
    termios.tcsetattr(terminal.slave, termios.TCSANOW, attributes)
    try:
        return os.read(terminal.slave, 1024)
    except BlockingIOError:
        return b""


class KeyWaitKeys(unittest.TestCase):
    def test_keys_end_the_wait_and_reports_do_not(self):
        for name, keys in CASES:
            with self.subTest(name), harness.Folder(harness.TYPICAL) as folder, \
                    Pty() as terminal:
                before = terminal.modes()
                process = terminal.start(program_words(), folder.path,
                                         dict(os.environ, TERM="xterm"))
                for _ in terminal.output(process, key=keys + LEFT, timeout=60):
                    pass
                self.assertEqual(process.wait(), 0)
                self.assertEqual(terminal.modes(), before)
                self.assertEqual(left_in(terminal), LEFT)


if __name__ == "__main__":
    unittest.main()
