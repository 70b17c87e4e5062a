"""The Linux build in a real terminal: a tmux server of the test's own."""
import os
import subprocess
import time

WIDTH, HEIGHT = 80, 24

# The pane runs this script with bash, which outlives a Ctrl+\ sent to the
# foreground group: it runs the commands given to it first (to set the
# terminal up), records the terminal's modes before and after the program
# and its exit status (the status last, since the test reads the modes once
# it sees it), then keeps the pane open so that the screen can be read.
PANE_SCRIPT = """\
cd "$1"
{before}
stty -g > stty.before
if [ "$3" = bottom ]; then
    printf '\\033[2J\\033[%d;1H' {height}
fi
"$2"
echo $? > status.tmp
stty -g > stty.after
mv status.tmp status
exec sleep 600
"""


class Terminal:
    """A tmux server of our own with one pane running the program.

    start: "top" leaves the cursor where the shell has it, "bottom" clears
    the screen and puts the cursor on its last row; before: shell commands
    run in the pane before the program."""

    def __init__(self, folder, start="top", width=WIDTH, height=HEIGHT, before=""):
        self.folder = folder
        # Named after the test's own temporary folder: a name taken from
        # the object's id can come back for the next test while the server
        # killed under it is still shutting down.
        self.socket = "verscan-test-" + os.path.basename(folder)
        script = os.path.join(folder, "pane.sh")
        with open(script, "w") as f:
            f.write(PANE_SCRIPT.format(before=before, height=height))
        self.tmux("new-session", "-d", "-x", str(width), "-y", str(height),
                  "bash %s %s %s %s" % (script, folder, os.environ["VERSCAN_LINUX"], start))

    def tmux(self, *args):
        run = subprocess.run(["tmux", "-L", self.socket, "-f", "/dev/null"] + list(args),
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                             env=dict(os.environ, TERM="xterm-256color"))
        if run.returncode != 0:
            raise AssertionError("tmux %s failed (%d): %s" % (
                " ".join(args), run.returncode, run.stderr.decode(errors="replace")))
        return run.stdout.decode()

    def send(self, *keys):
        self.tmux("send-keys", *keys)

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

    def wait_for(self, text, timeout=30):
        self.wait_until(lambda screen: any(text in line for line in screen),
                        "%r never appeared" % text, timeout)

    def wait_until(self, condition, what, timeout=30):
        """Waits until condition(screen) holds."""
        deadline = time.time() + timeout
        while time.time() < deadline:
            if condition(self.screen()):
                return
            time.sleep(0.05)
        raise AssertionError("%s:\n%s" % (what, "\n".join(self.screen())))

    def status(self, timeout=30):
        path = os.path.join(self.folder, "status")
        deadline = time.time() + timeout
        while time.time() < deadline:
            if os.path.exists(path):
                with open(path) as f:
                    return int(f.read())
            time.sleep(0.05)
        raise AssertionError("the program did not end:\n%s" % "\n".join(self.screen()))

    def running(self):
        return not os.path.exists(os.path.join(self.folder, "status"))

    def modes_kept(self):
        with open(os.path.join(self.folder, "stty.before")) as f:
            before = f.read()
        with open(os.path.join(self.folder, "stty.after")) as f:
            after = f.read()
        return before == after

    def close(self):
        subprocess.run(["tmux", "-L", self.socket, "kill-server"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
