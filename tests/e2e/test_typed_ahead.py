"""Input typed ahead on the terminal belongs to whoever it was typed for.
Keys typed for the shell while the program runs with its standard input
elsewhere stay the shell's; at the key wait the program takes the bytes of
one key and leaves the rest of a paste to the shell; a paste of any size
ends the wait at its first key."""
import os
import shlex
import subprocess

import harness
from harness import wait_until
from terminal import PROMPT, PaneTestCase, program, program_pid

BOUND = 30  # seconds, generously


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
                  % shlex.quote(program()))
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
        pane.type("stty -g > before; %s; stty -g > after" % shlex.quote(program()))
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
