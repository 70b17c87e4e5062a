"""The install rules and the two packages, checked as a user gets them.

VERSCAN_DEB names the .deb of the Linux build and VERSCAN_ZIP the zip of the
Windows build (empty when the Windows build is not tested).  A package that
has not been made is skipped, unless VERSCAN_REQUIRE_PACKAGES is set, as
scripts/test.sh sets it.  Nothing is installed into the machine: the .deb is
unpacked with dpkg-deb -x into a temporary folder and run from there, the
zip's program under Wine.
"""
import os
import shutil
import subprocess
import tempfile
import unittest
import zipfile

import harness

SOURCE = os.environ["VERSCAN_SOURCE_DIR"]
VERSION = os.environ["VERSCAN_VERSION"]
EXAMPLE = os.path.join(SOURCE, "examples", harness.DATA_NAME)
EXAMPLE_LINES = (b"2.936\r\n3.002.086\r\n2.086\r\n1.234.567\r\n4.567.890\r\n1.000\r\n"
                 + harness.PROMPT)

# Files only: the folders they are in come with them.
INSTALLED_FILES = ["bin/verscan", "share/doc/verscan/README.md", "share/man/man1/verscan.1"]


def package(variable):
    path = os.environ.get(variable, "")
    if not path:
        raise unittest.SkipTest("%s is not set" % variable)
    if not os.path.exists(path):
        message = "%s is missing: scripts/package.sh makes it" % path
        if os.environ.get("VERSCAN_REQUIRE_PACKAGES"):
            raise AssertionError(message)
        raise unittest.SkipTest(message)
    return path


def files_under(folder):
    found = []
    for root, _, names in os.walk(folder):
        for name in names:
            found.append(os.path.relpath(os.path.join(root, name), folder))
    return sorted(found)


def read(path):
    with open(path, "rb") as f:
        return f.read()


def run_on_example(build):
    """The program's run on the example data file, a key from a pipe."""
    with harness.Folder() as folder:
        shutil.copyfile(EXAMPLE, folder.data_path())
        return harness.run(build, folder.path, stdin=b"x")


class InstallTest(unittest.TestCase):
    def test_install_puts_the_program_the_manual_and_the_readme(self):
        with tempfile.TemporaryDirectory(prefix="verscan-install-") as prefix:
            subprocess.run([os.environ["CMAKE_COMMAND"], "--install",
                            os.environ["VERSCAN_BUILD_DIR"], "--prefix", prefix],
                           stdout=subprocess.DEVNULL, check=True)
            self.assertEqual(files_under(prefix), INSTALLED_FILES)
            self.assertTrue(os.access(os.path.join(prefix, "bin", "verscan"), os.X_OK))


class DebTest(unittest.TestCase):
    def setUp(self):
        self.deb = package("VERSCAN_DEB")

    def test_file_list(self):
        listing = subprocess.run(["dpkg-deb", "-c", self.deb], capture_output=True,
                                 check=True).stdout.decode()
        files = {}
        for line in listing.splitlines():
            mode, owner, _, _, _, path = line.split(None, 5)
            if not mode.startswith("d"):
                files[path] = (mode, owner)
        self.assertEqual(files, {
            "./usr/bin/verscan": ("-rwxr-xr-x", "root/root"),
            "./usr/share/doc/verscan/README.md": ("-rw-r--r--", "root/root"),
            "./usr/share/man/man1/verscan.1": ("-rw-r--r--", "root/root"),
        })

    def test_control_fields(self):
        def field(name):
            return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True,
                                  check=True).stdout.decode().rstrip("\n")
        architecture = subprocess.run(["dpkg", "--print-architecture"], capture_output=True,
                                      check=True).stdout.decode().strip()
        self.assertEqual(field("Package"), "verscan")
        self.assertEqual(field("Version"), VERSION)
        self.assertEqual(field("Architecture"), architecture)
        self.assertEqual(os.path.basename(self.deb),
                         "verscan_%s_%s.deb" % (VERSION, architecture))
        self.assertRegex(field("Maintainer"), r"^[^<>]+ <[^<>@ ]+@[^<>@ ]+>$")
        # A synopsis line and an extended description below it.
        description = field("Description").split("\n")
        self.assertGreater(len(description), 1)
        self.assertTrue(description[0].strip())
        # dpkg-shlibdeps names the libraries the program links against, each
        # with the version it needs at least.
        depends = [d.strip() for d in field("Depends").split(",")]
        names = [d.split()[0] for d in depends]
        self.assertIn("libc6", names)
        self.assertIn("libstdc++6", names)
        for dependency in depends:
            self.assertRegex(dependency, r"^[a-z0-9.+-]+ \(>= [0-9][^)]*\)$")

    def test_unpacked_program_lists_the_example(self):
        with tempfile.TemporaryDirectory(prefix="verscan-deb-") as root:
            subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
            usr = os.path.join(root, "usr")
            self.assertEqual(read(os.path.join(usr, "share/doc/verscan/README.md")),
                             read(os.path.join(SOURCE, "README.md")))
            self.assertEqual(read(os.path.join(usr, "share/man/man1/verscan.1")),
                             read(os.path.join(SOURCE, "doc", "verscan.1")))
            program = harness.Build("deb", os.path.join(usr, "bin", "verscan"), wine=False)
            result = run_on_example(program)
        self.assertEqual(result.stdout, EXAMPLE_LINES)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.status, 0)


class ZipTest(unittest.TestCase):
    def setUp(self):
        self.zip = package("VERSCAN_ZIP")
        self.top = "verscan-%s-win32/" % VERSION

    def test_contents(self):
        self.assertEqual(os.path.basename(self.zip), "verscan-%s-win32.zip" % VERSION)
        with zipfile.ZipFile(self.zip) as archive:
            self.assertEqual(sorted(archive.namelist()),
                             [self.top + "README.txt", self.top + "verscan.exe"])
            readme = archive.read(self.top + "README.txt")
        # The README as text for Windows: every line ends with CR LF.
        self.assertEqual(readme, read(os.path.join(SOURCE, "README.md")).replace(b"\n", b"\r\n"))

    def test_unpacked_program_lists_the_example_under_wine(self):
        with tempfile.TemporaryDirectory(prefix="verscan-zip-") as root:
            with zipfile.ZipFile(self.zip) as archive:
                archive.extractall(root)
            program = harness.Build("zip", os.path.join(root, self.top, "verscan.exe"),
                                    wine=True)
            harness.prepare_wine_prefix(program)
            result = run_on_example(program)
        self.assertEqual(result.stdout, EXAMPLE_LINES)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.status, 0)


if __name__ == "__main__":
    unittest.main()
