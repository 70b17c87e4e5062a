"""The README's examples, run on both builds: every block of commands (or
the reason why a test does not run it), the error table's example causes,
and the claims about what a given file gives; and the example and error
numbers of the Windows users' README.txt.

A command runs in bash with `set -o pipefail`, in a fresh folder, with a
`verscan` of the build under test first on the path (for the Windows build
a script that runs it under Wine) and `verscan.exe` standing for the
Windows build's program.
"""
import os
import re
import select
import shlex
import shutil
import signal
import subprocess
import tempfile
import unittest

import harness
import terminal
from console_window import ConsoleWindows, Run, Screen

SOURCE = os.environ["VERSCAN_SOURCE_DIR"]
README = os.path.join(SOURCE, "README.md")
EXAMPLE = os.path.join(SOURCE, "examples", harness.DATA_NAME)
# Far more output than a pipe holds.
MANY_VERSIONS = b"1.234.567\n" * 30000
TYPICAL_LINES = ["2.936", "1.234.567"]

# Blocks that build or install: CI runs them itself (scripts/test.sh is the
# test command), so no test runs them again.
NOT_RUN = {
    "scripts/run-example.sh": "builds the tree in build/",
    "scripts/test.sh": "is the test command itself",
}
# The Linux build by hand, and its install.
BY_HAND = ("cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF && cmake --build "
           "build --target verscan")
INSTALL = "cmake --install build --prefix DIR"
INSTALLED = ["bin/verscan", "share/doc/verscan/README.md", "share/doc/verscan/changelog.gz",
             "share/doc/verscan/copyright", "share/man/man1/verscan.1.gz"]

# The data file each example cause of the error table starts with (None: no
# data file), and the builds it shows on.  An example the README gains
# needs its line here.
ERROR_EXAMPLES = {
    "mkfifo agidata.ovl": None,
    "ln -s missing/agidata.ovl agidata.ovl": None,
    "ln -s $(printf '%0300d' 0) agidata.ovl": None,
    "touch plain && ln -s plain/x agidata.ovl": None,
    "chmod a-w agidata.ovl": harness.TYPICAL,
    "chmod 200 agidata.ovl": harness.TYPICAL,
    "chattr +i agidata.ovl": harness.TYPICAL,
    "mkdir agidata.ovl": None,
    "verscan >&-": harness.TYPICAL,
    "verscan >/dev/full": harness.TYPICAL,
    "verscan | head -n 1": MANY_VERSIONS,
    "ln -s agidata.ovl agidata.ovl": None,
    "verscan >>agidata.ovl": harness.TYPICAL,
    "verscan <>agidata.ovl": harness.TYPICAL,
}

# Examples the row says Wine does not refuse.  With its output in the data
# file the Windows build reads its own lines back without end, so it runs
# them with a file size limit of 512 KiB, and that file grows.
WINE_DOES_NOT_REFUSE = {"verscan >>agidata.ovl", "verscan <>agidata.ovl"}

# What the README says a file gives: the words, a file with them, its lines.
OUTPUT_CLAIMS = [
    ("`3.002.086`: when its last digit has been read", b"x3.002.086 and more",
     ["3.002.086", "2.086"]),
    ("A short form is written only when at\nleast four more bytes follow it",
     b"x3.002.086", ["3.002.086"]),
    ("`1.234.567.890` in the file\ngives `1.234.567` and `4.567.890`", b"1.234.567.890",
     ["1.234.567", "4.567.890"]),
    ("nothing shorter than nine\nbytes gives a line", b"1.234.56", []),
    ("A file without any version number is no error: status 0, and only the\n  prompt line",
     b"no versions here", []),
]


def read_readme():
    with open(README) as f:
        return f.read()


def section(text, title):
    """The text of the section "## title", up to the next one."""
    match = re.search(r"^## %s\n(.*?)(?=^## |\Z)" % re.escape(title), text, re.M | re.S)
    if match is None:
        raise AssertionError("README.md has no section %r" % title)
    return match.group(1)


def blocks(text):
    return re.findall(r"^```\n(.*?)^```$", text, re.M | re.S)


def block_starting(test, text, start):
    for block in blocks(text):
        if block.startswith(start):
            return block
    test.fail("README.md has no block starting %r" % start)


def table_rows(text):
    """The error table's rows as lists of cells (\\| in a cell is a |)."""
    rows = []
    for line in text.splitlines():
        if line.startswith("| ") and not line.startswith("| number"):
            cells = re.split(r"(?<!\\) \| ", line[2:-2])
            rows.append([cell.replace("\\|", "|") for cell in cells])
    return rows


def report_pattern(example):
    """The pattern of a shown report: lines with CR LF, XXXXXXXX one address
    wherever it stands, YYYYYYYY any other."""
    pattern = re.escape(example.replace("\n", "\r\n"))
    pattern = pattern.replace("XXXXXXXX", "(?P<x>[0-9A-F]{8})", 1).replace("XXXXXXXX", "(?P=x)")
    return "\\A%s\\Z" % pattern.replace("YYYYYYYY", "[0-9A-F]{8}")


def is_example(command):
    """Whether a command in the text makes a case to run: a command line
    (not a name alone) that runs verscan or makes its data file."""
    return " " in command and re.search(r"verscan|agidata\.ovl", command) is not None


def opened(pid, path):
    """Whether the process pid has the file path open."""
    try:
        descriptors = os.listdir("/proc/%d/fd" % pid)
    except FileNotFoundError:
        return False
    for fd in descriptors:
        try:
            if os.readlink("/proc/%d/fd/%s" % (pid, fd)) == path:
                return True
        except OSError:
            pass
    return False


def windows_process_with(path):
    """The pid of a process that has the file path open, or None."""
    for entry in os.listdir("/proc"):
        if entry.isdigit() and opened(int(entry), path):
            return int(entry)
    return None


def lines_of(output):
    text = output.decode()
    assert "\n" not in text.replace("\r\n", ""), "a line without CR LF: %r" % text
    return text.split("\r\n")[:-1] if text else []


class Shell:
    """bash with the build under test as `verscan` on the path.

    The Windows build runs in a Wine prefix of its own, whose wineserver
    and services are started here with their output to /dev/null: the
    messages some examples make the server write (a name too long) reach no
    run's standard error, neither here nor in another test, and no service
    that a run would start keeps that run's pipes open after it."""

    def __init__(self, build):
        self.build = build
        self.env = build.environment()
        self.bin = tempfile.mkdtemp(prefix="verscan-bin-")
        self.env["PATH"] = self.bin + os.pathsep + self.env["PATH"]
        command = os.path.join(self.bin, "verscan")
        if build.wine:
            self.env["WINEPREFIX"] = harness.wine_prefix().rstrip("/") + "-doc"
            harness.set_up_wine_prefix(self.env)
            # The server stays 60 s after its last client (an exit status of
            # 1: one runs already); wineboot starts the services.
            for start in (["wineserver", "-p60"], ["wineboot"]):
                subprocess.run(start, env=self.env, stdin=harness.DEVNULL,
                               stdout=harness.DEVNULL, stderr=harness.DEVNULL, check=False,
                               timeout=300)
            with open(command, "w") as f:
                f.write("#!/bin/sh\nexec wine '%s' \"$@\"\n" % build.program)
            os.chmod(command, 0o755)
        else:
            os.symlink(build.program, command)

    def close(self):
        shutil.rmtree(self.bin, ignore_errors=True)

    def script(self, text):
        if self.build.wine:
            text = text.replace("verscan.exe", "'%s'" % self.build.program)
        return "set -o pipefail\n" + text

    def run(self, folder, text, stdin=harness.DEVNULL):
        data = stdin if isinstance(stdin, bytes) else None
        completed = subprocess.run(["bash", "-c", self.script(text)], cwd=folder, env=self.env,
                                   input=data, stdin=None if data is not None else stdin,
                                   capture_output=True, timeout=300)
        return harness.Result(completed.returncode, completed.stdout, completed.stderr)


class ReadmeTestCase(harness.ProgramTestCase):
    def setUp(self):
        self.text = read_readme()

    def shells(self):
        for build in self.each_build():
            shell = Shell(build)
            try:
                yield shell
            finally:
                shell.close()


class BlocksTest(ReadmeTestCase):
    def test_every_block_is_run_or_named(self):
        handled = (list(NOT_RUN) + [BY_HAND, "$ cd examples", "cd ~/games/mygame", "cd /d ",
                                    "verscan </dev/null >versions.txt", "(cd /path/to/game",
                                    "for dir in */", "Runtime error 2 at"])
        for block in blocks(self.text):
            with self.subTest(block=block.splitlines()[0]):
                self.assertTrue(any(block.startswith(start) for start in handled),
                                "no test runs this block, and none says why")

    def test_build_by_hand_and_install(self):
        block = block_starting(self, self.text, BY_HAND)
        command = block.splitlines()[0]
        self.assertIn("After the first, `%s`\ninstalls" % INSTALL, self.text)
        for name in INSTALLED:
            self.assertIn(os.path.basename(name), self.text)
        work = tempfile.mkdtemp(prefix="verscan-by-hand-")
        self.addCleanup(shutil.rmtree, work, True)
        build, prefix = os.path.join(work, "build"), os.path.join(work, "prefix")
        # In the source tree, with the build folder elsewhere.
        script = "set -e\n%s\n%s\n" % (command.replace(" build", " " + build),
                                        INSTALL.replace(" build", " " + build)
                                        .replace("DIR", prefix))
        completed = subprocess.run(["bash", "-c", script], cwd=SOURCE, capture_output=True,
                                   env=dict(os.environ, CMAKE_BUILD_PARALLEL_LEVEL="4"),
                                   timeout=600)
        self.assertEqual(completed.returncode, 0, completed.stderr.decode(errors="replace"))
        found = sorted(os.path.relpath(os.path.join(folder, name), prefix)
                       for folder, _, names in os.walk(prefix) for name in names)
        self.assertEqual(found, INSTALLED)

    def test_first_example_lists_the_example_file(self):
        block = block_starting(self, self.text, "$ cd examples")
        commands = [line[2:] for line in block.splitlines() if line.startswith("$ ")]
        shown = [line for line in block.splitlines() if not line.startswith("$ ")]
        self.assertEqual(commands, ["cd examples", "verscan"])
        for shell in self.shells():
            with harness.Folder() as folder:
                os.mkdir(os.path.join(folder.path, "examples"))
                shutil.copyfile(EXAMPLE, os.path.join(folder.path, "examples", harness.DATA_NAME))
                result = shell.run(folder.path, "\n".join(commands), stdin=b"x")
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(lines_of(result.stdout), shown)

    def test_running_on_linux(self):
        block = block_starting(self, self.text, "cd ~/games/mygame")
        for shell in self.shells():
            with harness.Folder(harness.TYPICAL) as folder:
                result = shell.run(folder.path, block.replace("~/games/mygame", folder.path),
                                   stdin=b"x")
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)

    def test_running_in_a_command_prompt(self):
        block = block_starting(self, self.text, "cd /d D:\\GAMES\\MYGAME")
        for build in self.each_build():
            if not build.wine:
                continue
            harness.prepare_wine_prefix(build)
            with harness.Folder(harness.TYPICAL) as folder:
                line = " && ".join(block.splitlines())
                line = line.replace("D:\\GAMES\\MYGAME", harness.windows_path(folder.path))
                line = line.replace("C:\\Tools\\verscan-1.0.0-win32\\verscan.exe",
                                    harness.windows_path(build.program))
                result = harness.run(build, tempfile.gettempdir(), stdin=b"x",
                                     command=["wine", "cmd", "/c", line])
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)

    def test_error_report_example(self):
        block = block_starting(self, self.text, "Runtime error 2 at $XXXXXXXX")
        for shell in self.shells():
            with harness.Folder() as folder:
                result = shell.run(folder.path, "verscan")
            self.assertRegex(result.stderr.decode(), report_pattern(block))
            self.assertEqual(result.status, 2)


class ScriptsTest(ReadmeTestCase):
    def test_version_numbers_alone(self):
        block = block_starting(self, self.text, "verscan </dev/null >versions.txt")
        for shell in self.shells():
            with self.subTest(case="versions"), harness.Folder(harness.TYPICAL) as folder:
                result = shell.run(folder.path, block + 'echo "status $status"\n')
                self.assertEqual(result.stdout.decode().splitlines(),
                                 TYPICAL_LINES + ["status 0"])
            with self.subTest(case="missing file"), harness.Folder() as folder:
                result = shell.run(folder.path, block + 'echo "status $status"\n')
                self.assertEqual(result.stdout.decode().splitlines(), ["status 2"])
        # After a failed run, with no prompt, every version stays.
        with harness.Folder() as folder:
            with open(os.path.join(folder.path, "versions.txt"), "wb") as f:
                f.write(b"2.936\r\n1.234.567\r\n")
            last_line = block.strip().splitlines()[-1]
            completed = subprocess.run(["bash", "-c", last_line], cwd=folder.path,
                                       capture_output=True, check=False)
            self.assertEqual(completed.stdout.decode().splitlines(), TYPICAL_LINES)

    def test_another_folder_and_a_loop_that_reads_its_input(self):
        block = block_starting(self, self.text, "(cd /path/to/game && verscan </dev/null)")
        self.assertIn("In a `while read` loop, a `verscan` without it would eat the first\n"
                      "  character of the next line", self.text)
        for shell in self.shells():
            with harness.Folder(harness.TYPICAL) as folder:
                command = block.replace("/path/to/game", folder.path)
                result = shell.run(tempfile.gettempdir(), command)
                self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)
                loop = 'printf "game1\\ngame2\\n" | while read name; do %s >/dev/null; ' \
                       'echo "$name"; done'
                with self.subTest(case="with </dev/null"):
                    result = shell.run(tempfile.gettempdir(), loop % command.strip())
                    self.assertEqual(result.stdout, b"game1\ngame2\n")
                with self.subTest(case="without"):
                    bare = "(cd %s && verscan)" % folder.path
                    result = shell.run(tempfile.gettempdir(), loop % bare)
                    self.assertEqual(result.stdout, b"game1\name2\n")

    def test_many_folders(self):
        block = block_starting(self, self.text, "for dir in */")
        for shell in self.shells():
            with harness.Folder() as folder:
                for name, data in (("game1", harness.TYPICAL), ("game2", b"no versions")):
                    os.mkdir(os.path.join(folder.path, name))
                    with open(os.path.join(folder.path, name, harness.DATA_NAME), "wb") as f:
                        f.write(data)
                result = shell.run(folder.path, block)
            self.assertEqual(result.stdout, b"game1/: 2\ngame2/: 0\n", result.stderr)

    def test_input_that_can_never_be_read(self):
        self.assertIn("Input that can never be read, such as the\n"
                      "  write end of a pipe (`verscan <&1 | cat`) or a listening socket, ends the\n"
                      "  wait at once as its end does: status 0.", self.text)
        for shell in self.shells():
            with harness.Folder(harness.TYPICAL) as folder:
                result = shell.run(folder.path, "verscan <&1 | cat")
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)

    def test_setsid_waits_for_a_key(self):
        self.assertIn("Under `setsid` on a terminal that stays, a key ends the wait as usual.",
                      self.text)
        for build in self.each_build():
            if build.wine:
                continue
            with harness.Folder(harness.TYPICAL) as folder:
                pane = terminal.Pane.script(folder.path, "setsid -w %s" % build.program)
                try:
                    pane.wait_for(terminal.PROMPT)
                    pane.send("x")
                    self.assertEqual(pane.status(), 0)
                finally:
                    pane.close()
                    terminal.end_processes_in(folder.path)

    def test_runs_that_share_a_pipe(self):
        self.assertIn("Each line reaches such an output in one write, as soon as it is complete:\n"
                      "  a reader sees each version number as it is found and the prompt before\n"
                      "  the key wait, and runs that share one pipe (`xargs -P`, `&`) never cut\n"
                      "  each other's lines.", self.text)
        runs = 8
        for shell in self.shells():
            count = 300 if shell.build.wine else 3000
            with harness.Folder() as folder:
                expected = {"Press any key to continue": runs}
                for run in range(runs):
                    os.mkdir(os.path.join(folder.path, "g%d" % run))
                    lines = [b"%d.%02d9.%03d" % (run, i // 1000, i % 1000) for i in range(count)]
                    with open(os.path.join(folder.path, "g%d" % run, harness.DATA_NAME),
                              "wb") as f:
                        f.write(b"\n".join(lines) + b"\n")
                    expected.update((line.decode(), 1) for line in lines)
                result = shell.run(folder.path, "printf 'g%%d\\n' $(seq 0 %d) | xargs -P%d -I{} "
                                   "sh -c 'cd {} && verscan </dev/null'" % (runs - 1, runs))
            self.assertEqual(result.status, 0, result.stderr)
            got = {}
            for line in lines_of(result.stdout):
                got[line] = got.get(line, 0) + 1
            self.assertEqual(got, expected)

    def test_wine_commands(self):
        for command in ("wine verscan.exe </dev/null", "echo | wine verscan.exe"):
            self.assertIn("`%s`" % command, self.text)
            for shell in self.shells():
                if not shell.build.wine:
                    continue
                with self.subTest(command=command), harness.Folder(harness.TYPICAL) as folder:
                    result = shell.run(folder.path, command)
                    self.assertEqual(result.status, 0, result.stderr)
                    self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)

    def test_arguments_are_ignored(self):
        self.assertIn("`verscan --help` runs exactly as `verscan` does, so in a\n"
                      "folder without `agidata.ovl` it reports run-time error 2", self.text)
        for shell in self.shells():
            with harness.Folder(harness.TYPICAL) as folder:
                result = shell.run(folder.path, "verscan --help </dev/null")
                self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)
            with harness.Folder() as folder:
                result = shell.run(folder.path, "verscan --help </dev/null")
                harness.assert_error_report(self, result.stderr, 2)


class OutputTest(ReadmeTestCase):
    def test_what_a_file_gives(self):
        for claim, data, lines in OUTPUT_CLAIMS:
            self.assertIn(claim, self.text)
            for shell in self.shells():
                with self.subTest(data=data), harness.Folder(data) as folder:
                    result = shell.run(folder.path, "verscan </dev/null")
                    self.assertEqual(result.status, 0, result.stderr)
                    self.assertEqual(lines_of(result.stdout), lines + [harness.PROMPT.decode()[:-2]])


class ErrorTableTest(ReadmeTestCase):
    @staticmethod
    def examples(text):
        """(command, Linux number, Wine number) of each example cause."""
        found = []
        for row in table_rows(section(text, "Run-time errors")):
            if not re.fullmatch(r"\d+", row[0]):
                continue
            number = int(row[0])
            for match in re.finditer(r"`([^`]+)`((?: \((?:Wine|Linux): \d+\))*)", row[1]):
                command, notes = match.groups()
                if not is_example(command):
                    continue
                other = dict(re.findall(r"\((Wine|Linux): (\d+)\)", notes))
                found.append((command, int(other.get("Linux", number)),
                              int(other.get("Wine", number))))
        return found

    def test_every_example_has_its_data(self):
        commands = [command for command, _, _ in self.examples(self.text)]
        self.assertEqual(sorted(commands), sorted(ERROR_EXAMPLES))

    def test_each_example_gives_its_number(self):
        for shell in self.shells():
            for command, linux, wine in self.examples(self.text):
                number = wine if shell.build.wine else linux
                if harness.running_as_root() and (command.startswith("chmod 200") or (
                        command.startswith("chmod a-w") and shell.build.wine)):
                    number = 0  # read as the row says of root
                with self.subTest(command=command), harness.Folder() as folder:
                    data = ERROR_EXAMPLES.get(command)
                    if data is not None:
                        folder.write(data)
                    if command.startswith("chattr"):
                        folder.immutable = True  # the folder's end undoes it
                    if "verscan" not in command:
                        command += " && verscan"
                    if shell.build.wine and command in WINE_DOES_NOT_REFUSE:
                        result = shell.run(folder.path, "ulimit -f 1024; " + command)
                        self.assertNotIn(b"Runtime error 5 ", result.stderr)
                        if ">>" in command:
                            self.assertGreater(os.path.getsize(folder.data_path()),
                                               len(harness.TYPICAL))
                        continue
                    result = shell.run(folder.path, command)
                    if command.startswith("chattr") and b"chattr" in result.stderr:
                        raise unittest.SkipTest("chattr +i does not work here: %r"
                                                % result.stderr)
                    if number == 0:
                        self.assertEqual((result.status, result.stdout),
                                         (0, harness.TYPICAL_OUTPUT), result.stderr)
                        continue
                    # Wine may write a message of its own before the report.
                    report = result.stderr[result.stderr.find(b"Runtime error"):]
                    harness.assert_error_report(self, report, number)
                    self.assertEqual(result.status, number & 0xFF)


    def test_root_reads_what_the_row_says(self):
        row = [row for row in table_rows(section(self.text, "Run-time errors"))
               if row[0] == "5"][0]
        self.assertIn("Run as root, the Linux build reads a file that is not readable and Wine "
                      "reads both, the read-only one too: status 0", row[1])
        self.assertIn("`attrib +r`", row[1])
        if not harness.running_as_root():
            self.skipTest("not run as root")
        for build in self.each_build():
            if not build.wine:
                continue
            with harness.Folder(harness.TYPICAL) as folder:
                harness.prepare_wine_prefix(build)
                attrib = harness.run(build, folder.path, command=["wine", "attrib", "+r",
                                                                  harness.DATA_NAME])
                self.assertEqual(attrib.status, 0, attrib.stderr)
                self.assertFalse(os.stat(folder.data_path()).st_mode & 0o222)
                result = harness.run(build, folder.path, stdin=harness.DEVNULL)
                self.assertEqual((result.status, result.stdout), (0, harness.TYPICAL_OUTPUT))

    def test_a_reader_that_ends(self):
        row = [row for row in table_rows(section(self.text, "Run-time errors"))
               if row[0] == "232"][0]
        self.assertIn("the run stops at the first line it writes after that", row[1])
        self.assertIn("A run whose lines all reach the pipe before the reader ends ends with 0",
                      row[1])
        for build in self.each_build():
            # The whole output in the pipe before its reader takes a line.
            with harness.Folder(harness.TYPICAL) as folder:
                reading, writing = os.pipe()
                with os.fdopen(reading, "rb") as pipe:
                    process = harness.start(build, folder.path, stdin=harness.DEVNULL,
                                            stdout=writing, stderr=harness.DEVNULL)
                    os.close(writing)
                    self.assertEqual(process.wait(timeout=120), 0)
                    self.assertEqual(pipe.readline(), b"2.936\r\n")
        # A line written after the reader has ended: the scan held until then.
        if not os.environ.get("VERSCAN_HOLD_READS"):
            harness.missing("no hold_reads (VERSCAN_HOLD_READS)")
        build = harness.linux()
        with harness.Folder(b"x2.936 xx" + bytes(1 << 17) + b"1.234.567") as folder:
            reading, writing = os.pipe()
            process = harness.start(build, folder.path, stdin=harness.DEVNULL, stdout=writing,
                                    command=harness.holding_command(build, 1 << 16))
            os.close(writing)
            try:
                with os.fdopen(reading, "rb") as pipe:
                    harness.wait_until(lambda: select.select([pipe], [], [], 1)[0],
                                       "the first line")
                    self.assertEqual(pipe.readline(), b"2.936\r\n")
                harness.wait_until(lambda: harness.reads_held(folder.path) > 0, "the read held")
                harness.release_reads(folder.path)
                _, err = process.communicate(timeout=120)
            finally:
                if process.poll() is None:
                    process.kill()
                    process.wait()
            harness.assert_error_report(self, err, 232)
            self.assertEqual(process.returncode, 232)


def windows_build():
    """The Windows build under test; the test is skipped without one."""
    for build in harness.builds():
        if build.wine:
            return build
    raise unittest.SkipTest("no Windows build (VERSCAN_WIN32)")


class UnderWineTest(terminal.PaneTestCase):
    """What the README says of the Windows build under Wine, run under real
    Wine: in a tmux pane, and with the program's own signals."""

    def setUp(self):
        self.text = read_readme()
        self.build = windows_build()
        self.env = {"WINEPREFIX": self.build.environment()["WINEPREFIX"], "WINEDEBUG": "-all"}

    def console_windows(self):
        """Wine console windows under a display of their own, closed at the
        test's end; a prefix of their own too, since its desktop takes the
        display it first sees."""
        work = tempfile.mkdtemp(prefix="verscan-doc-console-")
        self.addCleanup(shutil.rmtree, work, True)
        windows = ConsoleWindows(work, harness.wine_prefix().rstrip("/") + "-doc")
        self.addCleanup(windows.close)
        return windows

    def test_plain_wine_in_a_terminal_ends_on_ctrl_c(self):
        self.assertIn("the keys you type\nare echoed by the terminal and the wait goes on. "
                      "Ctrl+C ends it: it arrives\nnot as a key but as a control event, which "
                      "Wine's own handler takes, and\nthe run ends with status 0.", self.text)
        self.assertIn("Ctrl+\\, which is Ctrl+Break to the Linux build, is SIGQUIT\n  there and "
                      "ends the run with status 0 too.", self.text)
        for key in ("C-c", "C-\\"):
            with self.subTest(key=key):
                pane = self.open_pane(command="wine %s" % shlex.quote(self.build.program),
                                      env=self.env)
                pane.wait_for(terminal.PROMPT, 120)
                pane.send("x")
                pane.wait_for_screen(lambda screen: any(line.strip() == "x" for line in screen),
                                     "the key echoed by the terminal")
                self.assertTrue(pane.running(), "a key ended the wait")
                pane.send(key)
                self.assertEqual(pane.status(60), 0)

    def test_wine_cmd_in_a_terminal_passes_keys(self):
        self.assertIn("run\n  `wine cmd`, then `verscan.exe` at its prompt; a key ends the wait "
                      "as in a\n  Command Prompt", self.text)
        pane = self.open_pane(command="wine cmd", env=self.env)
        folder = harness.windows_path(pane.folder)
        pane.wait_for(folder + ">", 120)
        pane.type(harness.windows_path(self.build.program))
        pane.wait_for(terminal.PROMPT, 120)
        pane.send("x")
        pane.wait_for_screen(lambda screen: [line for line in screen if line.strip()][-1]
                             == folder + ">", "the command interpreter's next prompt")
        pane.type("echo status %ERRORLEVEL%")
        pane.wait_for("status 0")
        pane.type("exit")
        self.assertEqual(pane.status(60), 0)

    def test_sigint_and_sigquit_during_the_scan_end_with_0(self):
        self.assertIn("Ctrl+C in a terminal, SIGINT and SIGQUIT end the Windows build at once\n"
                      "  with status 0, during the scan too: the lines still to come and the\n"
                      "  prompt are never written.", self.text)
        for signal_number in (signal.SIGINT, signal.SIGQUIT):
            with self.subTest(signal=signal_number), harness.Folder() as folder:
                # A scan of minutes, with a version number at its end.
                with open(folder.data_path(), "wb") as f:
                    f.seek(1 << 30)
                    f.write(b" 1.234.567 ")
                with harness.started(self.build, folder.path,
                                     stdin=harness.DEVNULL) as process:
                    harness.wait_until(lambda: opened(process.pid, folder.data_path()),
                                       "the data file opened", 120)
                    os.kill(process.pid, signal_number)
                    out, err = process.communicate(timeout=60)
                    self.assertEqual((process.returncode, out), (0, b""), err)

    def test_console_window_keeps_processed_input_off(self):
        self.assertIn("The console window of `wine wineconsole verscan.exe` keeps processed\n"
                      "  input off after the run", self.text)
        windows = self.console_windows()
        with harness.Folder(harness.TYPICAL) as folder:
            run = Run(windows, self.build.program, folder.path,
                      "verscan-doc-%s" % os.path.basename(folder.path))
            self.addCleanup(run.close)
            before = Screen(run.read("before.txt"))
            self.assertEqual(before.inputmode & 0x0001, 0x0001, "processed input on at start")
            harness.wait_until(lambda: any(terminal.PROMPT in row for row in run.screen().rows),
                               "the prompt", 120)
            run.keys("key", "a")
            self.assertEqual(run.status(60), 0)
            final = Screen(run.read("final.txt"))
            self.assertEqual(final.inputmode & 0x0001, 0, "processed input off after the run")

    def test_closing_the_console_window_ends_with_0(self):
        self.assertIn("Closing the console window of `wine wineconsole verscan.exe` during\n"
                      "  the key wait ends the run with status 0", self.text)
        windows = self.console_windows()
        # The data file is read a system call a byte: long enough for the
        # open to be seen.
        data = bytes(1 << 22) + harness.TYPICAL
        for name, data, status in (("missing file", None, 2), ("closed", data, 0)):
            with self.subTest(case=name), harness.Folder(data) as folder:
                console = subprocess.Popen(["wine", "wineconsole", self.build.program],
                                           cwd=folder.path, env=windows.env,
                                           stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL)
                try:
                    if data is not None:
                        # The scan is over once the data file, opened, is closed.
                        pid = harness.wait_until(lambda: windows_process_with(folder.data_path()),
                                                 "the data file opened", 120, interval=0.01)
                        harness.wait_until(lambda: not opened(pid, folder.data_path()),
                                           "the data file closed", 120)
                        window = harness.wait_until(
                            lambda: windows.xdotool("search", "--name", "verscan"),
                            "the console window", 60)[0]
                        windows.xdotool("windowfocus", "--sync", window)
                        # Wine takes Alt+F4 as the window's close button.
                        windows.xdotool("key", "alt+F4")
                    self.assertEqual(console.wait(timeout=60), status)
                finally:
                    if console.poll() is None:
                        console.kill()
                        console.wait()

    def test_first_line_below_the_window_from_a_scrolled_cmd_window(self):
        self.assertIn("Started from `wine wineconsole cmd` in a window whose output has\n"
                      "  scrolled to its last row, Wine can report the cursor one row below the\n"
                      "  window: the first version line then lands on that row, below the\n"
                      "  prompt, and the others in the window above it.", self.text)
        windows = self.console_windows()
        cmd = os.path.join(windows.env["WINEPREFIX"], "drive_c", "windows", "system32", "cmd.exe")
        with harness.Folder(harness.TYPICAL) as folder:
            run = Run(windows, cmd, folder.path, "verscan-doc-%s" % os.path.basename(folder.path))
            self.addCleanup(run.close)
            prompt = harness.windows_path(folder.path) + ">"

            def typed(line, shown):
                run.keys("type", "--delay", "5", line)
                run.keys("key", "Return")
                return harness.wait_until(lambda: shown(run.screen()), "%r done" % line, 120)

            def at_the_prompt_after(text):
                def shown(screen):
                    rows = [screen.text(y) for y in range(len(screen.rows)) if screen.text(y)]
                    return text in rows[:-1] and rows[-1] == prompt and screen
                return shown
            # More lines than the window has rows: it scrolls to its last row.
            typed("for /L %i in (1,1,60) do @echo line%i", at_the_prompt_after("line60"))
            screen = typed(harness.windows_path(self.build.program),
                           lambda screen: any(terminal.PROMPT == screen.text(y)
                                              for y in range(len(screen.rows))) and screen)
            row = {screen.text(y): y for y in range(len(screen.rows))}
            self.assertEqual(row["1.234.567"] + 1, row[terminal.PROMPT], str(screen))
            self.assertGreater(row["2.936"], row[terminal.PROMPT], str(screen))
            run.keys("key", "a")
            harness.wait_until(lambda: at_the_prompt_after(terminal.PROMPT)(run.screen()),
                               "the command interpreter's prompt", 60)
            run.keys("type", "exit")
            run.keys("key", "Return")
            self.assertEqual(run.status(60), 0)


class WindowsReadmeTest(ReadmeTestCase):
    """The README.txt of the Windows zip: its example and its error numbers."""

    def setUp(self):
        super().setUp()
        with open(os.path.join(SOURCE, "doc", "windows-readme.txt")) as f:
            self.windows = f.read()

    def test_example_output(self):
        match = re.search(r"The output looks like this:\n\n((?:    .*\n)+)", self.windows)
        shown = [line[4:] for line in match.group(1).splitlines()]
        # A data file with the versions shown.
        data = "\n".join(shown[:-1]).encode()
        for shell in self.shells():
            with harness.Folder(data) as folder:
                result = shell.run(folder.path, "verscan", stdin=b"x")
            self.assertEqual(lines_of(result.stdout), shown)

    def test_a_name_too_long_is_162_under_wine(self):
        self.assertIn("  3    The path is not found.\n", self.windows)
        self.assertIn("  162  A general failure; under Wine also a name that is too long.",
                      self.windows)
        self.assertIn("`ln -s $(printf '%0300d' 0) agidata.ovl` (Wine: 162)", self.text)

    def test_numbers_are_the_readmes(self):
        rows = table_rows(section(self.text, "Run-time errors"))
        numbers = {int(row[0]) for row in rows if re.fullmatch(r"\d+", row[0])}
        listed = re.findall(r"^  (\d+) ", self.windows, re.M)
        self.assertTrue(listed)
        self.assertLessEqual({int(number) for number in listed}, numbers)


if __name__ == "__main__":
    unittest.main()
