"""Real terminals for the tests of the Linux build, and what the tests and the
benchmarks read of a running program.

A tmux pane (`Pane`): a tmux server of the test's own, named after the
test's temporary folder, with one pane of 80x24.  `Pane.script()` runs a
command line under bash, which records the terminal's modes (`stty -g`)
before and after it and then its exit status; `Pane.shell()` runs an
interactive shell that the test types into.  `PaneTestCase` opens panes in
temporary folders and removes both after the test.

A pseudo-terminal (`Pty`) that the test or benchmark opens itself: it gets
the bytes exactly as the program writes them.

The program's process, read from /proc: `program_pid()`, `processes_in()`,
`process_start()`, `catches()`, `process_state()`, `syscalls()`, `in_syscall()`,
`context_switches()`, `cpu_seconds()`.

Every wait is for a state, with a generous bound (`harness.wait_until()`).
"""
import errno
import fcntl
import os
import pty
import re
import select
import shlex
import shutil
import signal
import struct
import subprocess
import termios
import time
import unittest

import harness
from harness import wait_until

WIDTH, HEIGHT = 80, 24

# The prompt as a screen row shows it.
PROMPT = harness.PROMPT.decode().rstrip("\r\n")
# Its last word: a renderer may skip the blanks between words.
PROMPT_END = b"continue"
# A control sequence: a frame drawn while the prompt is being written puts
# cursor moves between its letters.
CONTROL_SEQUENCE = re.compile(rb"\x1b\[[0-?]*[ -/]*[@-~]")
# The bytes of output kept to find the prompt in, with the control
# sequences that two frames may put between its letters.
PROMPT_WINDOW = 256


def program_words():
    """The command words that run the Linux build: the program, after the
    emulator where one runs it (harness.emulator())."""
    return harness.emulator() + [program()]


def program_line():
    """The command that runs the Linux build, for a shell's command line."""
    return " ".join(shlex.quote(word) for word in program_words())


def program():
    """The Linux build."""
    return harness.built("VERSCAN_LINUX")


def numbered_versions(count):
    """Data holding count distinct long forms, one a line, and the lines the
    scan finds in it: the middle group ends in 9, so no short form hides in
    a long one."""
    lines = [b"1.%02d9.%03d" % (i // 1000 % 100, i % 1000) for i in range(count)]
    return b"\r\n".join(lines) + b"\r\n", lines


# Data files for scans that a test holds (`holding()`), for
# `PaneTestCase.open_pane()`.

def sparse_tail(data, size):
    """A data file of data, then zero bytes up to size bytes: the scan
    writes what it finds in data first and then scans on."""
    def write(path):
        with open(path, "wb") as f:
            f.write(data)
            f.truncate(size)
    return write


def fed_block_by_block(count):
    """A data file of count distinct lines, 32 to a block of 64 KiB, with
    the lines; fed through `Pane.step()`, each block read changes the whole
    screen."""
    _, lines = numbered_versions(count)
    return spread_out(lines, count * 2048), lines


def spread_out(lines, size):
    """A sparse data file of size bytes with the lines spread over it: the
    scan writes them one by one as it goes."""
    def write(path):
        with open(path, "wb") as f:
            f.truncate(size)
            gap = size // len(lines)
            for i, line in enumerate(lines):
                f.seek(i * gap)
                f.write(b" " + line + b" ")
    return write


# A run held in the middle of its scan, for `PaneTestCase.open_pane()`: the
# program's reads of the data file from an offset on wait until the test
# lets them go on (`Pane.wait_until_held()`, `Pane.step()`,
# `Pane.release()`), so that the test acts while the scan is under way and
# feeds it at its own pace, however fast the machine is.


def holding(offset, command=None, control_thread=False):
    """The shell command line that runs command (the program by default)
    under hold_reads, with its reads of the data file at offset or beyond
    held; with control_thread, its control thread gets no message until
    `Pane.release()`."""
    return "%s %s%s %s %d %s" % (shlex.quote(harness.built("VERSCAN_HOLD_READS")),
                                 "-c " if control_thread else "", harness.HELD,
                                 harness.RELEASE, offset, command or program_line())


# Where `PaneTestCase.open_pane()` holds the scan when it is asked to hold
# it after the start: the program reads the file in order, so once the read
# that reaches this offset waits, it has scanned every byte before it.
MIDDLE = 1 << 20


# ---- A tmux pane -------------------------------------------------------------

# Run with bash, which outlives a Ctrl+\ sent to the foreground group: the
# commands before the program set the terminal up; the status is written
# last, since the test reads the modes once it sees it; the pane stays open
# so that the screen can be read.
SCRIPT = """\
cd "$1"
ulimit -c 0
{before}
stty -g > stty.before
{command}
echo $? > status.tmp
stty -g > stty.after
mv status.tmp status
exec sleep 600
"""

# For `before`: a blank screen with the cursor on its last row.
CURSOR_ON_THE_LAST_ROW = "printf '\\033[2J\\033[%d;1H'" % HEIGHT


class Pane:
    """A tmux server of our own with one pane running command."""

    def __init__(self, folder, command, env=None):
        self.folder = folder
        # Named after the test's own temporary folder: a name taken from an
        # object's id can come back for the next test while the server
        # killed under it is still shutting down.
        self.socket = "verscan-test-" + os.path.basename(folder)
        self.env = dict(os.environ, TERM="xterm-256color", **(env or {}))
        self._feeder = None  # the writing end of the FIFO of `step()`
        self.tmux("new-session", "-d", "-x", str(WIDTH), "-y", str(HEIGHT), command)
        # Asked now: a tmux client hangs while its server is stopped.
        self.tty, self.socket_path = self.tmux(
            "display-message", "-p", "#{pane_tty}\n#{socket_path}").split("\n")[:2]

    @classmethod
    def script(cls, folder, command=None, before="", env=None):
        """The pane runs command (a shell command line; the program by
        default) in folder, after the shell commands in before."""
        path = os.path.join(folder, "pane.sh")
        with open(path, "w") as f:
            f.write(SCRIPT.format(before=before, command=command or program_line()))
        return cls(folder, "bash %s %s" % (path, folder), env)

    @classmethod
    def shell(cls, folder, name):
        """An interactive bash or dash in folder, job control on, with the
        prompt '$ '."""
        command = {"bash": "bash --norc --noprofile -i", "dash": "dash -i"}[name]
        pane = cls(folder, "env PS1='$ ' ENV= " + command)
        pane.wait_for("$")
        pane.type("cd %s" % folder)
        return pane

    def tmux(self, *args):
        run = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=self.env,
                             timeout=60)
        if run.returncode != 0:
            raise AssertionError("tmux %s failed (%d): %s" % (
                " ".join(args), run.returncode, run.stderr.decode(errors="replace")))
        return run.stdout.decode()

    def send(self, *keys):
        self.tmux("send-keys", *keys)

    def type(self, line):
        """Types a line of text and Enter."""
        self.tmux("send-keys", "-l", line)
        self.tmux("send-keys", "Enter")

    def size(self):
        width, height = self.tmux("display-message", "-p", "#{pane_width} #{pane_height}").split()
        return int(width), int(height)

    def resize(self, width, height):
        self.tmux("resize-window", "-x", str(width), "-y", str(height))

    def screen(self):
        return self.tmux("capture-pane", "-p").split("\n")[:self.size()[1]]

    def cursor(self):
        x, y = self.tmux("display-message", "-p", "#{cursor_x} #{cursor_y}").split()
        return int(x), int(y)

    def cursor_shown(self):
        return self.tmux("display-message", "-p", "#{cursor_flag}").strip() == "1"

    def server_pid(self):
        return int(self.tmux("display-message", "-p", "#{pid}"))

    def modes(self):
        """The pane terminal's modes now, as stty -g gives them."""
        return subprocess.run(["stty", "-g", "-F", self.tty], stdout=subprocess.PIPE,
                              check=True).stdout.decode()

    def wait_for_screen(self, condition, what, timeout=30):
        """Waits until condition(screen) holds."""
        try:
            wait_until(lambda: condition(self.screen()), what, timeout)
        except AssertionError as error:
            raise AssertionError("%s:\n%s" % (error, "\n".join(self.screen())))

    def wait_for(self, text, timeout=30):
        self.wait_for_screen(lambda screen: any(text in line for line in screen),
                             "%r never appeared" % text, timeout)

    def read(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read()

    def running(self):
        """Whether the script's command has not ended yet."""
        return not os.path.exists(os.path.join(self.folder, "status"))

    def status(self, timeout=30):
        """The script's exit status, once it has ended."""
        try:
            wait_until(lambda: not self.running(), "the program ended", timeout)
        except AssertionError as error:
            raise AssertionError("%s:\n%s" % (error, "\n".join(self.screen())))
        return int(self.read("status"))

    def modes_kept(self):
        return self.read("stty.before") == self.read("stty.after")

    def wait_for_modes_taken(self, timeout=30):
        """Waits until the program has set modes of its own on the terminal."""
        wait_until(lambda: self.modes() != self.read("stty.before"),
                   "the program took the terminal's modes", timeout)

    def holds(self):
        """The number of the program's reads that `holding()` has held."""
        return harness.reads_held(self.folder)

    def wait_until_held(self, count=1, timeout=30):
        """Waits until `holding()` has held count reads, the last one
        waiting."""
        wait_until(lambda: self.holds() >= count, "the program's read was held", timeout)

    def _release_fifo(self):
        """The writing end of hold_reads' FIFO; None once hold_reads has
        ended with the program."""
        try:
            return os.open(os.path.join(self.folder, harness.RELEASE), os.O_WRONLY | os.O_NONBLOCK)
        except OSError as error:
            if error.errno == errno.ENXIO:
                return None
            raise

    def step(self):
        """Lets the held read go on; answers once the next one waits, or the
        program no longer runs."""
        if self._feeder is None:
            self._feeder = self._release_fifo()
            if self._feeder is None:
                raise AssertionError("the program has ended: no read to let go on")
        count = self.holds()
        os.write(self._feeder, b"x")
        wait_until(lambda: self.holds() > count or not self.running(),
                   "the program's next read was held", interval=0.005)

    def feed_until(self, condition, what, timeout=120):
        """Lets the held reads go on one by one until condition() holds."""
        deadline = time.monotonic() + timeout
        while not condition():
            if time.monotonic() > deadline:
                raise AssertionError("%s: not within %d s" % (what, timeout))
            self.step()

    def release(self):
        """Lets the held read and all that follow go on; nothing waits once
        the program has ended."""
        fifo, self._feeder = self._feeder or self._release_fifo(), None
        if fifo is not None:
            os.close(fifo)

    def close(self):
        if self._feeder is not None:
            os.close(self._feeder)
            self._feeder = None
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                       timeout=60)
        # The server leaves its socket behind when it is killed.
        try:
            os.unlink(self.socket_path)
        except FileNotFoundError:
            pass


class PaneTestCase(unittest.TestCase):
    """Tests that run the program in a tmux pane, each pane in a temporary
    folder of its own; both go when the test ends."""

    @classmethod
    def setUpClass(cls):
        if shutil.which("tmux") is None:
            harness.missing("tmux is not installed")

    def new_folder(self):
        folder = harness.Folder()
        self.addCleanup(folder.__exit__)
        # Once the panes are closed: what ignores the hangup (a pane whose
        # shell ignores SIGHUP, its closing sleep) would outlive the test.
        self.addCleanup(end_processes_in, folder.path)
        return folder

    def open_pane(self, data=harness.TYPICAL, command=None, before="", env=None):
        """A pane running `Pane.script()` in a new folder.  data is the data
        file's bytes, or a function that writes the file at the path it is
        given."""
        folder = self.new_folder()
        if callable(data):
            data(folder.data_path())
        else:
            folder.write(data)
        pane = Pane.script(folder.path, command, before, env)
        self.addCleanup(pane.close)
        return pane

    def open_at_the_prompt(self, command=None):
        """A pane whose program is in its key wait, on the typical data file;
        answers the pane and the program's pid."""
        pane = self.open_pane(command=command)
        pane.wait_for(PROMPT)
        return pane, program_pid(pane.folder)

    def open_shell(self, name):
        """An interactive shell (`Pane.shell()`) in a new folder that holds
        the typical data file."""
        folder = self.new_folder()
        folder.write(harness.TYPICAL)
        pane = Pane.shell(folder.path, name)
        self.addCleanup(pane.close)
        return pane

    def assert_shell_runs_the_next_line(self, pane, command, shown, timeout=30):
        """In a shell pane whose `stty -g > before` ran before the program:
        the line typed now reaches the shell unchanged (nothing the program
        left in the terminal's input comes before it) and finds the shell's
        modes as they were."""
        pane.type("stty -g > after; " + command)
        pane.wait_for_screen(lambda screen: shown in screen, "the shell's next command ran",
                             timeout)
        screen = "\n".join(pane.screen())
        self.assertNotIn("command not found", screen)
        self.assertEqual(pane.read("before"), pane.read("after"), screen)

    def assert_ends_on_a_key(self, pane, key="k", timeout=30):
        """A key ends the program with status 0 and its modes put back."""
        pane.send(key)
        self.assertEqual(pane.status(timeout), 0)
        self.assertTrue(pane.modes_kept(), "the terminal's modes were not put back")


# ---- A pseudo-terminal of our own -------------------------------------------

class Pty:
    """A pseudo-terminal of width x height that the program runs on.

    output_processing False turns output processing off, so that the bytes
    arrive as the program wrote them."""

    def __init__(self, width=WIDTH, height=HEIGHT, output_processing=True):
        self.master, self.slave = pty.openpty()
        os.set_blocking(self.master, False)
        settings = ["rows", str(height), "cols", str(width)]
        if not output_processing:
            settings.append("-opost")
        subprocess.run(["stty"] + settings, stdin=self.slave, check=True)
        self.prompted = False
        self._tail = b""

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        os.close(self.slave)
        os.close(self.master)

    def modes(self):
        """The terminal's modes now, as stty -g gives them."""
        return subprocess.run(["stty", "-g"], stdin=self.slave, check=True,
                              stdout=subprocess.PIPE).stdout

    def start(self, command, cwd, env=None, stderr=subprocess.DEVNULL, controlling=False):
        """Starts command in a session of its own with standard input and
        output on the terminal; with controlling, the terminal is the
        session's controlling terminal, as a terminal emulator's shell has
        it, and command its foreground process group."""
        def take_terminal():
            os.setsid()
            fcntl.ioctl(0, termios.TIOCSCTTY, 0)
        return subprocess.Popen(command, cwd=cwd, stdin=self.slave, stdout=self.slave,
                                stderr=stderr, env=env, start_new_session=not controlling,
                                preexec_fn=take_terminal if controlling else None)

    def press(self, key):
        os.write(self.master, key)

    def output(self, process, key=None, on_prompt=None, timeout=None, answers=True):
        """Yields what the terminal gets until process has ended.  Answers
        each cursor position report as a terminal with its cursor at the top
        left (unless answers is false).  When the prompt has come it sets
        prompted, calls on_prompt() and presses key, where they are given.
        After timeout seconds it kills the process."""
        deadline = None if timeout is None else time.monotonic() + timeout
        while deadline is None or time.monotonic() < deadline:
            if not select.select([self.master], [], [], 0.05)[0]:
                if process.poll() is not None:
                    return
                continue
            try:
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                # A session leader's end hangs the terminal up: reads fail.
                if process.poll() is not None:
                    return
                continue
            if answers and b"\x1b[6n" in chunk:
                os.write(self.master, b"\x1b[1;1R")
            seen = self._tail + chunk
            self._tail = seen[-PROMPT_WINDOW:]
            if not self.prompted and PROMPT_END in CONTROL_SEQUENCE.sub(b"", seen):
                self.prompted = True
                if on_prompt is not None:
                    on_prompt()
                if key is not None:
                    self.press(key)
            yield chunk
        process.kill()
        process.wait()
        raise AssertionError("%s did not end within %d s" % (process.args[0], timeout))


# ---- The program's process ---------------------------------------------------

def runs(pid, exe):
    """Whether the process runs exe; under an emulator, also whether it is
    the emulator running exe (the kernel's exe is the emulator's, exe one
    of its arguments)."""
    running = os.readlink("/proc/%s/exe" % pid)
    if running == exe:
        return True
    emulator = harness.emulator()
    if not emulator or running != os.path.realpath(shutil.which(emulator[0]) or emulator[0]):
        return False
    with open("/proc/%s/cmdline" % pid, "rb") as f:
        words = f.read().split(b"\0")
    # A relative name is the process's own folder's.
    cwd = os.readlink("/proc/%s/cwd" % pid)
    return any(os.path.realpath(os.path.join(cwd, os.fsdecode(word))) == exe
               for word in words[1:] if word)


def processes_in(folder, exe=None):
    """The processes working in folder (and running exe, when given)."""
    folder = os.path.realpath(folder)
    exe = exe and os.path.realpath(exe)
    found = []
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            if os.readlink("/proc/%s/cwd" % name) == folder and (exe is None or runs(name, exe)):
                found.append(int(name))
        except OSError:
            pass  # a process that ended meanwhile, or one not ours to read
    return found


def end_processes_in(folder):
    """Kills what still works in folder."""
    for pid in processes_in(folder):
        try:
            os.kill(pid, signal.SIGKILL)
        except ProcessLookupError:
            pass  # ended meanwhile


def program_pid(folder, timeout=30, exe=None):
    """The pid of the program (or of exe) running in folder, once it runs."""
    found = wait_until(lambda: processes_in(folder, exe or program()),
                       "the program in %s" % folder, timeout)
    return found[0]


def process_start(pid):
    """When the process started, in clock ticks after boot: with its pid it
    names the process, whose pid another may take once it has ended."""
    with open("/proc/%d/stat" % pid) as f:
        return int(f.read().rsplit(")", 1)[1].split()[19])


def catches(pid, number):
    """Whether the process has a handler installed for signal number."""
    try:
        with open("/proc/%d/status" % pid) as f:
            for line in f:
                if line.startswith("SigCgt:"):
                    return bool(int(line.split()[1], 16) >> (number - 1) & 1)
    except OSError:
        pass
    return False


def process_state(pid):
    """The state letter of /proc/PID/stat (R, S, T, ...); None once gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def _threads(pid, name):
    """The thread id and the contents of the file name of each of the
    process's threads; a thread that ends meanwhile is left out."""
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/%s" % (pid, task, name)) as f:
                yield int(task), f.read()
        except OSError:
            continue


# System call numbers as /proc/PID/task/TID/syscall gives them: the
# machine's own, whatever the program's processor, since an emulator makes
# the program's calls as its own.  arm64 has no poll: its C library calls
# ppoll, and so does qemu-user for an emulated program's poll.
SYSCALLS = {"x86_64": {"read": 0, "write": 1, "poll": 7, "ppoll": 271},
            "aarch64": {"read": 63, "write": 64, "poll": 73, "ppoll": 73}}
_NUMBERS = SYSCALLS[os.uname().machine]
READ = _NUMBERS["read"]
WRITE = _NUMBERS["write"]
POLL = _NUMBERS["ppoll" if harness.emulator() else "poll"]


def syscalls(pid):
    """The system call each of the process's threads is blocked in, by
    thread id: its number, or None for a thread that runs; empty once the
    process is gone."""
    found = {}
    try:
        for thread, text in _threads(pid, "syscall"):
            first = text.split()[0]
            found[thread] = int(first) if first.isdigit() else None
    except OSError:
        pass
    return found


def syscall_arguments(pid, thread):
    """The system call number and arguments the thread is blocked in, as
    integers; None while it runs or once it is gone."""
    try:
        with open("/proc/%d/task/%d/syscall" % (pid, thread)) as f:
            fields = f.read().split()
    except OSError:
        return None
    if not fields or not fields[0].isdigit():
        return None
    return [int(fields[0])] + [int(field, 16) for field in fields[1:7]]


def poll_timeout_ms(pid, call):
    """The timeout in milliseconds of the poll or ppoll that call (as
    `syscall_arguments()` gives it) of a thread of pid waits in; None
    without one, or for another call.  ppoll's is read from the process's
    memory, which the thread may have used for other things once the call
    has ended: the caller reads the call again to see it still waits."""
    if call[0] == _NUMBERS["ppoll"]:
        if call[3] == 0:
            return None
        try:
            with open("/proc/%d/mem" % pid, "rb") as memory:
                memory.seek(call[3])
                seconds, nanoseconds = struct.unpack("qq", memory.read(16))
        except (OSError, struct.error):
            return None
        if seconds < 0 or not 0 <= nanoseconds < 1000000000:
            return None  # the call has ended meanwhile, and the memory holds other things
        return seconds * 1000 + nanoseconds // 1000000
    if call[0] == _NUMBERS["poll"]:
        timeout = call[3] & 0xffffffff
        return None if timeout >= 1 << 31 else timeout
    return None


def in_syscall(pid, number):
    """Whether one of the process's threads is blocked in system call
    number."""
    return number in syscalls(pid).values()


def context_switches(pid):
    """Voluntary and involuntary context switches of all the process's
    threads so far: how often it woke up."""
    total = 0
    for _, text in _threads(pid, "status"):
        for line in text.splitlines():
            if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                total += int(line.split()[1])
    return total


def cpu_seconds(*pids):
    """Processor time of every thread of the processes so far, from the
    scheduler's nanosecond account of each thread."""
    total = 0
    for pid in pids:
        accounts = [int(text.split()[0]) for _, text in _threads(pid, "schedstat")]
        if not accounts:
            raise AssertionError("no scheduler account of process %d" % pid)
        total += sum(accounts)
    return total / 1e9
