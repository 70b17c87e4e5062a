"""Suspend and resume of the Linux build in a real terminal (tmux), under
the job control of an interactive bash and dash: the shell has its own
modes while the program is stopped, the program takes its modes again and
draws its screen anew when it is continued, and a program started in the
background waits for the foreground before it takes the terminal."""
import os
import signal
import time
import unittest

import harness
from terminal_session import (Pane, have_tmux, process_state, program, program_pid,
                              wait_until)

TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"
LINES = ["2.936", "1.234.567", "Press any key to continue"]
SHELLS = ["bash", "dash"]
BOUND = 10  # seconds, generously


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class JobControl(unittest.TestCase):
    def start_shell(self, name):
        folder = harness.Folder(TYPICAL)
        self.addCleanup(folder.__exit__)
        pane = Pane.shell(folder.path, name)
        self.addCleanup(pane.close)
        self.folder = folder.path
        self.pane = pane
        return pane

    def file(self, name):
        return os.path.join(self.folder, name)

    def run_line(self, line, output):
        """Types a command line that writes the file output; waits for it."""
        self.pane.type(line + " > " + output + ".tmp && mv " + output + ".tmp " + output)
        try:
            wait_until(lambda: os.path.exists(self.file(output)), "", BOUND)
        except AssertionError:
            raise AssertionError("the shell did not run %r:\n%s"
                                 % (line, "\n".join(self.pane.screen())))
        return self.pane.read(output)

    def finish(self, pane, modes):
        """Ends the program with a key; its status, and the modes after."""
        pane.send("k")
        status = self.run_line("echo $?", "status")
        self.assertEqual(status.strip(), "0")
        self.assertEqual(self.run_line("stty -g", "after"), modes)

    def test_suspended_program_leaves_the_shell_its_modes_and_redraws_on_fg(self):
        for shell in SHELLS:
            with self.subTest(shell=shell):
                pane = self.start_shell(shell)
                before = self.run_line("stty -g", "before")
                pane.type("'%s'" % program())
                pane.wait_for("Press any key to continue")
                pid = program_pid(self.folder)
                os.kill(pid, signal.SIGTSTP)
                wait_until(lambda: process_state(pid) == "T", "the program stopped", BOUND)
                pane.wait_for("Stopped", BOUND)
                self.assertEqual(self.run_line("stty -g", "stopped"), before)
                # Modes changed meanwhile are the ones to put back at the end.
                changed = self.run_line("stty -echoctl && stty -g", "changed")
                self.assertNotEqual(changed, before)
                pane.type("fg")
                # Drawn anew: the shell's lines are gone.
                wait_until(lambda: "Stopped" not in "".join(pane.screen()),
                           "the screen drawn anew", BOUND)
                self.assertEqual([line for line in pane.screen() if line][:3], LINES)
                self.finish(pane, changed)
                pane.close()

    def test_program_started_in_the_background_waits_for_the_foreground(self):
        for shell in SHELLS:
            with self.subTest(shell=shell):
                pane = self.start_shell(shell)
                before = self.run_line("stty -g", "before")
                pane.type("'%s' &" % program())
                pid = program_pid(self.folder)
                wait_until(lambda: process_state(pid) == "T", "the program stopped", BOUND)
                self.assertEqual(self.run_line("stty -g", "stopped"), before)
                pane.type("fg")
                pane.wait_for("Press any key to continue", BOUND)
                self.finish(pane, before)
                pane.close()


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class StopAndContinue(unittest.TestCase):
    def start(self):
        folder = harness.Folder(TYPICAL)
        self.addCleanup(folder.__exit__)
        pane = Pane.script(folder.path, "'%s'" % program())
        self.addCleanup(pane.close)
        pane.wait_for("Press any key to continue")
        return pane, program_pid(folder.path)

    def test_stop_from_outside_then_continue_redraws_the_screen(self):
        pane, pid = self.start()
        os.kill(pid, signal.SIGSTOP)
        wait_until(lambda: process_state(pid) == "T", "the program stopped", BOUND)
        with open(pane.tty, "w") as terminal:
            terminal.write("\x1b[2J\x1b[Hscribbled over")
        pane.wait_for("scribbled over")
        os.kill(pid, signal.SIGCONT)
        wait_until(lambda: "scribbled" not in "".join(pane.screen()), "the screen drawn anew",
                   BOUND)
        self.assertEqual(pane.screen()[:4], LINES + [""])
        self.assertEqual(pane.cursor(), (0, 3))
        pane.send("k")
        self.assertEqual(pane.status(), 0)
        self.assertTrue(pane.modes_kept())

    def test_suspend_without_job_control_keeps_the_program_and_its_modes(self):
        # The program is in the terminal's first process group, which has no
        # parent in the session to continue it: the system discards the stop.
        pane, pid = self.start()
        ours = pane.modes()
        os.kill(pid, signal.SIGTSTP)
        time.sleep(0.3)  # the handler's work leaves no state to wait for
        self.assertEqual(process_state(pid), "S")
        self.assertEqual(pane.modes(), ours)
        # One key without Enter ends the wait: the modes are ours.
        pane.send("k")
        self.assertEqual(pane.status(), 0)
        self.assertTrue(pane.modes_kept())


if __name__ == "__main__":
    unittest.main()
