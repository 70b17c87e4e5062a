"""The program's variables are its modules' states: every variable of the
linked program in the program's namespace is one module's state (a struct
of all its variables, with their start values) or the module table, and the
unit tests' reset (tests/fakes/program_state.cc) gives every state but the
main program's its start values, one assignment each."""
import os
import re
import shutil
import subprocess
import unittest

import harness

RESET = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fakes",
                     "program_state.cc")
# A variable in objdump's symbol table: an object in a writable section (a
# table of constants with addresses lies in .data.rel.ro), and its name.
VARIABLE = re.compile(r"^[0-9a-f]+ .{6}O \.(?:data|bss)\s+[0-9a-f]+\s+verscan::(.+)$", re.M)
STATE = re.compile(r"^[A-Z]+STATE$")
# The module table, which the program's start walks, and the main program's
# state, which no unit test runs.
NOT_RESET = {"INITFINAL", "VERSIONREPORTSTATE"}


# The build's objdump (OBJDUMP), which reads the program's architecture.
OBJDUMP = os.environ.get("OBJDUMP") or "objdump"


def variables(program):
    listing = subprocess.run([OBJDUMP, "-t", "-C", program], stdout=subprocess.PIPE, check=True,
                             universal_newlines=True).stdout
    return set(VARIABLE.findall(listing))


class ModuleStates(unittest.TestCase):
    def setUp(self):
        if shutil.which(OBJDUMP) is None:
            harness.missing("%s is not installed" % OBJDUMP)

    def test_every_variable_is_a_modules_state(self):
        loose = [name for name in sorted(variables(harness.linux().program))
                 if not STATE.match(name) and name not in NOT_RESET]
        self.assertEqual(loose, [], "variables outside a module's state")

    def test_the_reset_gives_every_state_its_start_values(self):
        with open(RESET) as f:
            reset = set(re.findall(r"\b([A-Z]+STATE) = \1TYPE\{\};", f.read()))
        states = {name for name in variables(harness.linux().program)
                  if STATE.match(name)} - NOT_RESET
        self.assertTrue(states, "no module state found in the program")
        self.assertEqual(sorted(states - reset), [], "states the reset leaves")


if __name__ == "__main__":
    unittest.main()
