"""Runs the Python test modules named on the command line from the current
folder, as `python3 -m unittest -v` does, for ctest: the exit status is 0
when every test passed, SKIPPED when none failed but some were skipped (the
ctest test then shows as skipped, with the reasons in its output), and 1
when one failed."""
import os
import sys
import unittest

SKIPPED = 77  # the ctest tests' SKIP_RETURN_CODE


def main(names):
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(names)
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful():
        return 1
    if result.skipped:
        print("skipped:", file=sys.stderr)
        for test, reason in result.skipped:
            print("  %s: %s" % (test, reason), file=sys.stderr)
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
