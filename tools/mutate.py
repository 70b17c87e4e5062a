#!/usr/bin/env python3
"""Plants the faults of tools/mutants.py in the program one at a time and
tells which test caught each and which none caught.

    tools/mutate.py [--work DIR] [--jobs N] [--equivalent] [--list] [NAME...]

Each mutant is a change of one source text that occurs once in its file.
The tool keeps a copy of the tree and a Release build of it in the work
folder (build-mutate/ at the top of the tree by default; made on the first
run, brought up to date from the tree on each), builds the copy once as it
is and runs the tests, then, for each mutant, writes it into the copy,
builds again (only what depends on the file) and runs the tests of the
file's folder (report., console., frame., platform.LAYER.) and the
end-to-end tests of the Linux build, up to the first that fails.  A mutant
that no test fails survives.  Mutants marked equivalent (a change nothing
can see, with the reason) are listed, and run only with --equivalent.
NAME picks the mutants whose name holds it.  The report goes to the
standard output and to report.txt in the work folder; the exit status is
1 when a mutant survived or did not build."""
import argparse
import os
import re
import shutil
import subprocess
import sys
import time

TOOLS = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, TOOLS)
import mutants  # noqa: E402  (the table beside this script)

ROOT = os.path.dirname(TOOLS)

# End-to-end tests that run no Linux build of the product: the Windows
# build under Wine, and the test runner itself.
NOT_RUN = ["e2e.test_console_wine", "e2e.test_calls_per_byte", "e2e.test_harness"]

FAILED = re.compile(r"Test +#\d+: (\S+) \.*\s*\*\*\*(\w[\w ]*?)\s+\d")


def tests_for(path):
    """The ctest name pattern of the tests that a change of path can fail."""
    parts = path.split("/")
    folder = parts[0] if parts[0] != "platform" else "platform." + parts[1]
    return r"^(%s|e2e\.)" % re.escape(folder)


def sync(source, copy):
    """Brings the copy up to date with the tree's files (those git knows and
    those it does not ignore), leaving a file that has not changed untouched
    so that the build stays incremental."""
    listed = subprocess.run(["git", "ls-files", "-z", "--cached", "--others",
                             "--exclude-standard"], cwd=source, check=True,
                            stdout=subprocess.PIPE).stdout.decode().split("\0")
    for name in filter(None, listed):
        origin = os.path.join(source, name)
        if not os.path.isfile(origin):
            continue
        target = os.path.join(copy, name)
        with open(origin, "rb") as f:
            data = f.read()
        try:
            with open(target, "rb") as f:
                if f.read() == data:
                    continue
        except FileNotFoundError:
            os.makedirs(os.path.dirname(target), exist_ok=True)
        with open(target, "wb") as f:
            f.write(data)
        shutil.copymode(origin, target)


def build(folder, jobs):
    """Builds the copy; answers the compiler's output when that fails."""
    run = subprocess.run(["cmake", "--build", folder, "-j%d" % jobs], stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    return None if run.returncode == 0 else run.stdout.decode(errors="replace")


def run_tests(folder, pattern, jobs, stop):
    """Runs the tests matching pattern; answers the names of those that
    failed, each with how (Failed, Timeout, ...)."""
    command = ["ctest", "-j%d" % jobs, "-R", pattern, "-E", "^(%s)$" % "|".join(
        re.escape(name) for name in NOT_RUN)]
    if stop:
        command.append("--stop-on-failure")
    run = subprocess.run(command, cwd=folder, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                         stderr=subprocess.STDOUT)
    output = run.stdout.decode(errors="replace")
    failed = ["%s (%s)" % match for match in FAILED.findall(output)]
    if run.returncode != 0 and not failed:
        failed = ["ctest failed: " + output.strip().splitlines()[-1]]
    return failed


def misplaced(mutant, text):
    """Why the mutant's text cannot be replaced in the file's text; None
    when it occurs there exactly once."""
    count = text.count(mutant.find)
    if count == 1:
        return None
    return "mutant %r: %r occurs %d times in %s, not once" % (
        mutant.name, mutant.find, count, mutant.path)


def apply(mutant, text):
    """The file's text with the mutant in it."""
    return text.replace(mutant.find, mutant.replace)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("names", nargs="*", metavar="NAME")
    parser.add_argument("--work", default=os.path.join(ROOT, "build-mutate"))
    parser.add_argument("--jobs", type=int, default=6)
    parser.add_argument("--equivalent", action="store_true",
                        help="run the mutants marked equivalent too")
    parser.add_argument("--list", action="store_true", help="list the mutants and stop")
    args = parser.parse_args()

    chosen = [m for m in mutants.MUTANTS
              if not args.names or any(name in m.name for name in args.names)]
    # Every text is checked before anything runs.
    errors = []
    for mutant in chosen:
        with open(os.path.join(ROOT, mutant.path)) as f:
            errors.append(misplaced(mutant, f.read()))
    if any(errors):
        sys.exit("\n".join(filter(None, errors)))
    if args.list:
        for mutant in chosen:
            print("%-60s %s%s" % (mutant.name, mutant.path,
                                  " (equivalent)" if mutant.equivalent else ""))
        return 0

    copy = os.path.join(args.work, "src")
    folder = os.path.join(args.work, "build")
    os.makedirs(copy, exist_ok=True)
    sync(ROOT, copy)
    if not os.path.exists(os.path.join(folder, "CMakeCache.txt")):
        subprocess.run(["cmake", "-S", copy, "-B", folder, "-DCMAKE_BUILD_TYPE=Release",
                        "-DBUILD_TESTING=ON"], check=True, stdout=subprocess.DEVNULL)
    error = build(folder, args.jobs)
    if error is not None:
        sys.exit("the tree does not build:\n" + error)
    patterns = sorted({tests_for(m.path) for m in chosen})
    failed = run_tests(folder, "|".join(patterns), args.jobs, stop=False)
    if failed:
        sys.exit("the tests fail without a mutant: " + ", ".join(failed))

    lines = []
    survived = 0

    def report(line):
        print(line, flush=True)
        lines.append(line)

    for mutant in chosen:
        if mutant.equivalent and not args.equivalent:
            report("equivalent  %s: %s" % (mutant.name, mutant.equivalent))
            continue
        path = os.path.join(copy, mutant.path)
        with open(path) as f:
            original = f.read()
        started = time.monotonic()
        try:
            with open(path, "w") as f:
                f.write(apply(mutant, original))
            error = build(folder, args.jobs)
            if error is not None:
                survived += 1
                report("no build    %s\n%s" % (mutant.name, error[-2000:]))
                continue
            failed = run_tests(folder, tests_for(mutant.path), args.jobs, stop=True)
        finally:
            with open(path, "w") as f:
                f.write(original)
        seconds = time.monotonic() - started
        if failed:
            report("caught      %s: %s [%.0f s]" % (mutant.name, ", ".join(failed), seconds))
        else:
            survived += 1
            note = " (equivalent: %s)" % mutant.equivalent if mutant.equivalent else ""
            report("SURVIVED    %s%s [%.0f s]" % (mutant.name, note, seconds))
    build(folder, args.jobs)  # the copy as the tree has it again

    caught = sum(line.startswith("caught") for line in lines)
    equivalent = sum(line.startswith("equivalent") for line in lines)
    report("%d caught, %d survived or did not build, %d equivalent not run"
           % (caught, survived, equivalent))
    with open(os.path.join(args.work, "report.txt"), "w") as f:
        f.write("\n".join(lines) + "\n")
    return 1 if survived else 0


if __name__ == "__main__":
    sys.exit(main())
