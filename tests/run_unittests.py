"""Runs the Python test modules named on the command line from the current
folder, as `python3 -m unittest -v` does, for ctest: the exit status is 0
when every test passed, SKIPPED when none failed but some were skipped (the
ctest test then shows as skipped, with the reasons in its output), and 1
when one failed.  With VERSCAN_CASES set, only the cases it names run.

Whatever ends the run (its end, a failure, ctest killing it at its
timeout), no process it started outlives it: a watchdog outside ctest's
tree of processes waits for the run's end and then kills every process that
carries the run's mark in its environment (GUARD), which the run's own
processes inherit; a tmux server, which leaves the tree, among them.  Wine's
own processes are left alone: one prefix's server and services are shared
by the tests that run side by side, and end by themselves once idle."""
import os
import select
import signal
import sys
import time
import unittest

SKIPPED = 77  # the ctest tests' SKIP_RETURN_CODE

# The environment variable that marks the run's processes.
GUARD = "VERSCAN_TEST_GUARD"
# The environment variable that picks the cases to run: those whose name
# (module.Class.test_name) holds its value, or matches it where it has a *.
CASES = "VERSCAN_CASES"


def marked(mark):
    """The processes, other than this one, whose environment holds mark."""
    needle = ("%s=%s\0" % (GUARD, mark)).encode()
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit() or int(name) == os.getpid():
            continue
        try:
            with open("/proc/%s/environ" % name, "rb") as f:
                if needle not in b"\0" + f.read():
                    continue
            if os.path.basename(os.readlink("/proc/%s/exe" % name)).startswith("wine"):
                continue
        except OSError:
            continue  # ended meanwhile, or a zombie
        found.append(int(name))
    return found


def end_marked(mark):
    """Kills the processes marked with mark, stopped first so that none
    starts another meanwhile, until none is left."""
    for _ in range(100):
        pids = marked(mark)
        if not pids:
            return
        for sig in (signal.SIGSTOP, signal.SIGKILL):
            for pid in pids:
                try:
                    os.kill(pid, sig)
                except ProcessLookupError:
                    pass
        time.sleep(0.05)


def watch(mark):
    """Starts the watchdog: a process of its own session, no child of this
    one, which ends the marked processes once this one has ended."""
    run = os.pidfd_open(os.getpid())
    child = os.fork()
    if child:
        os.close(run)
        os.waitpid(child, 0)
        return
    try:
        os.setsid()
        if os.fork():
            os._exit(0)
        # Holds none of the run's streams, which ctest reads to their end.
        null = os.open(os.devnull, os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        os.closerange(3, run)
        os.closerange(run + 1, 1 << 16)
        select.select([run], [], [])
        end_marked(mark)
    finally:
        os._exit(0)


def main(names):
    mark = "%d.%d" % (os.getpid(), time.time_ns())
    os.environ[GUARD] = mark
    watch(mark)
    sys.path.insert(0, os.getcwd())
    loader = unittest.TestLoader()
    pattern = os.environ.get(CASES)
    if pattern:
        loader.testNamePatterns = [pattern if "*" in pattern else "*%s*" % pattern]
    suite = loader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if pattern and result.testsRun == 0:
        print("no case matches %s=%s" % (CASES, pattern), file=sys.stderr)
        return 1
    if result.skipped:
        print("skipped:", file=sys.stderr)
        for test, reason in result.skipped:
            print("  %s: %s" % (test, reason), file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
