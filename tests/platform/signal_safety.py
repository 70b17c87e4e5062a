"""What a program's signal handlers can reach, from its disassembly.

The handlers are the functions in the section SIGNAL_HANDLER puts them in
(platform/api/compiler.h).  From each, the check follows every call and
every jump into another function of the program, and lists each function
outside it (a call through the PLT) that the path reaches.  A function that
is not safe in a signal handler, and a call through a pointer that the check
cannot follow, is a finding.  Run as a program, it prints the findings with
the path to each and exits 1 when there is one:

    python3 signal_safety.py PROGRAM

The check reads the program as linked (after link-time optimisation), so
it sees the calls that the inlining of the build left, not those of the
source; a call the compiler put in (a fortified memcpy) counts like any
other.
"""
import collections
import re
import subprocess
import sys

SECTION = "signal_handlers"

# The functions that POSIX names safe in a signal handler (async-signal-safe).
POSIX_SAFE = frozenset("""
    abort accept access aio_error aio_return aio_suspend alarm bind
    cfgetispeed cfgetospeed cfsetispeed cfsetospeed chdir chmod chown
    clock_gettime close connect creat dup dup2 execl execle execv execve
    _exit _Exit faccessat fchdir fchmod fchmodat fchown fchownat fcntl
    fdatasync fexecve ffs fork fstat fstatat fsync ftruncate futimens
    getegid geteuid getgid getgroups getpeername getpgrp getpid getppid
    getsockname getsockopt getuid htonl htons kill link linkat listen
    longjmp lseek lstat memccpy memchr memcmp memcpy memmove memset mkdir
    mkdirat mkfifo mkfifoat mknod mknodat ntohl ntohs open openat pause
    pipe poll posix_trace_event pselect pthread_kill pthread_self
    pthread_sigmask raise read readlink readlinkat recv recvfrom recvmsg
    rename renameat rmdir select sem_post send sendmsg sendto setgid
    setpgid setsid setsockopt setuid shutdown sigaction sigaddset
    sigdelset sigemptyset sigfillset sigismember siglongjmp signal
    sigpause sigpending sigprocmask sigqueue sigset sigsuspend sleep
    sockatmark socket socketpair stat stpcpy stpncpy strcat strchr
    strcmp strcpy strcspn strlen strncat strncmp strncpy strnlen strpbrk
    strrchr strspn strstr strtok_r symlink symlinkat tcdrain tcflow
    tcflush tcgetattr tcgetpgrp tcsendbreak tcsetattr tcsetpgrp time
    timer_getoverrun timer_gettime timer_settime times umask uname unlink
    unlinkat utime utimensat utimes wait waitpid wcpcpy wcpncpy wcscat
    wcschr wcscmp wcscpy wcscspn wcslen wcsncat wcsncmp wcsncpy wcsnlen
    wcspbrk wcsrchr wcsspn wcsstr wcstok wmemchr wmemcmp wmemcpy
    wmemmove wmemset write
""".split())

# What the compilers call on their own for code that is safe there: errno
# (a thread's own variable, found by a call), the end of a process whose
# stack guard is broken, and the fortified forms of the safe functions
# (__memcpy_chk checks the length, then copies).
COMPILER_SAFE = frozenset(["__errno_location", "__stack_chk_fail"])
FORTIFIED = re.compile(r"^__(\w+)_chk$")

# Calls through a pointer that the check follows: the slot the pointer is
# loaded from (as objdump names it) and the functions stored there.  The
# platform's system/ layer ends the process on a signal through the hook
# that console/ above it sets (posix::consoleHooks.dieOfSignal).  A field
# moved in ConsoleHooks makes its call one the check cannot follow: a
# finding, until the offset here follows it.
POINTER_CALLS = {
    "_ZN5posix12consoleHooksE+0x28": ["_ZN5posix11DieOfSignalEi"],
}

FUNCTION = re.compile(r"^([0-9a-f]+) <(.+)>:$")
SECTION_LINE = re.compile(r"^Disassembly of section (\S+):$")
INSTRUCTION = re.compile(r"^\s*([0-9a-f]+):\s+(\S+)\s*(.*)$")
TARGET = re.compile(r"^[0-9a-f]+ <([^>+]+)(\+0x[0-9a-f]+)?>$")
SLOT_LOAD = re.compile(r"^mov\s+\S+\(%rip\),(%\w+)\s+# [0-9a-f]+ <([^>]+)>$")
INDIRECT = re.compile(r"^\*(%\w+)$")


def is_safe(name):
    """Whether the outside function name may be called in a handler."""
    name = name.split("@")[0]
    if name in POSIX_SAFE or name in COMPILER_SAFE:
        return True
    fortified = FORTIFIED.match(name)
    return bool(fortified and fortified.group(1) in POSIX_SAFE)


class Program:
    """The functions of a program: for each, its section and what it calls
    (other functions of the program, outside functions, pointer calls)."""

    def __init__(self, path):
        listing = subprocess.run(["objdump", "-d", "--no-show-raw-insn", "-w", path],
                                 check=True, stdout=subprocess.PIPE, text=True).stdout
        self.section = {}
        self.edges = collections.defaultdict(list)  # function -> [(kind, target)]
        section = function = None
        recent = []  # the function's instructions so far, for pointer loads
        for line in listing.splitlines():
            match = SECTION_LINE.match(line)
            if match:
                section = match.group(1)
                continue
            match = FUNCTION.match(line)
            if match:
                function = match.group(2)
                self.section[function] = section
                recent = []
                continue
            match = INSTRUCTION.match(line)
            if not match or function is None:
                continue
            mnemonic, operands = match.group(2), match.group(3).strip()
            if mnemonic in ("notrack", "bnd"):
                mnemonic, _, operands = operands.partition(" ")
                operands = operands.strip()
            recent.append((mnemonic, operands))
            if not (mnemonic.startswith("call") or mnemonic.startswith("j")):
                continue
            target = TARGET.match(operands)
            if target:
                name = target.group(1)
                if name.endswith("@plt"):
                    self.edges[function].append(("outside", name[:-len("@plt")]))
                elif name != function:
                    self.edges[function].append(("inside", name))
                continue
            indirect = INDIRECT.match(operands)
            if indirect or operands.startswith("*"):
                slot = self._slot(recent[:-1], indirect.group(1) if indirect else None)
                self.edges[function].append(("pointer", slot or operands))

    @staticmethod
    def _slot(before, register):
        """The slot (symbol+offset) the register was last loaded from, when
        the instructions just before the call show it; else None."""
        if register is None:
            return None
        for mnemonic, operands in reversed(before[-8:]):
            load = SLOT_LOAD.match(mnemonic + " " + operands)
            if load and load.group(1) == register:
                return load.group(2)
            # A call may change the register; past a jump the code before
            # need not be the code that ran.  A conditional jump falls through.
            writes = operands.endswith("," + register) and not mnemonic.startswith(("test", "cmp"))
            if writes or mnemonic.startswith(("call", "jmp")):
                return None
        return None

    def handlers(self):
        return sorted(f for f, s in self.section.items() if s == SECTION)

    def findings(self, root):
        """[(what, path)] for the handler root: each unsafe outside function
        and each pointer call the check cannot follow, with the first path
        found to it."""
        found = []
        seen = {root: [root]}
        queue = collections.deque([root])
        while queue:
            function = queue.popleft()
            path = seen[function]
            for kind, target in self.edges.get(function, []):
                if kind == "pointer":
                    targets = POINTER_CALLS.get(target)
                    if targets is None:
                        found.append(("a call through a pointer (%s)" % target, path))
                        continue
                    kind, names = "inside", targets
                else:
                    names = [target]
                for name in names:
                    if kind == "outside":
                        if not is_safe(name):
                            found.append((name, path + [name]))
                    elif name not in seen:
                        seen[name] = path + [name]
                        queue.append(name)
        return found


def demangle(names):
    if not names:
        return []
    result = subprocess.run(["c++filt"], input="\n".join(names), check=True,
                            stdout=subprocess.PIPE, text=True).stdout
    return result.splitlines()


def report(path):
    """The findings of the program at path as lines of text, and the
    handlers checked."""
    program = Program(path)
    handlers = program.handlers()
    lines = []
    for handler in handlers:
        for what, trail in program.findings(handler):
            lines.append("%s: %s, by %s" % (demangle([handler])[0], what,
                                            " -> ".join(demangle(trail))))
    return lines, handlers


def main(argv):
    if len(argv) != 2:
        print("usage: signal_safety.py PROGRAM", file=sys.stderr)
        return 2
    lines, handlers = report(argv[1])
    if not handlers:
        print("%s: no function in section %s" % (argv[1], SECTION), file=sys.stderr)
        return 1
    for line in lines:
        print(line)
    print("%d handlers checked, %d findings" % (len(handlers), len(lines)), file=sys.stderr)
    return 1 if lines else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
