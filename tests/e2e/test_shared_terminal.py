"""The Linux build sharing its terminal with another program (tmux): with
standard output elsewhere (a pager, a file) the terminal's modes are taken
only when the key wait begins, and put back only if they are still the ones
the program set."""
import os
import shutil
import unittest

import harness
from terminal_session import Pane, have_tmux, process_state, program, program_pid, wait_until

TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"
TYPICAL_OUTPUT = b"2.936\r\n1.234.567\r\n" + harness.PROMPT
BOUND = 10  # seconds, generously


def slow_scan_folder(megabytes):
    """A data file that takes the scan a while: TYPICAL, then zero bytes."""
    folder = harness.Folder(TYPICAL)
    with open(folder.data_path(), "r+b") as f:
        f.truncate(megabytes << 20)
    return folder


@unittest.skipUnless(have_tmux(), "tmux is not installed")
class SharedTerminal(unittest.TestCase):
    def start(self, megabytes, command):
        folder = slow_scan_folder(megabytes)
        self.addCleanup(folder.__exit__)
        pane = Pane.script(folder.path, command, env={"LESSHISTFILE": "-", "LESS": ""})
        self.addCleanup(pane.close)
        return folder, pane

    @unittest.skipUnless(shutil.which("less"), "less is not installed")
    def test_a_pager_and_the_program_leave_the_shell_its_modes(self):
        # The scan outlasts the pager's start, so that the pager has set its
        # modes when the program takes its own.
        folder, pane = self.start(48, "'%s' | less" % program())
        ours = program_pid(folder.path)
        pager = program_pid(folder.path, exe=shutil.which("less"))
        pane.wait_for("Press any key to continue")
        # Both read the terminal: either may get a key.  Quit the pager with
        # q; the program ends on any key (Enter once the pager has put the
        # shell's modes back).
        for _ in range(10):
            running = [pid for pid in (ours, pager) if process_state(pid) not in (None, "Z")]
            if not running:
                break
            pane.send("q" if pager in running else "Enter")
            try:
                wait_until(lambda: any(process_state(pid) in (None, "Z") for pid in running),
                           "", 2)
            except AssertionError:
                pass
        self.assertEqual(pane.status(BOUND), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")

    def test_ctrl_c_during_a_scan_to_a_file_is_the_key(self):
        folder, pane = self.start(128, "'%s' > out" % program())
        program_pid(folder.path)
        # Standard output is a file: the terminal keeps the shell's modes
        # during the scan, so Ctrl+C raises SIGINT, which becomes the key.
        self.assertEqual(pane.modes(), pane.read("stty.before"))
        pane.send("C-c")
        self.assertEqual(pane.status(120), 0)
        self.assertTrue(pane.modes_kept())
        with open(os.path.join(folder.path, "out"), "rb") as f:
            self.assertEqual(f.read(), TYPICAL_OUTPUT)


if __name__ == "__main__":
    unittest.main()
