"""The lock rules written into the source are checked: Clang's
thread-safety analysis accepts code that keeps them and refuses code that
breaks one, through the project's own annotation macros (a macro that
expanded to nothing would let every rule go unchecked)."""
import os
import subprocess
import unittest

SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lock_rules.cc")
ROOT = os.path.join(os.path.dirname(SOURCE), os.pardir, os.pardir, os.pardir)

# (case, macro, the analysis's words in the error, or None where it compiles)
CASES = [
    ("the rules kept", None, None),
    ("a guarded variable read without its lock", "READ_UNLOCKED",
     "requires holding mutex 'c.lock'"),
    ("a guarded variable written after its lock is let go", "WRITE_AFTER_UNLOCK",
     "requires holding mutex 'c.lock' exclusively"),
    ("a function that needs the lock called without it", "CALL_UNLOCKED",
     "calling function 'ValueHeld' requires holding mutex 'c.lock'"),
    ("a member function of a guarded object called without its lock", "MEMBER_CALL_UNLOCKED",
     "reading variable 'tally' requires holding mutex 'c.lock'"),
    ("a terminal write under the console lock", "WRITE_UNDER_THE_LOCK",
     "cannot call function 'Write' while mutex 'c.lock' is held"),
    ("a terminal read under the console lock", "READ_UNDER_THE_LOCK",
     "cannot call function 'ReadAvailable' while mutex 'c.lock' is held"),
    ("the wait for the foreground under the console lock", "FOREGROUND_WAIT_UNDER_THE_LOCK",
     "cannot call function 'TakeModes' while mutex 'c.lock' is held"),
    ("a guarded variable used while a scoped unlock releases its lock",
     "GUARDED_USE_WHILE_RELEASED", "requires holding mutex 'c.lock'"),
    ("a condition wait without the lock it releases", "CONDITION_WAIT_WITHOUT_THE_LOCK",
     "calling function 'Wait' requires holding mutex 'c.lock'"),
    ("a member of the console that needs its lock called without it", "CONSOLE_MEMBER_UNLOCKED",
     "calling function 'RedrawScreen' requires holding mutex 'console.lock_'"),
]


class LockRules(unittest.TestCase):
    def test_the_analysis_refuses_each_broken_rule(self):
        compiler = os.environ["VERSCAN_CXX"]
        for name, macro, error in CASES:
            with self.subTest(name):
                command = [compiler, "-std=c++17", "-fsyntax-only", "-Wthread-safety", "-Werror",
                           "-I", ROOT, SOURCE] + (["-D" + macro] if macro else [])
                result = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT)
                output = result.stdout.decode()
                if error is None:
                    self.assertEqual(result.returncode, 0, output)
                else:
                    self.assertNotEqual(result.returncode, 0, "%s compiled" % name)
                    self.assertIn(error, output)


if __name__ == "__main__":
    unittest.main()
