"""The Linux build under tight limits in a real terminal (tmux): with too few
descriptors for the control pipe, with memory only for small thread stacks,
and with no thread at all (a user allowed one process).  The key wait, the
signals of the control events and the others still end the run, and the
terminal's modes are put back each time."""
import os
import resource
import shlex
import shutil
import signal
import unittest

import harness
from terminal import PaneTestCase, program, program_pid

BOUND = 30  # seconds, generously

# Shell command lines that run the program (%s) under a limit.
LIMITS = [
    ("few descriptors", "(ulimit -n 4; exec %s)"),
    ("memory for small stacks only", "(ulimit -v 12000; exec %s)"),
    ("no thread", "setpriv --reuid=nobody --regid=nogroup --clear-groups "
                  "bash -c 'ulimit -u 1; exec \"$0\"' %s"),
]

# How each run ends: a signal sent, or keys typed; the status then.
ENDINGS = [
    ("SIGTERM", signal.SIGTERM, None, 128 + signal.SIGTERM),
    ("SIGINT", signal.SIGINT, None, 128 + signal.SIGINT),
    ("SIGHUP", signal.SIGHUP, None, 128 + signal.SIGHUP),
    ("SIGQUIT", signal.SIGQUIT, None, 128 + signal.SIGQUIT),
    ("SIGUSR1", signal.SIGUSR1, None, 128 + signal.SIGUSR1),
    ("Ctrl+\\", None, "C-\\", 128 + signal.SIGQUIT),
    ("Ctrl+C, a key", None, "C-c", 0),
    ("a key", None, "k", 0),
]


def descriptor_limit(limit):
    """A set-up for the child: at most limit descriptors open."""
    return lambda: resource.setrlimit(resource.RLIMIT_NOFILE, (limit, limit))


class DescriptorLimit(unittest.TestCase):
    def test_the_control_pipes_never_take_the_data_files_descriptor(self):
        # Three for the standard streams and one for the data file (the
        # loader needs that one too); the control thread's two pipes take
        # theirs only beside them.
        build = harness.linux()
        for limit in range(4, 10):
            with self.subTest(limit=limit), harness.Folder(harness.TYPICAL) as folder:
                result = harness.run(build, folder.path, stdin=harness.DEVNULL,
                                     preexec_fn=descriptor_limit(limit))
                self.assertEqual((result.status, result.stdout),
                                 (0, harness.TYPICAL_OUTPUT), result.stderr)


@unittest.skipUnless(shutil.which("setpriv"), "setpriv is not installed")
class Limits(PaneTestCase):
    def test_every_ending_puts_the_modes_back(self):
        for limit, line in LIMITS:
            for name, number, keys, status in ENDINGS:
                with self.subTest(limit=limit, ending=name):
                    # Another user may run it: a copy of the program, the
                    # folder and the data file are open to all, wherever the
                    # build lies.
                    pane = self.open_pane(command=line % "./verscan",
                                          before="chmod 755 . && chmod 666 agidata.ovl && "
                                                 "cp %s verscan" % shlex.quote(program()))
                    pid = program_pid(pane.folder, exe=os.path.join(pane.folder, "verscan"))
                    pane.wait_for_modes_taken()
                    if number is not None:
                        os.kill(pid, number)
                    else:
                        pane.send(keys)
                    self.assertEqual(pane.status(BOUND), status)
                    self.assertTrue(pane.modes_kept(), "the modes were not put back")
                    pane.close()


if __name__ == "__main__":
    unittest.main()
