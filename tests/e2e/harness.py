"""Runs the real programs in temporary folders.

VERSCAN_LINUX names the Linux build, VERSCAN_WIN32 the Windows build (run
under Wine; empty when it is not tested).  Each test asks for the builds it
runs on with `builds()` and runs one with `run()`, or starts one with
`started()` when it talks to the running program.  Each run has a
temporary `Folder` of its own; `REFUSED_OPENS` sets up the folders whose
data file the program cannot open.  The test suite's other helpers
(terminal.py, console_window.py) and the benchmarks build on this module.

A standard stream given as CLOSED starts the program with that descriptor
(or, under Wine, that handle) closed.  Wine hands a Windows program's exit code to Linux cut to its low
8 bits; `windows_exit_code()` runs the Windows build under a small runner
that reports the whole 32-bit code.

Every wait is for a state, with a generous bound (`wait_until()`).

Each program comes from the variable that the test's rule in CMake sets
(`built()`): run outside ctest, or before the build, a test fails with what
to run or to build instead.
"""
import atexit
import collections
import contextlib
import fcntl
import json
import os
import re
import shlex
import shutil
import stat
import subprocess
import sys
import tempfile
import threading
import time
import unittest

DATA_NAME = "agidata.ovl"
PROMPT = b"Press any key to continue\r\n"

# A data file with a short and a long version number among other bytes, and
# what the program writes for it.
TYPICAL = b"abcd2.936\r\n\r\nxyz1.234.567 wxyz"
TYPICAL_OUTPUT = b"2.936\r\n1.234.567\r\n" + PROMPT

# The run-time error report on standard error: the error line with its
# address, a line for each frame (the first the error's address again, the
# last the return into the entry routine), then an empty line.
ERROR_REPORT = re.compile(rb"Runtime error (\d+) at \$([0-9A-F]{8})\r\n"
                          rb"((?:  \$[0-9A-F]{8}\r\n)+)"
                          rb"\r\n")

# A report read: the error number, its address and the frames' addresses.
ErrorReport = collections.namedtuple("ErrorReport", "number address frames")


def error_report(stderr):
    """The run-time error report that is the whole of stderr; None when it
    is none."""
    match = ERROR_REPORT.fullmatch(stderr or b"")
    if match is None:
        return None
    frames = [int(frame, 16) for frame in re.findall(rb"\$([0-9A-F]{8})", match.group(3))]
    return ErrorReport(int(match.group(1)), int(match.group(2), 16), frames)


def assert_error_report(test, stderr, number):
    """Asserts that stderr is the report of error number raised in the main
    program: two frames, the error's address and the return into the entry
    routine.  Answers the report."""
    report = error_report(stderr)
    test.assertIsNotNone(report, "not a run-time error report: %r" % (stderr,))
    test.assertEqual(report.number, number, stderr)
    test.assertEqual(len(report.frames), 2, stderr)
    test.assertEqual(report.frames[0], report.address, stderr)
    return report


# The processor of an ELF program, by its e_machine field.
ELF_MACHINES = {3: "i386", 62: "x86_64", 183: "aarch64"}


def elf_machine(path):
    """The processor an ELF program is for ("x86_64", "aarch64"), or None."""
    with open(path, "rb") as f:
        header = f.read(20)
    if header[:4] != b"\x7fELF":
        return None
    order = "little" if header[5] == 1 else "big"
    return ELF_MACHINES.get(int.from_bytes(header[18:20], order))


def emulator():
    """The command that runs the Linux build on this machine when it is
    another processor's (VERSCAN_EMULATOR, as "qemu-aarch64 -L DIR"), as a
    list; empty when the build runs natively."""
    return shlex.split(os.environ.get("VERSCAN_EMULATOR", ""))


class Build:
    def __init__(self, name, program, wine, emulator_words=None):
        self.name = name
        self.program = program
        self.wine = wine
        # The emulator's words for this program; None: VERSCAN_EMULATOR's.
        self.emulator_words = emulator_words

    def command(self):
        if self.wine:
            return ["wine", self.program]
        words = emulator() if self.emulator_words is None else self.emulator_words
        return words + [self.program]

    def machine(self):
        """The processor the program is for: "i386" for the Windows build."""
        return "i386" if self.wine else elf_machine(self.program)

    def environment(self):
        env = dict(os.environ)
        if self.wine:
            env.setdefault("WINEDEBUG", "-all")
            env.setdefault("WINEPREFIX", wine_prefix())
        return env


def wait_until(condition, what, timeout=30, interval=0.05):
    """Waits until condition() gives a true value, and answers it; looks
    again every interval seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(interval)
    raise AssertionError("%s: not within %d s" % (what, timeout))


def missing(what):
    """Ends a test that cannot run without what is missing (a tool, a
    build): a skip, or under CI (the CI variable set), which installs and
    builds everything, a failure."""
    if os.environ.get("CI"):
        raise AssertionError("%s, which CI must have" % what)
    raise unittest.SkipTest(what)


def wine_prefix(user="tests"):
    """The Wine prefix of the test run (user "tests") or of the benchmarks
    ("bench"): VERSCAN_WINEPREFIX, else one outside the source tree."""
    prefix = os.environ.get("VERSCAN_WINEPREFIX")
    if not prefix:
        prefix = os.path.join(tempfile.gettempdir(), "verscan-%s-wine-%d" % (user, os.getuid()))
    return prefix


def set_up_wine_prefix(env):
    """Creates the Wine prefix that env names (WINEPREFIX) unless it is
    there; a lock beside it keeps test processes that run side by side from
    creating it twice.  Wine's messages about setting it up go nowhere."""
    prefix = env["WINEPREFIX"]
    with open(prefix.rstrip("/") + ".lock", "w") as lock:
        fcntl.flock(lock, fcntl.LOCK_EX)
        if not os.path.exists(os.path.join(prefix, "system.reg")):
            for command in (["wineboot", "--init"], ["wineserver", "--wait"]):
                subprocess.run(command, env=env, stdin=DEVNULL, stdout=DEVNULL,
                               stderr=DEVNULL, check=False, timeout=300)


_prefix_ready = False


def prepare_wine_prefix(build):
    """Creates the Wine prefix before the first test run, so that Wine's
    messages about setting it up land in no run's standard error."""
    global _prefix_ready
    if not _prefix_ready:
        set_up_wine_prefix(build.environment())
        _prefix_ready = True


SOURCE_DIR = os.path.normpath(os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                           os.pardir, os.pardir))


def built(variable):
    """The program that the environment variable names, as the test's rule
    in CMake sets it.  A test run outside ctest, or before the program is
    built, fails with what to run or to build instead."""
    path = os.environ.get(variable)
    if not path:
        raise AssertionError("%s is not set: run the test through ctest in a build folder "
                             "(ctest --preset release -R NAME), which sets it" % variable)
    if not os.path.isfile(path):
        raise AssertionError("%s (%s) is not built yet: %s" % (path, variable, how_to_build(path)))
    return path


# hold_reads (hold_reads.cc) holds the program's reads of its data file
# from an offset on: it writes the number of reads held so far to HELD and
# lets one go on for each byte written to the FIFO RELEASE, all once the
# FIFO is closed.
HELD = "reads.held"
RELEASE = "reads.release"


def holding_command(build, offset):
    """The command that runs build under hold_reads, its reads of the data
    file at offset or beyond held."""
    return [built("VERSCAN_HOLD_READS"), HELD, RELEASE, str(offset)] + build.command()


def reads_held(folder):
    """The number of reads hold_reads has held in folder."""
    try:
        with open(os.path.join(folder, HELD)) as f:
            return int(f.read() or 0)
    except FileNotFoundError:
        return 0


def release_reads(folder):
    """Lets the held read and all that follow go on."""
    os.close(os.open(os.path.join(folder, RELEASE), os.O_WRONLY))


def how_to_build(path, source_dir=SOURCE_DIR):
    """The commands that build the program at path: its build folder's
    preset (CMakePresets.json in source_dir), or a build of its target in
    the folder of CMake's cache above it."""
    folder = os.path.dirname(os.path.abspath(path))
    while not os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
        if folder == os.path.dirname(folder):
            folder = os.path.dirname(os.path.abspath(path))
            break
        folder = os.path.dirname(folder)
    try:
        with open(os.path.join(source_dir, "CMakePresets.json")) as f:
            presets = json.load(f)["configurePresets"]
    except (OSError, ValueError, KeyError):
        presets = []
    for preset in presets:
        binary = preset.get("binaryDir", "").replace("${sourceDir}", source_dir)
        if binary and os.path.abspath(binary) == folder:
            name = preset["name"]
            if os.path.isfile(os.path.join(folder, "CMakeCache.txt")):
                return "cmake --build --preset %s" % name
            return "cmake --preset %s && cmake --build --preset %s" % (name, name)
    target = os.path.splitext(os.path.basename(path))[0]
    return "cmake --build %s --target %s" % (folder, target)


def linux():
    """The Linux build."""
    return Build("linux", built("VERSCAN_LINUX"), wine=False)


def program_for_a_script(argv, index, variable, default):
    """For a script run by hand: the program named by its index-th argument,
    else by the environment variable, else default (a path below the
    repository), as an absolute path.  The script ends with a message when
    there is no such file."""
    if len(argv) > index:
        path = argv[index]
    else:
        repository = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, os.pardir)
        path = os.environ.get(variable) or os.path.join(repository, default)
    path = os.path.abspath(path)
    if not os.path.isfile(path):
        sys.exit("no %s at %s (build it, or name it as argument %d)"
                 % (os.path.basename(default), path, index))
    return path


def builds():
    """The builds under test: the Linux build, and the Windows build when
    VERSCAN_WIN32 names one."""
    found = [linux()]
    if os.environ.get("VERSCAN_WIN32"):
        found.append(Build("win32", built("VERSCAN_WIN32"), wine=True))
        prepare_wine_prefix(found[-1])
    return found


# What a run gave: its exit status, and its standard output and error (None
# for a stream that was not a pipe).
Result = collections.namedtuple("Result", "status stdout stderr")


PIPE = subprocess.PIPE
DEVNULL = subprocess.DEVNULL
CLOSED = object()  # the descriptor is closed when the program starts


def _closing(streams, preexec_fn=None):
    """A preexec_fn that closes the standard descriptors given as CLOSED."""
    closed = [fd for fd, stream in enumerate(streams) if stream is CLOSED]
    if not closed:
        return preexec_fn

    def close_them():
        for fd in closed:
            os.close(fd)
        if preexec_fn is not None:
            preexec_fn()
    return close_them


def start(build, folder, stdin=PIPE, stdout=PIPE, stderr=PIPE, command=None, **kwargs):
    """Starts the program in folder; each stream is PIPE, DEVNULL, CLOSED, a
    descriptor or a file object."""
    streams = (stdin, stdout, stderr)
    preexec_fn = _closing(streams, kwargs.pop("preexec_fn", None))
    stdin, stdout, stderr = (None if s is CLOSED else s for s in streams)
    return subprocess.Popen(command or build.command(), cwd=folder,
                            stdin=stdin, stdout=stdout, stderr=stderr,
                            env=build.environment(), preexec_fn=preexec_fn, **kwargs)


@contextlib.contextmanager
def started(build, folder, **kwargs):
    """`start()` for a with block: at its end the program is killed if it
    still runs, and its pipes are closed."""
    process = start(build, folder, **kwargs)
    try:
        yield process
    finally:
        if process.poll() is None:
            process.kill()
            process.wait()
        for stream in (process.stdin, process.stdout, process.stderr):
            if stream is not None:
                stream.close()


def run(build, folder, stdin=b"", timeout=120, stdout=PIPE, stderr=PIPE, **kwargs):
    """Runs the program in folder.  stdin is the input bytes (through a pipe)
    or, like stdout and stderr, DEVNULL, CLOSED, a descriptor or a file
    object.  The Result holds None for a stream that was not a pipe.

    Wine itself would take a descriptor that is closed when it starts, so
    the Windows build goes without a stream given as CLOSED through the
    runner of `windows_exit_code()`; its status is then the whole code."""
    streams = (stdin, stdout, stderr)
    if build.wine and any(stream is CLOSED for stream in streams):
        closed = "".join(str(fd) for fd, stream in enumerate(streams) if stream is CLOSED)
        stdin, stdout, stderr = ((b"" if fd == 0 else DEVNULL) if stream is CLOSED else stream
                                 for fd, stream in enumerate(streams))
        result, code = windows_exit_code(build, folder, stdin=stdin, timeout=timeout,
                                         closed=closed, stdout=stdout, stderr=stderr, **kwargs)
        assert result.status == code & 0xFF, "Wine passes on the low 8 bits"
        return result._replace(status=code)
    data = stdin if isinstance(stdin, bytes) else None
    process = start(build, folder, stdin=PIPE if data is not None else stdin,
                    stdout=stdout, stderr=stderr, **kwargs)
    try:
        out, err = process.communicate(data, timeout=timeout)
    except BaseException:
        process.kill()
        process.wait()
        raise
    return Result(process.returncode, out, err)


# The Windows programs the tests run the Windows build under.
WIN32_HELPERS = os.path.join(os.path.dirname(os.path.abspath(__file__)), os.pardir, "win32")


def mingw_compiler():
    """The MinGW compiler for the Windows helpers (VERSCAN_MINGW_CXX)."""
    return os.environ.get("VERSCAN_MINGW_CXX", "i686-w64-mingw32-g++")


def compile_windows_helper(name, folder):
    """Builds the Windows helper tests/win32/NAME.cc into folder; answers
    the path of the program."""
    program = os.path.join(folder, name + ".exe")
    subprocess.run([mingw_compiler(), "-O1", "-static", "-o", program,
                    os.path.join(WIN32_HELPERS, name + ".cc")], check=True)
    return program


_runner_lock = threading.Lock()
_runner_path = None


def windows_runner():
    """The runner for `windows_exit_code()`, built once per test process;
    None when there is no MinGW compiler."""
    global _runner_path
    with _runner_lock:
        if _runner_path is None:
            if shutil.which(mingw_compiler()) is None:
                _runner_path = ""
            else:
                folder = tempfile.mkdtemp(prefix="verscan-runner-")
                atexit.register(shutil.rmtree, folder, True)
                _runner_path = compile_windows_helper("exitcode", folder)
        return _runner_path or None


def windows_path(path):
    """A Linux path as Wine sees it through its drive Z:."""
    return "Z:" + os.path.abspath(path).replace("/", "\\")


def windows_exit_code(build, folder, stdin=b"", timeout=120, closed="", **kwargs):
    """Runs the Windows build like `run()`, under the runner; returns the
    Result (with the status Wine passed on) and the full 32-bit exit code.
    closed names the standard handles ("0", "1", "2") the program starts
    without; the runner keeps its own."""
    runner = windows_runner()
    if runner is None:
        missing("no MinGW compiler for the exit code runner")
    descriptor, status_file = tempfile.mkstemp(dir=os.path.dirname(runner), suffix=".status")
    os.close(descriptor)
    try:
        command = ["wine", runner, windows_path(status_file), windows_path(build.program)]
        if closed:
            command.append(closed)
        result = run(build, folder, stdin=stdin, timeout=timeout, command=command, **kwargs)
        with open(status_file) as f:
            return result, int(f.read())
    finally:
        os.remove(status_file)


def file_state(path):
    """What a run must not change of a file: its bytes, its modification time
    in nanoseconds, its mode; for a symbolic link the link itself, for a
    directory its names, for a FIFO or a socket no bytes."""
    status = os.lstat(path)
    if os.path.islink(path):
        return ("link", os.readlink(path), status.st_mtime_ns)
    if stat.S_ISFIFO(status.st_mode) or stat.S_ISSOCK(status.st_mode):
        return ("special", status.st_mtime_ns, status.st_mode)
    if os.path.isdir(path):
        return ("directory", sorted(os.listdir(path)), status.st_mtime_ns, status.st_mode)
    with open(path, "rb") as f:
        return ("file", f.read(), status.st_mtime_ns, status.st_mode)


def running_as_root():
    return os.geteuid() == 0


class Folder:
    """A temporary working folder, optionally holding the data file.

    The data file written here carries a modification time that no run
    would set, so that a run that writes to it shows in `file_state()`.
    `make_immutable()` makes it immutable, `mount_read_only()` the folder a
    read-only file system; the folder's end undoes both."""

    OLD_TIME_NS = 1_000_000_000_123_456_789

    def __init__(self, data=None):
        self.path = tempfile.mkdtemp(prefix="verscan-")
        self.immutable = False  # whether chattr +i has made the data file so
        self.mounted = False  # whether a bind mount lies on the folder
        if data is not None:
            self.write(data)

    def data_path(self):
        return os.path.join(self.path, DATA_NAME)

    def write(self, data):
        with open(self.data_path(), "wb") as f:
            f.write(data)
        os.utime(self.data_path(), ns=(self.OLD_TIME_NS, self.OLD_TIME_NS))

    def make_immutable(self):
        """Makes the data file immutable, also for root (chattr +i); answers
        whether that worked."""
        self.immutable = subprocess.run(["chattr", "+i", self.data_path()], stdout=DEVNULL,
                                        stderr=DEVNULL, check=False).returncode == 0
        return self.immutable

    def mount_read_only(self):
        """Mounts the folder read-only onto itself (a bind mount, which needs
        root); answers whether that worked."""
        def mount(*options):
            return subprocess.run(["mount", *options, self.path, self.path], stdout=DEVNULL,
                                  stderr=DEVNULL, check=False).returncode == 0
        self.mounted = mount("--bind")
        return self.mounted and mount("-o", "remount,bind,ro")

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        if self.mounted:
            # Lazily: Wine's server may close its handle on the folder a moment later.
            subprocess.run(["umount", "--lazy", self.path], stdout=DEVNULL, stderr=DEVNULL,
                           check=False)
        if self.immutable:
            subprocess.run(["chattr", "-i", self.data_path()], stdout=DEVNULL, stderr=DEVNULL,
                           check=False)
        shutil.rmtree(self.path, ignore_errors=True)


# Set-ups of a folder whose data file the program cannot open.

def no_data_file(folder):
    pass


def data_file_is_a_directory(folder):
    os.mkdir(folder.data_path())


def data_file_without_write_permission(folder):
    folder.write(TYPICAL)
    os.chmod(folder.data_path(), 0o444)


def immutable_data_file(folder):
    folder.write(TYPICAL)
    if shutil.which("chattr") is None:
        missing("no chattr (e2fsprogs) to make the data file immutable")
    if not folder.make_immutable():
        if not running_as_root():
            raise unittest.SkipTest("chattr +i needs root (CAP_LINUX_IMMUTABLE)")
        raise unittest.SkipTest("chattr +i does not work here (the file system, or no "
                                "CAP_LINUX_IMMUTABLE)")


def data_file_on_a_read_only_file_system(folder):
    folder.write(TYPICAL)
    if not running_as_root():
        raise unittest.SkipTest("a read-only bind mount needs root")
    if not folder.mount_read_only():
        raise unittest.SkipTest("no read-only bind mount here (CAP_SYS_ADMIN)")


BOTH = ("linux", "win32")

REFUSED_OPENS = [
    # name, set-up of the folder, error number, builds it is shown on
    ("missing file", no_data_file, 2, BOTH),
    ("directory", data_file_is_a_directory, 5, BOTH),
    # Wine run as root opens a file without write permission for writing;
    # Windows and the Linux build refuse it.
    ("no write permission", data_file_without_write_permission, 5,
     BOTH if not running_as_root() else ("linux",)),
    ("immutable file", immutable_data_file, 5, BOTH),
    # A CD or a mounted image of old game files.
    ("read-only file system", data_file_on_a_read_only_file_system, 5, BOTH),
]


class ProgramTestCase(unittest.TestCase):
    """Runs each test method's subtests on every build."""

    def each_build(self):
        for build in builds():
            with self.subTest(build=build.name):
                try:
                    yield build
                except GeneratorExit:
                    # The loop body raised: let its own error stand, not
                    # this generator's closing.
                    return
