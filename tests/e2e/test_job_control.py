"""Suspend and resume of the Linux build in a real terminal (tmux), under
the job control of an interactive bash and dash: the shell has its own
modes while the program is stopped, the program takes its modes again and
draws its screen anew when it is continued, and a program started in the
background waits for the foreground before it takes the terminal."""
import os
import shlex
import signal
import unittest

import harness
from harness import wait_until
from terminal import (MIDDLE, PROMPT, PaneTestCase, holding, numbered_versions, process_state,
                      program, program_line, program_pid, spread_out)

LINES = ["2.936", "1.234.567", PROMPT]
SHELLS = ["bash", "dash"]
BOUND = 10  # seconds, generously


def wait_stopped(pid):
    wait_until(lambda: process_state(pid) == "T", "the program stopped", BOUND)


def main_thread(pid):
    """The fields of /proc/PID/task/PID/status: the thread that takes the
    program's signals (its other threads block them)."""
    with open("/proc/%d/task/%d/status" % (pid, pid)) as f:
        return dict(line.split(":\t", 1) for line in f.read().splitlines())


def pending(fields, sig):
    return any(int(fields[name], 16) >> (sig - 1) & 1 for name in ("SigPnd", "ShdPnd"))


def wait_handled(pid, sig, waiting):
    """Waits until the handler of sig has returned: sig no longer pending,
    and the main thread asleep again with the signal mask of its wait
    (waiting, its fields before sig was sent), which the handler's own mask
    replaces until it returns."""
    def handled():
        fields = main_thread(pid)
        return (not pending(fields, sig) and fields["State"].startswith("S")
                and fields["SigBlk"] == waiting["SigBlk"])
    wait_until(handled, "the handler of signal %d returned" % sig, BOUND)


def thread_count(pid):
    return len(os.listdir("/proc/%d/task" % pid))


def rows_below_the_command(screen):
    """The program's rows: the shell's earlier lines, down to the command
    line that started it, stay above them."""
    rows = [row for row in screen if row]
    started = next(i for i, row in enumerate(rows) if row.endswith("verscan"))
    return rows[started + 1:]


def short_program_line(pane):
    """The command line that runs the program through a link in the pane's
    folder: one row of a small pane, wherever the build and the emulator
    are."""
    os.symlink(program(), os.path.join(pane.folder, "verscan"))
    return " ".join(shlex.quote(word) for word in harness.emulator() + ["./verscan"])


def at_the_shells_prompt(pane):
    """The shell waits on its command line: its prompt alone on the cursor's
    row, with the cursor just after it."""
    x, y = pane.cursor()
    return pane.screen()[y].rstrip() == "$" and x == 2


def wait_drawn_anew(pane, gone):
    """Waits until the text gone has left the screen."""
    wait_until(lambda: gone not in "".join(pane.screen()), "the screen drawn anew", BOUND)


# A program in the background whose input is elsewhere only writes: as cat
# would, it writes and ends with tostop off, and the terminal stops it with
# tostop on.  Each case: the shell's setting of tostop, the command line
# (the program as {}) and the status it answers while the job is stopped or
# once it has ended.
BACKGROUND_WRITER_CASES = [
    ("a background job", "-tostop", "{} </dev/null & wait $!", 0),
    ("under timeout in a script", "-tostop", "bash -c 'timeout %d {} </dev/null'" % BOUND, 0),
    ("a background job with tostop", "tostop", "{} </dev/null & wait $!",
     128 + signal.SIGTTOU),
]


class JobControl(PaneTestCase):
    def run_line(self, pane, line, output, timeout=BOUND):
        """Types a command line that writes the file output; waits for it."""
        pane.type(line + " > " + output + ".tmp && mv " + output + ".tmp " + output)
        try:
            wait_until(lambda: os.path.exists(os.path.join(pane.folder, output)), "", timeout)
        except AssertionError:
            raise AssertionError("the shell did not run %r:\n%s"
                                 % (line, "\n".join(pane.screen())))
        return pane.read(output)

    def start_in_shell(self, shell, suffix=""):
        """Starts the program from an interactive shell's command line (with
        suffix after it); answers the pane, the shell's modes before and the
        program's pid."""
        pane = self.open_shell(shell)
        before = self.run_line(pane, "stty -g", "before")
        pane.type(program_line() + suffix)
        return pane, before, program_pid(pane.folder)

    def suspended_at_the_prompt(self, shell, stop=signal.SIGTSTP):
        """Starts the program from an interactive shell and suspends it in
        its key wait with the signal stop; answers as start_in_shell()."""
        pane, before, pid = self.start_in_shell(shell)
        pane.wait_for(PROMPT)
        os.kill(pid, stop)
        wait_stopped(pid)
        pane.wait_for("Stopped", BOUND)
        return pane, before, pid

    def finish(self, pane, pid, modes):
        """Ends the program with a key; its status, and the modes after."""
        pane.send("k")
        # The next line is typed once the program has ended, so that it
        # reaches the shell's command line, not the program's key wait.
        wait_until(lambda: process_state(pid) in (None, "Z"), "the program ended", BOUND)
        # Typed before the shell shows its prompt, the line would be echoed
        # by the terminal and then once more by the shell on one row.
        wait_until(lambda: at_the_shells_prompt(pane), "the shell's prompt", BOUND)
        status = self.run_line(pane, "echo $?", "status")
        self.assertEqual(status.strip(), "0")
        self.assertEqual(self.run_line(pane, "stty -g", "after"), modes)

    def test_suspended_program_leaves_the_shell_its_modes_and_redraws_on_fg(self):
        # Each signal that stops a process, as a key (SIGTSTP) or a read or
        # a change of the terminal in the background would; under dash,
        # which takes the modes a stopped job leaves (bash puts its own back).
        cases = [(shell, signal.SIGTSTP) for shell in SHELLS]
        cases += [("dash", signal.SIGTTIN), ("dash", signal.SIGTTOU)]
        for shell, stop in cases:
            with self.subTest(shell=shell, signal=stop.name):
                pane, before, pid = self.suspended_at_the_prompt(shell, stop)
                self.assertEqual(self.run_line(pane, "stty -g", "stopped"), before)
                # Modes changed meanwhile are the ones to put back at the end.
                changed = self.run_line(pane, "stty -echoctl && stty -g", "changed")
                self.assertNotEqual(changed, before)
                pane.type("fg")
                # Drawn anew: the shell's lines are gone.
                wait_drawn_anew(pane, "Stopped")
                self.assertEqual(rows_below_the_command(pane.screen())[:3], LINES)
                self.finish(pane, pid, changed)
                pane.close()

    def test_bg_leaves_the_shell_its_input_and_fg_redraws(self):
        # In the background the program stops as soon as it looks at the
        # terminal's input: what is typed is the shell's, run on Enter.
        for shell in SHELLS:
            with self.subTest(shell=shell):
                pane, before, pid = self.suspended_at_the_prompt(shell)
                pane.type("bg")
                self.assertEqual(self.run_line(pane, "echo typed-in-the-shell", "typed"),
                                 "typed-in-the-shell\n")
                pane.type("fg")
                wait_drawn_anew(pane, "typed-in-the-shell")
                self.assertEqual(rows_below_the_command(pane.screen())[:3], LINES)
                self.finish(pane, pid, before)
                pane.close()

    def test_with_tostop_a_program_sent_to_the_background_stops_drawing(self):
        if harness.emulator():
            self.skipTest("under qemu-user a SIGTSTP that comes while the program's read is "
                          "held (hold_reads) does not stop it within the wait; not yet made out")
        _, lines = numbered_versions(40)
        half = lines[len(lines) // 2 - 1].decode()
        pane = self.open_shell("bash")
        # The lines in the first 2 MiB, then a long tail of zeros: the key
        # wait, whose own look at the terminal would stop the program too,
        # comes long after the lines.
        data = os.path.join(pane.folder, harness.DATA_NAME)
        spread_out(lines, 2 * MIDDLE)(data)
        os.truncate(data, 512 * MIDDLE)
        before = self.run_line(pane, "set -b; stty tostop && stty -g", "before")
        pane.type(holding(MIDDLE))
        pid = program_pid(pane.folder)
        pane.wait_until_held()
        pane.wait_for(half, BOUND)
        os.killpg(os.getpgid(pid), signal.SIGTSTP)
        wait_stopped(pid)
        pane.wait_for("Stopped", BOUND)
        pane.type("bg")
        pane.release()
        # The rest of the scan would draw: the job stops instead.
        pane.wait_for_screen(lambda screen: "\n".join(screen).count("Stopped") >= 2,
                             "the job stopped again", BOUND)
        wait_stopped(pid)
        screen = "\n".join(pane.screen())
        self.assertNotIn(lines[-1].decode(), screen)
        self.assertNotIn(PROMPT, screen)
        pane.type("fg")
        pane.wait_for(PROMPT, 300)  # after the tail's scan
        self.assertIn(lines[-1].decode(), pane.screen())
        self.finish(pane, pid, before)

    def history(self, pane):
        """The pane's scrollback and screen, each wrapped row joined to the
        next one as the terminal would join them when it grows wider."""
        rows = pane.tmux("capture-pane", "-p", "-J", "-S", "-").split("\n")
        return [row.rstrip() for row in rows], rows

    def test_fg_in_a_small_terminal_shows_the_listing_once_and_keeps_the_shells_lines(self):
        # 60x8: lines of the shell and its command line above, then the
        # program's lines, with the cursor below them on the last row or on
        # the one above it.  The lines the shell writes while the program is
        # stopped scroll the listing up, into the scrollback.
        cases = [("the cursor on the last row", ["one", "two", "three"]),
                 ("the cursor above the last row", ["one", "two"])]
        for name, above in cases:
            with self.subTest(name):
                pane = self.open_shell("bash")
                before = self.run_line(pane, "stty -g", "before")
                pane.resize(60, 8)
                pane.type("clear; " + "; ".join("echo " + line for line in above))
                pane.wait_for_screen(lambda screen: screen[:len(above)] == above,
                                     "the shell's lines")
                pane.type(short_program_line(pane))
                pid = program_pid(pane.folder)
                pane.wait_for(PROMPT)
                self.assertEqual(pane.cursor(), (0, len(above) + 1 + len(LINES)))
                ours, threads = pane.modes(), thread_count(pid)
                os.kill(pid, signal.SIGTSTP)
                wait_stopped(pid)
                pane.wait_for("Stopped", BOUND)
                pane.type("echo a shell line")
                pane.wait_for_screen(lambda screen: "a shell line" in screen, "the shell's line")
                pane.type("fg")
                # The thread that takes the modes again asks where the shell
                # left the cursor, and ends: a key typed before would be
                # input typed ahead, and no question is asked then.
                wait_until(lambda: pane.modes() == ours and thread_count(pid) == threads,
                           "the program took the terminal again", BOUND)
                # Ended by a key, the program has drawn its last frame:
                # whatever it drew after fg stands in the pane.
                self.finish(pane, pid, before)
                history, _ = self.history(pane)
                for line in LINES:
                    self.assertEqual(history.count(line), 1, "\n".join(history))
                for line in above + ["a shell line", "$ fg"]:
                    self.assertIn(line, history)
                pane.close()

    def test_fg_draws_the_screen_anew_without_the_shells_wrap_marks(self):
        # A line of the shell wrapped over two of the program's rows below
        # its cursor: drawn anew, those rows are no longer one line.
        pane = self.open_shell("bash")
        before = self.run_line(pane, "stty -g", "before")
        pane.type(program_line())
        pid = program_pid(pane.folder)
        pane.wait_for(PROMPT)
        os.kill(pid, signal.SIGTSTP)
        wait_stopped(pid)
        pane.wait_for("Stopped", BOUND)
        pane.type("printf '%0120d\\n' 0")
        pane.wait_for("0" * 80)
        pane.type("fg")
        wait_drawn_anew(pane, "0" * 80)
        self.finish(pane, pid, before)
        _, rows = self.history(pane)
        self.assertEqual([row for row in rows if len(row) > 80], [])

    def test_program_started_in_the_background_waits_for_the_foreground(self):
        for shell in SHELLS:
            with self.subTest(shell=shell):
                pane, before, pid = self.start_in_shell(shell, " &")
                wait_stopped(pid)
                self.assertEqual(self.run_line(pane, "stty -g", "stopped"), before)
                pane.type("fg")
                pane.wait_for(PROMPT, BOUND)
                self.finish(pane, pid, before)
                pane.close()

    def test_program_whose_input_is_elsewhere_writes_in_the_background_as_cat_does(self):
        for name, tostop, line, status in BACKGROUND_WRITER_CASES:
            with self.subTest(name):
                pane = self.open_shell("bash")
                before = self.run_line(pane, "stty %s && stty -g" % tostop, "before")
                # wait answers once the job has ended, or has stopped.
                answered = self.run_line(pane, line.format(program_line()) + "; echo $?",
                                         "status", 2 * BOUND)
                self.assertEqual(answered, "%d\n" % status, "\n".join(pane.screen()))
                if status == 0:
                    screen = "\n".join(pane.screen())
                    self.assertIn("\n".join(LINES), screen)
                else:
                    pid = program_pid(pane.folder)
                    wait_stopped(pid)
                    self.assertNotIn(PROMPT, "\n".join(pane.screen()))
                    # In the foreground it goes on and ends: its input has.
                    pane.type("fg")
                    pane.wait_for(PROMPT, BOUND)
                    wait_until(lambda: process_state(pid) in (None, "Z"),
                               "the program ended", BOUND)
                self.assertEqual(self.run_line(pane, "stty -g", "after"), before)
                pane.close()


class StopAndContinue(PaneTestCase):
    def test_stop_from_outside_then_continue_redraws_the_screen(self):
        pane, pid = self.open_at_the_prompt()
        os.kill(pid, signal.SIGSTOP)
        wait_stopped(pid)
        with open(pane.tty, "w") as terminal:
            terminal.write("\x1b[2J\x1b[Hscribbled over")
        pane.wait_for("scribbled over")
        os.kill(pid, signal.SIGCONT)
        wait_drawn_anew(pane, "scribbled")
        self.assertEqual(pane.screen()[:4], LINES + [""])
        self.assertEqual(pane.cursor(), (0, 3))
        self.assert_ends_on_a_key(pane)

    def test_suspend_without_job_control_keeps_the_program_and_its_modes(self):
        # The program is in the terminal's first process group, which has no
        # parent in the session to continue it: the system discards the stop.
        pane, pid = self.open_at_the_prompt()
        ours = pane.modes()
        waiting = main_thread(pid)
        self.assertFalse(pending(waiting, signal.SIGTSTP))
        os.kill(pid, signal.SIGTSTP)
        wait_handled(pid, signal.SIGTSTP, waiting)
        # Running or asleep in its key wait, not stopped.
        self.assertIn(process_state(pid), ("R", "S"))
        self.assertEqual(pane.modes(), ours)
        # One key without Enter ends the wait: the modes are ours.
        self.assert_ends_on_a_key(pane)


if __name__ == "__main__":
    unittest.main()
