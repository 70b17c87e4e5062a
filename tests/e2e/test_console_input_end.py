"""The end of console input ends the key wait of the Linux build: a terminal
that goes away while SIGHUP is ignored or never comes (setsid), a terminal
that the program may never read, in the background of an orphaned process
group, and one that its input is open on for writing only."""
import os
import pty
import select
import shlex
import time
import unittest

import harness

from harness import wait_until
from terminal import (PROMPT, PROMPT_END, PaneTestCase, processes_in, program, program_line,
                      program_pid)

BOUND = 30  # seconds, generously

# The pane's command line, run under a bash that ignores SIGHUP so that it
# outlives the terminal and writes the status; the program is at its key
# wait when the terminal goes.
GONE_TERMINALS = [
    ("SIGHUP ignored", "%s"),
    ("setsid", "(trap - HUP; exec setsid %s)"),
]


class TerminalGone(PaneTestCase):
    def test_the_wait_ends_when_the_terminal_goes(self):
        for name, line in GONE_TERMINALS:
            with self.subTest(name):
                pane = self.open_pane(command=line % program_line(),
                                      before="trap '' HUP")
                pid = program_pid(pane.folder)
                pane.wait_for(PROMPT)
                pane.close()
                # The pane's bash outlives the terminal: it writes the status.
                wait_until(lambda: os.path.exists(os.path.join(pane.folder, "status")),
                           "the program ended", BOUND)
                self.assertNotIn(pid, processes_in(pane.folder))
                self.assertEqual(pane.read("status").strip(), "0")


# Command lines for an interactive bash that leave the program in the
# background of an orphaned process group, its terminal the shell's.  The
# program starts once the file go is there, after its subshell has ended.
ORPHANED = [
    ("input from the terminal", "( (until [ -e go ]; do sleep 0.05; done; exec %s </dev/tty) & )"),
    ("input from /dev/null", "( (until [ -e go ]; do sleep 0.05; done; exec %s) & )"),
]


class OrphanedBackground(PaneTestCase):
    def test_the_program_ends_and_the_shell_gets_only_what_is_typed(self):
        for name, line in ORPHANED:
            with self.subTest(name):
                pane = self.open_shell("bash")
                pane.type("stty -g > before")
                # touch runs once the subshell has ended: the group is orphaned.
                pane.type(line % program_line() + "; touch launched")
                wait_until(lambda: os.path.exists(os.path.join(pane.folder, "launched")),
                           "the program's subshell ended", BOUND)
                open(os.path.join(pane.folder, "go"), "w").close()
                pane.wait_for(PROMPT, BOUND)
                wait_until(lambda: not processes_in(pane.folder, program()),
                           "the program ended", BOUND)
                # No answer to a cursor position query reaches the shell's
                # next command line.
                self.assert_shell_runs_the_next_line(pane, "echo typed-after", "typed-after",
                                                     BOUND)
                pane.close()


class WriteOnlyTerminal(unittest.TestCase):
    def test_input_open_for_writing_only_ends_the_wait_at_once(self):
        # As `verscan 0>/dev/tty`: input and output one terminal, the input
        # open for writing only.  No key is typed.
        build = harness.linux()
        master, slave = pty.openpty()
        write_only = os.open(os.ttyname(slave), os.O_WRONLY | os.O_NOCTTY)
        try:
            with harness.Folder(harness.TYPICAL) as folder, \
                    harness.started(build, folder.path, stdin=write_only, stdout=slave,
                                    stderr=slave, start_new_session=True) as process:
                output = bytearray()
                deadline = time.monotonic() + BOUND
                while True:
                    if select.select([master], [], [], 0.1)[0]:
                        output.extend(os.read(master, 4096))
                    elif process.poll() is not None:
                        break
                    if time.monotonic() > deadline:
                        self.fail("the wait went on: %r" % bytes(output[-200:]))
                self.assertEqual(process.returncode, 0)
                self.assertIn(PROMPT_END, output)
        finally:
            for fd in (write_only, slave, master):
                os.close(fd)
