"""The test runner itself: a test that ctest kills at its timeout leaves no
process behind, not even the tmux server it started and the program held in
its pane."""
import os
import subprocess
import sys
import tempfile
import unittest

from harness import wait_until
from terminal import processes_in

TESTS = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(TESTS, os.pardir, "run_unittests.py")

# The inner test's timeouts, tried in turn: it must have started its
# processes before ctest kills it, however slow the machine is.
TIMEOUTS = [10, 40]

TESTFILE = """\
add_test(held "{python}" "{runner}" held_until_killed)
set_tests_properties(held PROPERTIES TIMEOUT {timeout} WORKING_DIRECTORY "{tests}"
                     ENVIRONMENT "VERSCAN_LEFTOVERS={leftovers};PYTHONDONTWRITEBYTECODE=1")
"""


def gone(pid, start):
    """Whether the process that started at start has ended (a zombie has)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return True
    return fields[0] == "Z" or int(fields[19]) != start


class KilledAtTimeout(unittest.TestCase):
    def test_a_test_killed_at_its_timeout_leaves_no_process(self):
        ctest = os.environ["VERSCAN_CTEST"]
        with tempfile.TemporaryDirectory(prefix="verscan-ctest-") as folder:
            leftovers = os.path.join(folder, "leftovers")
            for timeout in TIMEOUTS:
                with open(os.path.join(folder, "CTestTestfile.cmake"), "w") as f:
                    f.write(TESTFILE.format(python=sys.executable, runner=RUNNER,
                                            timeout=timeout, tests=TESTS, leftovers=leftovers))
                run = subprocess.run([ctest, "--output-on-failure"], cwd=folder,
                                     stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                     stderr=subprocess.STDOUT, timeout=timeout + 30)
                output = run.stdout.decode(errors="replace")
                self.assertIn("Timeout", output)
                if os.path.exists(leftovers):
                    break
            else:
                self.fail("the held test did not start its processes:\n" + output)
            with open(leftovers) as f:
                lines = f.read().splitlines()
        pane_folder, socket_path = lines[0], lines[1]
        started = [tuple(map(int, line.split())) for line in lines[2:]]
        # The tmux server, the pane's shell, hold_reads and the program.
        self.assertGreaterEqual(len(started), 4, lines)
        wait_until(lambda: all(gone(pid, start) for pid, start in started),
                   "the killed test's processes ended")
        self.assertEqual(processes_in(pane_folder), [])
        # A killed tmux server leaves its socket behind, which the killed
        # test could not remove.
        if os.path.lexists(socket_path):
            os.unlink(socket_path)


if __name__ == "__main__":
    unittest.main()
