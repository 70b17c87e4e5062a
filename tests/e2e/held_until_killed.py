"""A test that never ends on its own, for test_harness.py: it holds a scan
in a tmux pane, writes its pane's folder, the tmux server's socket and the
processes it has started to the file that VERSCAN_LEFTOVERS names, and
waits until it is killed."""
import os
import threading
import unittest

from terminal import PaneTestCase, holding, process_start, processes_in, program_pid, sparse_tail


class HeldUntilKilled(PaneTestCase):
    def test_waits_with_a_held_scan(self):
        pane = self.open_pane(sparse_tail(b"", 1 << 20), holding(0))
        program_pid(pane.folder)
        pane.wait_until_held()
        started = [pane.server_pid()] + processes_in(pane.folder)
        path = os.environ["VERSCAN_LEFTOVERS"]
        with open(path + ".tmp", "w") as f:
            f.write(pane.folder + "\n" + pane.socket_path + "\n")
            for pid in started:
                f.write("%d %d\n" % (pid, process_start(pid)))
        os.rename(path + ".tmp", path)
        threading.Event().wait()


if __name__ == "__main__":
    unittest.main()
