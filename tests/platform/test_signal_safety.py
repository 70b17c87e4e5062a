"""The signal handlers of the program call only functions safe in a signal
handler, as the check of signal_safety.py reads them from the linked
program; every handler the platform's source installs is one the check
follows; and the check refuses a handler that breaks the rule
(signal_safety_cases.cc)."""
import glob
import os
import re
import unittest

import signal_safety

PLATFORM = os.path.join(os.environ["VERSCAN_SOURCE_DIR"], "platform")

# The ways the platform's source gives a function as a signal's action.
INSTALLED = [re.compile(pattern) for pattern in (
    r"\bsa_handler\s*=\s*((?!SIG_)[A-Z]\w*)",
    r"\bsa_sigaction\s*=\s*((?!SIG_)[A-Z]\w*)",
    r"\bAction\(((?!SIG_)[A-Z]\w*)\)",
    r"\bInstall\(\w+,\s*((?!SIG_)[A-Z]\w*)\)",
    r"\bsignal\([\w.]+,\s*((?!SIG_)[A-Z]\w*)\)",
)]

# (handler in signal_safety_cases.cc, the finding, the functions on its path
# after the handler; None where there is none)
CASES = [
    ("Safe", None, None),
    ("MallocInHelper", "malloc", ["Allocate", "malloc"]),
    ("NewInHandler", "_Znam", ["operator new[]"]),
    ("LockInHelper", "pthread_mutex_lock", ["Lock", "pthread_mutex_lock"]),
    ("CallThroughPointer", "a call through a pointer", []),
]


def plain(symbol):
    """A function's name without its namespace, parameters or the suffix of
    a copy the linker made (Allocate for _ZN12_GLOBAL__N_18AllocateEv.lto_priv.0)."""
    name = signal_safety.demangle([symbol])[0]
    name = re.sub(r" \[clone [^]]*\]|\(anonymous namespace\)::", "", name).split("(")[0]
    return name.split("::")[-1].split(".")[0]


class SignalSafety(unittest.TestCase):
    def test_the_program_handlers_call_only_safe_functions(self):
        findings, handlers = signal_safety.report(os.environ["VERSCAN_LINUX"])
        self.assertEqual(findings, [])
        checked = {plain(handler) for handler in handlers}
        installed = set()
        for path in glob.glob(os.path.join(PLATFORM, "**", "*-posix.cc"), recursive=True):
            with open(path) as f:
                text = f.read()
            for pattern in INSTALLED:
                installed.update(pattern.findall(text))
        self.assertTrue(installed)
        self.assertLessEqual(installed, checked,
                             "handlers installed without SIGNAL_HANDLER, which the check "
                             "does not follow")

    def test_the_check_refuses_an_unsafe_call_on_a_handler_path(self):
        program = signal_safety.Program(os.environ["SIGNAL_SAFETY_CASES"])
        handlers = {plain(handler): handler for handler in program.handlers()}
        self.assertEqual(set(handlers), {case[0] for case in CASES})
        for handler, finding, path in CASES:
            with self.subTest(handler):
                findings = program.findings(handlers[handler])
                if finding is None:
                    self.assertEqual(findings, [])
                    continue
                self.assertEqual(len(findings), 1, findings)
                what, trail = findings[0]
                self.assertTrue(what.startswith(finding), what)
                self.assertEqual([plain(step) for step in trail[1:]], path)


if __name__ == "__main__":
    unittest.main()
