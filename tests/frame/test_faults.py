"""Processor faults stop the run with a run-time error, on both builds.

Runs the fault probe (faultprobe.cc) of the Linux build and, under Wine, of
the Windows build, named by VERSCAN_LINUX and VERSCAN_WIN32 (harness.py).
For each fault: the exit status; a report whose first two lines carry the
faulting instruction's address and whose frame lines start at the frame at
the fault (at most 9); the output left in STDOUT's buffer written by the
exit sequence, and the console module finalised after it.
"""
import re
import resource
import subprocess
import unittest

import harness

# The exit status for each fault on Linux and on Windows; None where that
# system cannot raise it.
FAULTS = {
    "nullwrite": (216, 216),
    "intdiv": (200, 200),
    "recursion": (202, 202),
    "ud2": (216, 216),
    "x87-zerodivide": (200, 200),
    "x87-stack": (207, 207),
    "sse-invalid": (207, 207),
    "sse-denormal": (206, 206),
    "sse-zerodivide": (200, 200),
    "sse-overflow": (205, 205),
    "sse-underflow": (206, 206),
    "sse-inexact": (207, 207),
    # Linux raises a privileged instruction as a general protection fault.
    "hlt": (216, 218),
    # No INTO and no BOUND in 64-bit code.
    "into": (None, 215),
    "bound": (None, 201),
    # An alignment check is no exception the program knows: 255.  Wine does
    # not raise it.
    "misaligned": (255, None),
    # Nor is a breakpoint.
    "int3": (255, 255),
}

PROBE_LINES = re.compile(rb"fault \$([0-9A-F]{8}) \$([0-9A-F]{8})\r\n"
                         rb"frames((?: \$[0-9A-F]{8})+)\r\n(.*)", re.DOTALL)
EXIT_OUTPUT = b"unflushed\r\nconsole finalised\r\n"

LINUX_STACK_LIMIT = 8 * 1024 * 1024  # the recursion ends there, whatever CI's ulimit


def limit_stack():
    resource.setrlimit(resource.RLIMIT_STACK, (LINUX_STACK_LIMIT, LINUX_STACK_LIMIT))


def run_probe(build, fault):
    env = build.environment()
    env["VERSCAN_FAULT"] = fault
    with harness.Folder() as folder:
        completed = subprocess.run(build.command(), cwd=folder.path, env=env,
                                   stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE, timeout=120,
                                   preexec_fn=None if build.wine else limit_stack)
    return harness.Result(completed.returncode, completed.stdout, completed.stderr)


def status_on(build, statuses):
    return statuses[1] if build.wine else statuses[0]


class ProcessorFaults(harness.ProgramTestCase):

    def test_each_fault_stops_the_run_with_its_error(self):
        for build in self.each_build():
            for fault, statuses in FAULTS.items():
                status = status_on(build, statuses)
                if status is None:
                    continue
                with self.subTest(fault=fault):
                    self.check_stop(run_probe(build, fault), status)

    def check_stop(self, result, status):
        probe = PROBE_LINES.fullmatch(result.stdout)
        self.assertIsNotNone(probe, "probe output: %r / %r" % (result.stdout, result.stderr))
        first, last = int(probe.group(1), 16), int(probe.group(2), 16)
        frames = [int(frame[1:], 16) for frame in probe.group(3).split()]
        self.assertEqual(probe.group(4), EXIT_OUTPUT)
        self.assertEqual(result.status, status, result.stderr)

        report = harness.error_report(result.stderr)
        self.assertIsNotNone(report, "not a run-time error report: %r" % (result.stderr,))
        self.assertEqual(report.number, status)
        self.assertEqual(report.frames[0], report.address)
        self.assertTrue(first <= report.address <= last,
                        "fault at $%08X, expected $%08X to $%08X" % (report.address, first, last))
        # After the address, the frames from the one at the fault: at most 9.
        self.assertLessEqual(len(report.frames) - 1, 9)
        self.assertEqual(report.frames[1:], frames)

    def test_a_fault_at_address_zero_ends_the_run_without_a_report(self):
        # A call through a null pointer: the instruction bytes cannot be
        # read, and there is no address for the report.
        for build in self.each_build():
            result = run_probe(build, "callnull")
            self.assertEqual(result.status, 216)
            self.assertEqual(result.stderr, b"")
            self.assertTrue(result.stdout.endswith(EXIT_OUTPUT), result.stdout)


class PrefetchRule(harness.ProgramTestCase):

    def test_an_access_violation_at_a_prefetch_resumes(self):
        # The probe hands the handler access violations at prefetch
        # instructions, with and without prefixes.
        for build in self.each_build():
            result = run_probe(build, "prefetch")
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(result.stderr, b"")
            lines = result.stdout.split(b"\r\n")
            self.assertEqual(lines[-2:], [b"console finalised", b""])
            self.assertTrue(lines[:-2], "no prefetch was tried")
            for line in lines[:-2]:
                self.assertTrue(line.startswith(b"resumed "), line)


if __name__ == "__main__":
    unittest.main()
