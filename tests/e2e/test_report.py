"""The run-time error report and exit status of the real programs.

A failed open stops the run at the I/O check after it: four lines on
standard error (the error and its address, the address again, the return
address into the entry routine, an empty line), nothing on standard output,
and the error number as exit status.  The addresses are checked against the
executable itself: each must be the return address of a call, the first one
of a call of an I/O check's stop in the main program, the last one of the
call of the main program in EXE_ENTRY.  The check itself is inline, and
the compiler may move the seldom-run call of its stop into a part of the
main program of its own (a ".cold" clone).

Every check has a stop routine of its own, called from that check alone, so
that each check reports an address of its own: the disassembly shows one
call of each stop, and one stop for each IOCHECK() in the source; failures
provoked at different checks report different addresses.
"""
import glob
import os
import re
import resource
import shutil
import signal
import socket
import struct
import subprocess
import unittest

import harness

# Symbols of the Linux build and of the Windows build (demangled).
MAIN = "verscan::MAINPROGRAM()"
MAIN_PARTS = (MAIN, MAIN + " [clone .cold]")
# The routines of the main program's file that hold checks; the program
# has them all inlined in the main program.
MAIN_ROUTINES = ("MAINPROGRAM", "SCANFILE", "SCANBYTE")
# The stop of one check: its routine and the check's lambda in it, as GCC
# and as Clang name it, and any clone suffix link-time optimisation gives it
# ("[clone .lto_priv.0]").
IOCHECKSTOP = re.compile(
    r"void verscan::IOCHECKSTOP<verscan::(\w+)\([^()]*\)::(?:\{lambda\(\)#(\d+)\}|\$_(\d+))>\(\)"
    r"(?: \[clone [^\]]+\])*")
# A routine's definition in the source: its name and its body.
DEFINITION = re.compile(r"^(?:[^\n]*\s)?(\w+)\([^()\n]*\)\n\{\n(.*?)^\}", re.M | re.S)
EXE_ENTRY = "verscan::EXE_ENTRY()"
SOURCE = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)


def link_loop(folder):
    os.symlink(harness.DATA_NAME, folder.data_path())


CASES = harness.REFUSED_OPENS + [
    # ELOOP and Wine both give ERROR_CANT_RESOLVE_FILENAME: above 255.
    ("symbolic link loop", link_loop, 1921, harness.BOTH),
]


def binutils_prefix(machine):
    """The prefix of the binutils that read a program of machine: the
    machine's own tools have none, other processors' are Debian's cross
    tools."""
    if machine == "i386":
        return "i686-w64-mingw32-"
    return "" if machine == os.uname().machine else machine + "-linux-gnu-"


class Executable:
    """The code of a build: its symbols and the bytes at a code address."""

    def __init__(self, build):
        self.path = build.program
        self.wine = build.wine
        self.arm64 = build.machine() == "aarch64"
        self.tools = binutils_prefix(build.machine())
        with open(self.path, "rb") as f:
            self.image = f.read()
        self.segments = self._pe_sections() if build.wine else self._elf_segments()
        nm = self.tools + "nm"
        if shutil.which(nm) is None:
            harness.missing("no " + nm)
        listing = subprocess.run([nm, "-C", "-n", self.path], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        self.functions = []
        for line in listing.splitlines():
            match = re.fullmatch(r"([0-9a-f]+) [Tt] (.*)", line)
            if match:
                self.functions.append((int(match.group(1), 16), match.group(2)))

    def _elf_segments(self):
        phoff, = struct.unpack_from("<Q", self.image, 0x20)
        phentsize, phnum = struct.unpack_from("<HH", self.image, 0x36)
        segments = []
        for i in range(phnum):
            kind, flags, offset, vaddr, _, filesz = struct.unpack_from(
                "<IIQQQQ", self.image, phoff + i * phentsize)
            if kind == 1 and flags & 1:  # PT_LOAD, executable
                segments.append((vaddr, filesz, offset))
        return segments

    def _pe_sections(self):
        pe, = struct.unpack_from("<I", self.image, 0x3C)
        count, = struct.unpack_from("<H", self.image, pe + 6)
        optional_size, = struct.unpack_from("<H", self.image, pe + 20)
        image_base, = struct.unpack_from("<I", self.image, pe + 24 + 28)
        table = pe + 24 + optional_size
        sections = []
        for i in range(count):
            _, vsize, vaddr, raw_size, raw_offset = struct.unpack_from(
                "<8sIIII", self.image, table + 40 * i)
            flags, = struct.unpack_from("<I", self.image, table + 40 * i + 36)
            if flags & 0x20000000:  # IMAGE_SCN_MEM_EXECUTE
                sections.append((image_base + vaddr, min(vsize, raw_size), raw_offset))
        return sections

    def code(self, address, length):
        for start, size, offset in self.segments:
            if start <= address and address + length <= start + size:
                at = offset + address - start
                return self.image[at:at + length]
        return None

    def function_at(self, address):
        name = None
        for start, symbol in self.functions:
            if start > address:
                break
            name = symbol
        return name

    def symbol(self, name):
        for start, symbol in self.functions:
            if symbol == name:
                return start
        raise AssertionError("no symbol %s in %s" % (name, self.path))

    def stops(self):
        """The address and name of every I/O check's stop routine."""
        return [(start, name) for start, name in self.functions if IOCHECKSTOP.fullmatch(name)]

    def calls(self):
        """Every direct call in the code: (address of the call, target)."""
        objdump = self.tools + "objdump"
        if shutil.which(objdump) is None:
            raise unittest.SkipTest("no " + objdump)
        listing = subprocess.run([objdump, "-d", "--no-show-raw-insn", self.path], check=True,
                                 stdout=subprocess.PIPE, text=True).stdout
        call = r"bl" if self.arm64 else r"call[lq]?"
        return [(int(m.group(1), 16), int(m.group(2), 16))
                for m in re.finditer(r"^ *([0-9a-f]+):\s+%s\s+([0-9a-f]+) <" % call, listing,
                                     re.MULTILINE)]

    def called_before(self, address):
        """The target of the call that returns to address: its address for a
        direct call, "register" for a call through a register, else None."""
        if self.arm64:
            return self._arm64_called_before(address)
        before = self.code(address - 5, 5)
        if before is None:
            return None
        if before[0] == 0xE8:
            displacement, = struct.unpack("<i", before[1:])
            return (address + displacement) & 0xFFFFFFFFFFFFFFFF
        if before[3] == 0xFF and 0xD0 <= before[4] <= 0xD7:
            return "register"
        return None

    def _arm64_called_before(self, address):
        # Every arm64 instruction is one word: BL with a 26-bit word offset,
        # or BLR with a register.
        before = self.code(address - 4, 4)
        if before is None:
            return None
        word, = struct.unpack("<I", before)
        if word >> 26 == 0b100101:
            offset = (word & 0x3FFFFFF) - ((word & 0x2000000) << 1)
            return address - 4 + offset * 4
        if word & 0xFFFFFC1F == 0xD63F0000:
            return "register"
        return None


def run_case(build, setup, **kwargs):
    with harness.Folder() as folder:
        setup(folder)
        if build.wine:
            result, code = harness.windows_exit_code(build, folder.path, **kwargs)
            return result, code
        # Linux passes on the low 8 bits of an exit status only.
        return harness.run(build, folder.path, **kwargs), None


def checks_in_source():
    """Where the program's source calls IOCHECK(): routine name -> count."""
    counts = {}
    for path in glob.glob(os.path.join(SOURCE, "*", "*.cc")):
        with open(path) as f:
            text = f.read()
        for routine, body in DEFINITION.findall(text):
            found = len(re.findall(r"^\s*IOCHECK\(\);", body, re.M))
            if found:
                counts[routine] = counts.get(routine, 0) + found
    return counts


def main_program_checks():
    """The IOCHECK()s of each routine of the main program's file in the order
    of the source, each named by the call it checks and how many calls of
    that name in the file come up to it: ("WRITELNEND", 2) is the check
    after the file's second WRITELNEND."""
    with open(os.path.join(SOURCE, "report", "versionreport.cc")) as f:
        text = f.read()
    checks, seen, call = {}, {}, None
    for routine, body in DEFINITION.findall(text):
        for line in body.splitlines():
            if line.strip() == "IOCHECK();":
                checks.setdefault(routine, []).append((call, seen[call]))
            elif re.search(r"\w+\(", line) and not line.strip().startswith("//"):
                call = re.search(r"(\w+)\(", line.replace("bool ", "")).group(1)
                seen[call] = seen.get(call, 0) + 1
    return checks


# The check a provoked failure stops at: the call it checks, as
# main_program_checks() names it.
CHECKED_CALLS = {
    "open": ("RESET", 1),
    "end test": ("EOF", 1),
    "read": ("TYPED_READ", 1),
    "line end": ("WRITELNEND", 1),
    "prompt": ("WRITELNEND", 2),
}


# A data file with one version line; the program writes "1.234.567" one
# character a statement, then its line end, then the prompt line.
ONE_LINE = b"1.234.567 "


def output_limit(limit):
    """A set-up for the child: files it writes can grow to limit bytes; a
    write beyond fails (EFBIG) instead of raising SIGXFSZ."""
    def limit_output():
        signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))
    return limit_output


class WineServerHeld:
    """Keeps the Wine prefix's server running for a with block: a run under
    a file size limit must not be the one that starts it, or the server
    would save the prefix under that limit.  A run of the program that waits
    for its key holds it."""

    def __init__(self, build):
        self.build = build

    def __enter__(self):
        if not self.build.wine:
            return self
        self.folder = harness.Folder(b"")
        self.process = harness.start(self.build, self.folder.path, stderr=harness.DEVNULL)
        harness.wait_until(lambda: self.process.stdout.read(len(harness.PROMPT)),
                           "the holding run's prompt")
        return self

    def __exit__(self, *exc):
        if self.build.wine:
            self.process.communicate(b"x", timeout=120)
            self.folder.__exit__(*exc)


def fifo(folder):
    os.mkfifo(folder.data_path())


# name, data (or a set-up of the folder; None: no data file), bytes standard
# output may take (None: no limit), the check it stops at, error number on
# Linux and under Wine.  A write that finds no room fails with EFBIG (Linux
# layer: ERROR_DISK_FULL, 101; Wine: ERROR_GEN_FAILURE, 162); one that finds
# room for part of its bytes stops with 101, a short count.  Output that is
# no console gets a line in one write, made at its line end, so a version
# line's characters never fail on their own.  A FIFO opens, but the end
# test's move of its file pointer fails: ERROR_INVALID_FUNCTION.
PROVOKED_FAILURES = [
    ("missing file", None, None, "open", (2, 2)),
    ("FIFO", fifo, None, "end test", (1, 1)),
    ("no byte of a version line fits", ONE_LINE, 0, "line end", (101, 162)),
    ("its first characters fit", ONE_LINE, 3, "line end", (101, 101)),
    ("its characters fit, not its line end", ONE_LINE, 9, "line end", (101, 101)),
    ("line end half written", ONE_LINE, 10, "line end", (101, 101)),
    ("prompt after a version line", ONE_LINE, 11, "prompt", (101, 162)),
    ("prompt half written", ONE_LINE, 20, "prompt", (101, 101)),
    ("prompt without a version line", b"no version", 0, "prompt", (101, 162)),
]


class ReportTest(harness.ProgramTestCase):
    def test_one_call_of_each_stop_and_one_stop_for_each_check(self):
        checks = checks_in_source()
        self.assertEqual(set(checks), set(MAIN_ROUTINES) | {"CONSOLEINIT"}, checks)
        for build in self.each_build():
            executable = Executable(build)
            stops = dict(executable.stops())
            sites = {}
            for site, target in executable.calls():
                if target in stops:
                    sites.setdefault(target, []).append(site)
            per_routine = {}
            for start, name in stops.items():
                routine = IOCHECKSTOP.fullmatch(name).group(1)
                with self.subTest(stop=name):
                    self.assertEqual(len(sites.get(start, [])), 1, [hex(a) for a in sites.get(start, [])])
                    home = "MAINPROGRAM" if routine in MAIN_ROUTINES else routine
                    for site in sites.get(start, []):
                        self.assertIn(executable.function_at(site),
                                      ("verscan::%s()" % home,
                                       "verscan::%s() [clone .cold]" % home))
                per_routine[routine] = per_routine.get(routine, 0) + 1
            self.assertEqual(per_routine, checks)

    def test_each_check_reports_its_own_address(self):
        for build in self.each_build():
            executable = Executable(build)
            addresses = {}  # check -> address
            with WineServerHeld(build), harness.Folder() as folder:
                for name, data, limit, check, numbers in PROVOKED_FAILURES:
                    with self.subTest(case=name):
                        if os.path.lexists(folder.data_path()):
                            os.remove(folder.data_path())
                        if callable(data):
                            data(folder)
                        elif data is not None:
                            folder.write(data)
                        output = os.path.join(folder.path, "output.txt")
                        with open(output, "wb") as f:
                            result = harness.run(build, folder.path, stdin=b"x", stdout=f,
                                                 preexec_fn=None if limit is None else output_limit(limit))
                        number = numbers[1] if build.wine else numbers[0]
                        report = harness.assert_error_report(self, result.stderr, number)
                        self.assertEqual(result.status, number)
                        if limit is not None:
                            self.assertEqual(os.path.getsize(output), limit)
                        self.assert_report_address(executable, report)
                        self.assert_stops_at(executable, report, check)
                        addresses.setdefault(check, set()).add(report.address)
            # One address for each check, a different one for each.
            self.assertEqual([len(found) for found in addresses.values()], [1] * len(addresses),
                             addresses)
            self.assertEqual(len(set.union(*addresses.values())), len(addresses), addresses)


    def assert_stops_at(self, executable, report, check):
        """The report names the call of the stop of the check named, the
        stops numbered in the order of the source."""
        stop = executable.called_before(report.address)
        match = IOCHECKSTOP.fullmatch(executable.function_at(stop) or "")
        self.assertIsNotNone(match, "no call of an I/O check's stop before it")
        routine = match.group(1)
        self.assertIn(routine, MAIN_ROUTINES)
        numbers = sorted(int(m.group(2) or m.group(3)) for m in
                         map(IOCHECKSTOP.fullmatch, (name for _, name in executable.stops()))
                         if m.group(1) == routine)
        checks = main_program_checks()[routine]
        self.assertEqual(len(numbers), len(checks))
        stopped_at = checks[numbers.index(int(match.group(2) or match.group(3)))]
        self.assertEqual(stopped_at, CHECKED_CALLS[check])

    def assert_report_address(self, executable, report):
        """The report names a call of the I/O check's stop in the main
        program and the call of the main program in EXE_ENTRY."""
        self.assertIn(executable.function_at(report.address), MAIN_PARTS)
        stop = executable.called_before(report.address)
        self.assertRegex(executable.function_at(stop) if isinstance(stop, int) else "",
                         IOCHECKSTOP, "no call of an I/O check's stop before it")
        caller = report.frames[-1]
        self.assertEqual(executable.function_at(caller), EXE_ENTRY)
        # EXE_ENTRY may call the main program through a register.
        self.assertIn(executable.called_before(caller),
                      (executable.symbol(MAIN), "register"), "no call before it")

    def test_a_read_that_fails_stops_at_the_read(self):
        # The end test reads ahead and lets a failed read go; the read of
        # the byte fails again (100), at the read's own check, not the end
        # test's before it (a FIFO stops there).
        build = harness.linux()
        executable = Executable(build)
        with harness.Folder() as folder:
            fifo(folder)
            result = harness.run(build, folder.path, stdin=b"x")
            end_test = harness.assert_error_report(self, result.stderr, 1).address
            os.remove(folder.data_path())
            folder.write(ONE_LINE)
            command = harness.holding_command(build, 0)
            with harness.started(build, folder.path, command=command) as process:
                held = os.path.join(folder.path, harness.HELD)
                harness.wait_until(lambda: os.path.exists(held), "the first read was held")
                # It and the next one fail, as on a disk that reports an error;
                # the FIFO stays open, so that no read goes on unheld.
                release = os.open(os.path.join(folder.path, harness.RELEASE), os.O_WRONLY)
                try:
                    os.write(release, b"ee")
                    out, err = process.communicate(b"x", timeout=60)
                finally:
                    os.close(release)
        report = harness.assert_error_report(self, err, 100)
        self.assertEqual((process.returncode, out), (100, b""))
        self.assert_report_address(executable, report)
        self.assert_stops_at(executable, report, "read")
        self.assertNotEqual(report.address, end_test)

    def test_failed_open(self):
        for build in self.each_build():
            executable = Executable(build)
            open_addresses = set()
            for name, setup, number, shown_on in CASES:
                if build.name not in shown_on:
                    continue
                with self.subTest(case=name):
                    result, code = run_case(build, setup, stdin=b"x")
                    report = harness.assert_error_report(self, result.stderr, number)
                    self.assertEqual(result.stdout, b"")
                    if code is not None:
                        self.assertEqual(code, number)
                    # Linux and Wine pass on the low 8 bits only.
                    self.assertEqual(result.status, number & 0xFF)
                    self.assert_report_address(executable, report)
                    open_addresses.add((report.address, report.frames[-1]))
            # Every failed open stops at the same check, on every run.
            self.assertEqual(len(open_addresses), 1, open_addresses)
            with self.subTest(case="missing file again"):
                result, _ = run_case(build, harness.no_data_file)
                report = harness.assert_error_report(self, result.stderr, 2)
                self.assertEqual({(report.address, report.frames[-1])}, open_addresses)

    def test_failed_write(self):
        # The first version line's write fails.  The report still appears,
        # so the I/O result is 0 again while it is written.
        for build in self.each_build():
            executable = Executable(build)
            open_failure, _ = run_case(build, harness.no_data_file)
            open_address = harness.assert_error_report(self, open_failure.stderr, 2).address
            cases = [
                # ERROR_INVALID_HANDLE
                ("stdout closed", 6),
                # ERROR_NO_DATA on Windows and Linux, not a signal;
                # Wine says ERROR_PIPE_NOT_CONNECTED (233).
                ("stdout a pipe nobody reads", 233 if build.wine else 232),
            ]
            if not build.wine:
                # A socket raises SIGPIPE as a pipe does.
                cases.append(("stdout a socket nobody reads", 232))
            for name, number in cases:
                with self.subTest(case=name), harness.Folder(b"1.234.567\r\n") as folder:
                    if name == "stdout closed":
                        result = harness.run(build, folder.path, stdin=b"x",
                                             stdout=harness.CLOSED)
                    else:
                        if "socket" in name:
                            ours, theirs = socket.socketpair()
                            reader, writer = theirs.detach(), ours.detach()
                        else:
                            reader, writer = os.pipe()
                        os.close(reader)
                        try:
                            result = harness.run(build, folder.path, stdin=b"x", stdout=writer)
                        finally:
                            os.close(writer)
                    report = harness.assert_error_report(self, result.stderr, number)
                    self.assertEqual(result.status, number)
                    self.assert_report_address(executable, report)
                    # Each check has a call of the stop of its own.
                    self.assertNotEqual(report.address, open_address,
                                        "the write failure is reported at the open's check")

    def test_standard_error_redirected(self):
        for build in self.each_build():
            with harness.Folder() as folder:
                report_file = os.path.join(folder.path, "report.txt")
                with self.subTest(stderr="file"):
                    with open(report_file, "wb") as f:
                        result = harness.run(build, folder.path, stdin=b"x", stderr=f)
                    with open(report_file, "rb") as f:
                        harness.assert_error_report(self, f.read(), 2)
                    self.assertEqual(result.stdout, b"")
                    self.assertEqual(result.status, 2)
                for stderr in (harness.DEVNULL, harness.CLOSED):
                    with self.subTest(stderr="closed" if stderr is harness.CLOSED else "null"):
                        result = harness.run(build, folder.path, stdin=b"x", stderr=stderr)
                        self.assertEqual(result.stdout, b"")
                        self.assertEqual(result.status, 2)


if __name__ == "__main__":
    unittest.main()
