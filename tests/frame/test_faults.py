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

# The exit status for each fault on Linux x86-64, on Linux arm64 and on
# Windows; None where that system cannot raise it (the probe has no such
# routine there), NO_FAULT where the instruction runs on without a fault.
NO_FAULT = "no fault"
FAULTS = {
    "nullwrite": (216, 216, 216),
    # An arm64 division by zero gives 0 and raises nothing.
    "intdiv": (200, NO_FAULT, 200),
    "recursion": (202, 202, 202),
    "ud2": (216, None, 216),
    "udf": (None, 216, None),
    # arm64 has no x87 unit, and its floating-point instructions raise no
    # exception (the trap enables of FPCR are not implemented).
    "x87-zerodivide": (200, None, 200),
    "x87-stack": (207, None, 207),
    "sse-invalid": (207, None, 207),
    "sse-denormal": (206, None, 206),
    "sse-zerodivide": (200, None, 200),
    "sse-overflow": (205, None, 205),
    "sse-underflow": (206, None, 206),
    "sse-inexact": (207, None, 207),
    # Linux raises a privileged instruction as a general protection fault;
    # on arm64 a kernel's system register is an undefined instruction.
    "hlt": (216, None, 218),
    "mrs-el1": (None, 216, None),
    # No INTO and no BOUND in 64-bit code.
    "into": (None, None, 215),
    "bound": (None, None, 201),
    # An alignment check is no exception the program knows: 255.  Wine does
    # not raise it.  On arm64 the exclusive load demands alignment.
    "misaligned": (255, 255, None),
    # Nor is a breakpoint.
    "int3": (255, None, 255),
    "brk": (None, 255, None),
}

MACHINE_COLUMNS = {"x86_64": 0, "aarch64": 1, "i386": 2}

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
    return statuses[MACHINE_COLUMNS[build.machine()]]


class ProcessorFaults(harness.ProgramTestCase):

    def test_each_fault_stops_the_run_with_its_error(self):
        for build in self.each_build():
            for fault, statuses in FAULTS.items():
                status = status_on(build, statuses)
                if status is None or status == NO_FAULT:
                    continue
                with self.subTest(fault=fault):
                    self.check_stop(run_probe(build, fault), status)

    def test_a_fault_this_processor_cannot_raise_is_named_so(self):
        # The x87 and SSE faults on arm64, INTO and BOUND in 64-bit code:
        # the probe has no routine for them and says so.
        for build in self.each_build():
            for fault, statuses in FAULTS.items():
                if status_on(build, statuses) is not None:
                    continue
                with self.subTest(fault=fault):
                    result = run_probe(build, fault)
                    self.assertEqual(result.status, 1)
                    self.assertIn(b"no such fault on this system: " + fault.encode(),
                                  result.stderr)

    def test_an_instruction_that_does_not_trap_runs_on(self):
        # An arm64 division by zero: the routine returns, no report.
        for build in self.each_build():
            for fault, statuses in FAULTS.items():
                if status_on(build, statuses) != NO_FAULT:
                    continue
                with self.subTest(fault=fault):
                    result = run_probe(build, fault)
                    self.assertEqual(result.status, 1)
                    self.assertIsNone(harness.error_report(result.stderr))
                    self.assertIn(b"no fault", result.stderr)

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
        # The probe hands the handler access violations at x86 prefetch
        # instructions, with and without prefixes.  In arm64 code those
        # bytes are no instructions: the first one stops the run.
        for build in self.each_build():
            result = run_probe(build, "prefetch")
            lines = result.stdout.split(b"\r\n")
            self.assertEqual(lines[-2:], [b"console finalised", b""])
            if build.machine() == "aarch64":
                self.assertEqual(result.status, 216, result.stderr)
                self.assertIsNotNone(harness.error_report(result.stderr), result.stderr)
                self.assertEqual(lines[:-2], [])
                continue
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(result.stderr, b"")
            self.assertTrue(lines[:-2], "no prefetch was tried")
            for line in lines[:-2]:
                self.assertTrue(line.startswith(b"resumed "), line)


if __name__ == "__main__":
    unittest.main()
