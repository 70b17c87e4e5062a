"""Input typed ahead on the terminal belongs to whoever it was typed for.
Keys typed for the shell while the program runs with its standard input
elsewhere stay the shell's; at the key wait the program takes the bytes of
one key and leaves the rest of a paste to the shell; a paste of any size
ends the wait at its first key; a program whose input is not the terminal
sends it no query whose answer the shell could read, and leaves its modes
alone."""
import os
import shlex
import subprocess

import harness
from harness import wait_until
from terminal import PROMPT, PaneTestCase, processes_in, program, program_line, program_pid

BOUND = 30  # seconds, generously

CURSOR_QUERY = b"\x1b[6n"

# Command lines for an interactive bash that run the program with its input
# elsewhere but its output on the terminal, in the terminal's foreground
# until the file go is there.  Asked then, the answer could come once the
# shell has the terminal back, and reach the shell's next command line.
INPUT_ELSEWHERE = [
    # No job control in the subshell: the program's input is /dev/null.
    ("an asynchronous list of a subshell",
     "( %s & until [ -e go ]; do sleep 0.05; done )"),
    ("input from a file", "%s <key; until [ -e go ]; do sleep 0.05; done"),
    # Its key wait reads the pipe, which ends once the file end is there.
    ("a pipe in an asynchronous list",
     "( until [ -e end ]; do sleep 0.05; done | %s & until [ -e go ]; do sleep 0.05; done )"),
]


class TypedAhead(PaneTestCase):
    def shell_output(self, pane, text):
        pane.wait_for_screen(lambda screen: text in screen, "%r as a line of its own" % text,
                             BOUND)

    def test_a_line_typed_for_the_shell_during_a_run_reaches_the_shell(self):
        pane = self.open_shell("bash")
        with open(os.path.join(pane.folder, "key"), "w") as f:
            f.write("k")
        # The program starts once the test has typed the next line.
        pane.type("stty -g > before; until [ -e go ]; do sleep 0.05; done; %s <key"
                  % program_line())
        pane.type("echo typed-ahead")
        pane.wait_for("echo typed-ahead")
        open(os.path.join(pane.folder, "go"), "w").close()
        pane.wait_for(PROMPT, BOUND)
        self.shell_output(pane, "typed-ahead")
        pane.type("stty -g > after")
        wait_until(lambda: os.path.exists(os.path.join(pane.folder, "after"))
                   and pane.read("after"), "stty ran", BOUND)
        self.assertEqual(pane.read("before"), pane.read("after"))

    def test_the_key_wait_takes_one_key_of_a_paste_and_leaves_the_rest(self):
        pane = self.open_shell("bash")
        pane.type("stty -g > before; %s; stty -g > after" % program_line())
        program_pid(pane.folder)
        pane.wait_for(PROMPT, BOUND)
        pane.send("-l", "xecho pasted-line\r")
        self.shell_output(pane, "pasted-line")
        wait_until(lambda: os.path.exists(os.path.join(pane.folder, "after"))
                   and pane.read("after"), "stty ran", BOUND)
        self.assertEqual(pane.read("before"), pane.read("after"))

    def test_a_big_paste_ends_the_wait_at_its_first_key(self):
        pane, pid = self.open_at_the_prompt()
        paste = os.path.join(pane.folder, "paste")
        with open(paste, "wb") as f:
            f.write(b"x" * (4 << 20))
        pane.tmux("load-buffer", paste)
        pane.tmux("paste-buffer")
        self.assertEqual(pane.status(BOUND), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")


def written(path):
    """What the pane's pipe (tmux pipe-pane) has got so far."""
    try:
        with open(path, "rb") as f:
            return f.read()
    except FileNotFoundError:
        return b""


class InputElsewhere(PaneTestCase):
    def test_the_program_neither_asks_nor_sets_modes_and_the_shell_runs_what_is_typed(self):
        for name, line in INPUT_ELSEWHERE:
            with self.subTest(name):
                pane = self.open_shell("bash")
                with open(os.path.join(pane.folder, "key"), "w") as f:
                    f.write("k")
                raw = os.path.join(pane.folder, "raw")
                pane.tmux("pipe-pane", "-o", "cat > %s" % shlex.quote(raw))
                pane.type("stty -g > before")
                pane.type(line % program_line())
                pane.wait_for(PROMPT, BOUND)
                # The terminal keeps the shell's modes, which the shell
                # could otherwise take back as ours.
                self.assertEqual(pane.read("before"), pane.modes())
                open(os.path.join(pane.folder, "go"), "w").close()
                open(os.path.join(pane.folder, "end"), "w").close()
                wait_until(lambda: not processes_in(pane.folder, program()),
                           "the program ended", BOUND)
                self.assert_shell_runs_the_next_line(pane, "echo typed-$((6 * 7))", "typed-42",
                                                     BOUND)
                # All the program wrote has reached the terminal before the
                # command's output.
                wait_until(lambda: b"typed-42" in written(raw),
                           "the output reached the terminal", BOUND)
                self.assertNotIn(CURSOR_QUERY, written(raw))
                pane.close()
