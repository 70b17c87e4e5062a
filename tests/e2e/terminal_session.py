"""A real terminal for the signal, job-control and shared-terminal tests:
a tmux server of the test's own with one 80x24 pane.

`Pane.script()` runs one command line under a non-interactive bash that
records the terminal's modes before and after it and its exit status (the
status last, since the test reads the modes once it sees it), with core
dumps off.  `Pane.shell()` runs an interactive shell (bash or dash, job
control on) that the test types into.  The tmux server is named after the
test's own temporary folder, and every wait is for a state.
"""
import os
import shutil
import subprocess
import time

WIDTH, HEIGHT = 80, 24

SCRIPT = """\
cd "$1"
ulimit -c 0
stty -g > stty.before
{command}
echo $? > status.tmp
stty -g > stty.after
mv status.tmp status
exec sleep 600
"""


def program():
    return os.environ["VERSCAN_LINUX"]


def have_tmux():
    return shutil.which("tmux") is not None


def wait_until(condition, what, timeout=30):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("%s: not within %d s" % (what, timeout))


def numbered_versions(count):
    """Data holding count distinct long forms, one a line, and the lines the
    scan finds in it: the middle group ends in 9, so no short form hides in
    a long one."""
    lines = [b"1.%02d9.%03d" % (i // 1000 % 100, i % 1000) for i in range(count)]
    return b"\r\n".join(lines) + b"\r\n", lines


class Pane:
    def __init__(self, folder, command, env=None):
        self.folder = folder
        self.socket = "verscan-test-" + os.path.basename(folder)
        self.env = dict(os.environ, TERM="xterm-256color", **(env or {}))
        self.tmux("new-session", "-d", "-x", str(WIDTH), "-y", str(HEIGHT), command)
        # Asked now: a tmux client hangs while its server is stopped.
        self.tty = self.tmux("display-message", "-p", "#{pane_tty}").strip()

    @classmethod
    def script(cls, folder, command, env=None):
        """The pane runs command (a shell command line) in folder."""
        path = os.path.join(folder, "pane.sh")
        with open(path, "w") as f:
            f.write(SCRIPT.format(command=command))
        return cls(folder, "bash %s %s" % (path, folder), env)

    @classmethod
    def shell(cls, folder, name):
        """An interactive shell, job control on, with the prompt '$ '."""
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

    def screen(self):
        return self.tmux("capture-pane", "-p").split("\n")[:HEIGHT]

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

    def wait_for(self, text, timeout=30):
        try:
            wait_until(lambda: any(text in line for line in self.screen()), "", timeout)
        except AssertionError:
            raise AssertionError("%r never appeared:\n%s" % (text, "\n".join(self.screen())))

    def read(self, name):
        with open(os.path.join(self.folder, name)) as f:
            return f.read()

    def status(self, timeout=30):
        """The script's exit status, once it has ended."""
        path = os.path.join(self.folder, "status")
        try:
            wait_until(lambda: os.path.exists(path), "", timeout)
        except AssertionError:
            raise AssertionError("the program did not end:\n%s" % "\n".join(self.screen()))
        return int(self.read("status"))

    def modes_kept(self):
        return self.read("stty.before") == self.read("stty.after")

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False,
                       timeout=60)


def program_pid(folder, timeout=30, exe=None):
    """The pid of the program (or of exe) running in folder."""
    folder = os.path.realpath(folder)
    exe = os.path.realpath(exe or program())

    def find():
        for name in os.listdir("/proc"):
            if not name.isdigit():
                continue
            try:
                if (os.readlink("/proc/%s/cwd" % name) == folder
                        and os.readlink("/proc/%s/exe" % name) == exe):
                    return int(name)
            except OSError:
                pass
        return None
    return wait_until(find, "the program in %s" % folder, timeout)


def process_state(pid):
    """The state letter of /proc/PID/stat (R, S, T, ...); None once gone."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            return f.read().rsplit(")", 1)[1].split()[0]
    except OSError:
        return None


def in_write(pid):
    """Whether one of the process's threads is blocked in write()."""
    try:
        tasks = os.listdir("/proc/%d/task" % pid)
    except OSError:
        return False
    for task in tasks:
        try:
            with open("/proc/%d/task/%s/syscall" % (pid, task)) as f:
                if f.read().split()[0] == "1":  # x86-64: write
                    return True
        except (OSError, IndexError):
            continue
    return False


def context_switches(pid):
    """Voluntary and involuntary context switches of all the process's
    threads so far: how often it woke up."""
    total = 0
    for name in os.listdir("/proc/%d/task" % pid):
        try:
            with open("/proc/%d/task/%s/status" % (pid, name)) as f:
                for line in f:
                    if line.startswith(("voluntary_ctxt_switches", "nonvoluntary_ctxt_switches")):
                        total += int(line.split()[1])
        except OSError:
            pass  # a thread that ended meanwhile
    return total


def cpu_seconds(pid):
    """User and system time of the process so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")
