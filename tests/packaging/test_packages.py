"""The install rules and the two packages, checked as a user and as a
packager get them.

VERSCAN_DEB names the .deb of the Linux build and VERSCAN_ZIP the zip of the
Windows build (empty when the Windows build is not tested); VERSCAN_LINUX and
VERSCAN_WIN32 the programs in the build folders, whose reports the packaged,
stripped programs must give alike.  A package that
has not been made is skipped, unless VERSCAN_REQUIRE_PACKAGES is set, as
scripts/test.sh sets it.  Nothing is installed into the machine: the .deb is
unpacked with dpkg-deb -x into a temporary folder and run from there, the
zip's program under Wine.
"""
import glob
import gzip
import os
import re
import shutil
import struct
import subprocess
import tarfile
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
INSTALLED_FILES = ["bin/verscan", "share/doc/verscan/README.md", "share/doc/verscan/changelog.gz",
                   "share/doc/verscan/copyright", "share/man/man1/verscan.1.gz"]

# The runs whose reports a packaged program must give as the build folder's
# does: a failed open, and a failed write of a version line.
REPORT_CASES = [
    ("missing file", None, {}),
    ("stdout closed", EXAMPLE, {"stdout": harness.CLOSED}),
]


def package(variable, path=None):
    path = os.environ.get(variable, "") if path is None else path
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


def licence_text():
    """The licence's terms: LICENSE without its title and copyright line."""
    with open(os.path.join(SOURCE, "LICENSE")) as f:
        text = f.read()
    return re.sub(r"\AMIT License\n\nCopyright [^\n]*\n\n", "", text)


def text_with_crlf(path):
    return read(path).replace(b"\n", b"\r\n")


def elf_section_names(image):
    shoff, = struct.unpack_from("<Q", image, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", image, 0x3A)
    def header(index):
        return struct.unpack_from("<IIQQQQ", image, shoff + index * shentsize)
    names_offset = header(shstrndx)[4]
    names = []
    for i in range(shnum):
        name = header(i)[0]
        names.append(image[names_offset + name:image.index(b"\0", names_offset + name)].decode())
    return names


def pe_symbol_count(image):
    pe, = struct.unpack_from("<I", image, 0x3C)
    count, = struct.unpack_from("<I", image, pe + 4 + 12)
    return count


def pe_version_info(image):
    """The version resource of a PE32 image: its fixed file version and its
    strings, or None without one."""
    pe, = struct.unpack_from("<I", image, 0x3C)
    sections, = struct.unpack_from("<H", image, pe + 6)
    optional_size, = struct.unpack_from("<H", image, pe + 20)
    rva, _ = struct.unpack_from("<II", image, pe + 24 + 96 + 8 * 2)  # the resource directory
    table = pe + 24 + optional_size
    for i in range(sections):
        _, vsize, vaddr, raw_size, raw_offset = struct.unpack_from("<8sIIII", image, table + 40 * i)
        if vaddr <= rva < vaddr + max(vsize, raw_size):
            base = raw_offset + rva - vaddr
            break
    else:
        return None

    def entries(directory):
        named, numbered = struct.unpack_from("<HH", image, base + directory + 12)
        for k in range(named + numbered):
            ident, target = struct.unpack_from("<II", image, base + directory + 16 + 8 * k)
            yield ident, target

    def first_leaf(target):
        while target & 0x80000000:
            target = next(entries(target & 0x7FFFFFFF))[1]
        data_rva, size = struct.unpack_from("<II", image, base + target)
        start = raw_offset + data_rva - vaddr
        return image[start:start + size]

    blob = None
    for ident, target in entries(0):
        if ident == 16:  # RT_VERSION
            blob = first_leaf(target)
    if blob is None:
        return None

    strings = {}
    fixed = None

    def node(at):
        """One VS_VERSIONINFO, StringFileInfo, StringTable, String or Var
        node at offset at: its key, its value's bytes and its children."""
        length, value_length, kind = struct.unpack_from("<HHH", blob, at)
        end_key = blob.index(b"\0\0", at + 6)
        while (end_key - at) % 2:
            end_key = blob.index(b"\0\0", end_key + 1)
        key = blob[at + 6:end_key].decode("utf-16-le")
        value_at = (end_key + 2 + 3) & ~3
        value = blob[value_at:value_at + value_length * (2 if kind == 1 else 1)]
        children = []
        child = (value_at + len(value) + 3) & ~3
        while child < at + length:
            children.append(node(child))
            child = (child + struct.unpack_from("<H", blob, child)[0] + 3) & ~3
        return key, value, kind, children

    def walk(tree):
        nonlocal fixed
        key, value, kind, children = tree
        if key == "VS_VERSION_INFO":
            signature, _, ms, ls = struct.unpack_from("<IIII", value)
            if signature == 0xFEEF04BD:
                fixed = (ms >> 16, ms & 0xFFFF, ls >> 16, ls & 0xFFFF)
        elif kind == 1 and not children:
            strings[key] = value.decode("utf-16-le").rstrip("\0")
        for child in children:
            walk(child)

    walk(node(0))
    return fixed, strings


def reports(test, packaged, built):
    """Runs the packaged and the build folder's program in each of
    REPORT_CASES and checks that their reports are alike."""
    for name, data, streams in REPORT_CASES:
        with test.subTest(case=name):
            results = []
            for program in (packaged, built):
                with harness.Folder() as folder:
                    if data is not None:
                        shutil.copyfile(data, folder.data_path())
                    results.append(harness.run(program, folder.path, stdin=b"x", **streams))
            test.assertIsNotNone(harness.error_report(results[1].stderr), results[1].stderr)
            test.assertEqual(results[0].stderr, results[1].stderr)
            test.assertEqual(results[0].status, results[1].status)


def built_program(variable, wine):
    path = os.environ.get(variable, "")
    if not path:
        harness.missing("%s is not set" % variable)
    return harness.Build("built", path, wine=wine)


class InstallTest(unittest.TestCase):
    def test_install_puts_the_program_the_manual_and_the_readme(self):
        with tempfile.TemporaryDirectory(prefix="verscan-install-") as prefix:
            subprocess.run([os.environ["CMAKE_COMMAND"], "--install",
                            os.environ["VERSCAN_BUILD_DIR"], "--prefix", prefix],
                           stdout=subprocess.DEVNULL, check=True)
            self.assertEqual(files_under(prefix), INSTALLED_FILES)
            self.assertTrue(os.access(os.path.join(prefix, "bin", "verscan"), os.X_OK))


class DebTest(unittest.TestCase):
    """The .deb of this machine's build."""
    DEB = "VERSCAN_DEB"
    BUILT = "VERSCAN_LINUX"  # the build folder's program
    ARCHITECTURE = None  # this machine's (dpkg --print-architecture)
    EMULATOR = []  # what runs the program here

    def setUp(self):
        self.deb = package(self.DEB)

    def program(self, name, path):
        return harness.Build(name, path, wine=False, emulator_words=self.EMULATOR)

    def test_lintian_finds_no_error_and_no_warning(self):
        if shutil.which("lintian") is None:
            harness.missing("no lintian")
        result = subprocess.run(["lintian", "--fail-on", "error,warning", self.deb],
                                capture_output=True, text=True, check=False)
        tags = [line for line in result.stdout.splitlines() if re.match(r"[EW]: ", line)]
        self.assertEqual(tags, [])
        self.assertEqual(result.returncode, 0, result.stdout + result.stderr)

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
            "./usr/share/doc/verscan/changelog.gz": ("-rw-r--r--", "root/root"),
            "./usr/share/doc/verscan/copyright": ("-rw-r--r--", "root/root"),
            "./usr/share/man/man1/verscan.1.gz": ("-rw-r--r--", "root/root"),
        })

    def test_control_fields(self):
        def field(name):
            return subprocess.run(["dpkg-deb", "-f", self.deb, name], capture_output=True,
                                  check=True).stdout.decode().rstrip("\n")
        architecture = self.ARCHITECTURE or subprocess.run(
            ["dpkg", "--print-architecture"], capture_output=True, check=True).stdout.decode().strip()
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

    def unpacked(self, root):
        subprocess.run(["dpkg-deb", "-x", self.deb, root], check=True)
        return os.path.join(root, "usr")

    def test_documents(self):
        with tempfile.TemporaryDirectory(prefix="verscan-deb-") as root:
            usr = self.unpacked(root)
            doc = os.path.join(usr, "share/doc/verscan")
            self.assertEqual(read(os.path.join(doc, "README.md")),
                             read(os.path.join(SOURCE, "README.md")))
            # Gzipped at most compression, without a name or time stamp.
            for packed, source in (("share/man/man1/verscan.1.gz", "doc/verscan.1"),
                                   ("share/doc/verscan/changelog.gz", "doc/changelog")):
                with self.subTest(file=packed):
                    data = read(os.path.join(usr, packed))
                    self.assertEqual(gzip.decompress(data), read(os.path.join(SOURCE, source)))
                    flags, mtime, extra = struct.unpack_from("<BIB", data, 3)
                    self.assertEqual((flags, mtime, extra), (0, 0, 2))
            with open(os.path.join(doc, "copyright")) as f:
                copyright = f.read()
        # Debian's machine-readable form: the format, then the files with
        # their copyright and the whole licence (MIT is "Expat" there).
        header, files = copyright.rstrip("\n").split("\n\n")
        self.assertRegex(header, r"\AFormat: https://www\.debian\.org/doc/packaging-manuals/"
                                 r"copyright-format/1\.0/\n")
        self.assertIn("Upstream-Name: verscan", header.splitlines())
        lines = files.splitlines()
        self.assertEqual(lines[:3], ["Files: *", "Copyright: 2026 the verscan authors",
                                     "License: Expat"])
        terms = "\n".join("" if line == " ." else line[1:] for line in lines[3:]) + "\n"
        self.assertEqual(terms, licence_text())
        self.assertTrue(all(line.startswith(" ") for line in lines[3:]))

    def test_unpacked_program_lists_the_example(self):
        with tempfile.TemporaryDirectory(prefix="verscan-deb-") as root:
            program = self.program("deb", os.path.join(self.unpacked(root), "bin", "verscan"))
            result = run_on_example(program)
        self.assertEqual(result.stdout, EXAMPLE_LINES)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.status, 0)

    def test_stripped_program_reports_the_build_folder_programs_addresses(self):
        built = built_program(self.BUILT, wine=False)
        built.emulator_words = self.EMULATOR
        with tempfile.TemporaryDirectory(prefix="verscan-deb-") as root:
            program = self.program("deb", os.path.join(self.unpacked(root), "bin", "verscan"))
            names = elf_section_names(read(program.program))
            self.assertNotIn(".symtab", names)
            self.assertNotIn(".debug_info", names)
            reports(self, program, built)


class Arm64DebTest(DebTest):
    """The .deb of the arm64 build (VERSCAN_ARM64_DEB), made like this
    machine's; its programs run under qemu-aarch64 with the cross
    toolchain's libraries on another machine."""
    DEB = "VERSCAN_ARM64_DEB"
    BUILT = "VERSCAN_ARM64_LINUX"
    ARCHITECTURE = "arm64"
    EMULATOR = ([] if os.uname().machine == "aarch64"
                else ["qemu-aarch64", "-L", "/usr/aarch64-linux-gnu"])


# The static program's tarball for any Linux, one for each processor.
TARBALL_FILES = ["bin/verscan", "share/doc/verscan/LICENSE", "share/doc/verscan/README.md",
                 "share/man/man1/verscan.1.gz"]


def tarballs():
    """The tarball in each build folder that VERSCAN_STATIC_BUILDS names
    (separated by ':'), with the processor its name gives."""
    found = []
    for folder in filter(None, os.environ.get("VERSCAN_STATIC_BUILDS", "").split(":")):
        pattern = os.path.join(folder, "verscan-%s-linux-*.tar.gz" % VERSION)
        paths = glob.glob(pattern)
        path = package("VERSCAN_STATIC_BUILDS", paths[0] if len(paths) == 1 else pattern)
        machine = re.fullmatch(r"verscan-%s-linux-(\w+)\.tar\.gz" % re.escape(VERSION),
                               os.path.basename(path)).group(1)
        found.append((path, machine))
    if not found:
        raise unittest.SkipTest("VERSCAN_STATIC_BUILDS is not set")
    return found


def emulator_into(root, machine):
    """For a program of another processor than this machine's: copies the
    emulator (qemu-user) and the shared libraries it needs into root and
    answers its command there; for one of this machine's, nothing."""
    if machine == os.uname().machine:
        return []
    emulator = shutil.which("qemu-" + machine)
    if emulator is None:
        harness.missing("no qemu-%s for the %s program" % (machine, machine))
    listing = subprocess.run(["ldd", emulator], capture_output=True, text=True, check=True).stdout
    for library in re.findall(r"(/\S+) \(0x", listing):
        target = os.path.join(root, library.lstrip("/"))
        os.makedirs(os.path.dirname(target), exist_ok=True)
        shutil.copy(library, target)  # with its mode: the loader must be executable
    shutil.copy(emulator, os.path.join(root, "qemu"))
    return ["/qemu"]


class TarballTest(unittest.TestCase):
    def test_contents(self):
        for path, machine in tarballs():
            with self.subTest(tarball=os.path.basename(path)):
                self.assertIn(machine, ("x86_64", "aarch64"))
                top = "verscan-%s-linux-%s/" % (VERSION, machine)
                with tarfile.open(path) as tar:
                    members = {member.name: member for member in tar.getmembers()}
                    files = sorted(name[len(top):] for name, member in members.items()
                                   if member.isfile() and name.startswith(top))
                    self.assertEqual(files, TARBALL_FILES)
                    self.assertEqual(members[top + "bin/verscan"].mode, 0o755)
                    for name, source in (("LICENSE", "LICENSE"), ("README.md", "README.md")):
                        self.assertEqual(tar.extractfile(top + "share/doc/verscan/" + name).read(),
                                         read(os.path.join(SOURCE, source)))
                    program = tar.extractfile(top + "bin/verscan").read()
                self.assertEqual(harness.ELF_MACHINES.get(struct.unpack_from("<H", program, 18)[0]),
                                 machine)
                self.assertNotIn(".symtab", elf_section_names(program))

    def test_program_needs_no_loader_and_no_shared_library(self):
        for path, machine in tarballs():
            with self.subTest(tarball=os.path.basename(path)), \
                    tempfile.TemporaryDirectory(prefix="verscan-tar-") as folder:
                with tarfile.open(path) as tar:
                    tar.extractall(folder)
                program = os.path.join(folder, "verscan-%s-linux-%s" % (VERSION, machine),
                                       "bin", "verscan")
                headers = subprocess.run(["readelf", "-lW", program], capture_output=True,
                                         text=True, check=True).stdout
                self.assertNotIn("INTERP", headers)
                dynamic = subprocess.run(["readelf", "-dW", program], capture_output=True,
                                         text=True, check=True).stdout
                self.assertNotIn("(NEEDED)", dynamic)

    def test_program_runs_in_an_empty_chroot_on_the_example(self):
        # The chroot holds the program and the data file, and for another
        # processor's program the emulator with the libraries of its own: no
        # loader or library of the program's processor.
        if not harness.running_as_root():
            raise unittest.SkipTest("chroot needs root")
        for path, machine in tarballs():
            with self.subTest(tarball=os.path.basename(path)), \
                    tempfile.TemporaryDirectory(prefix="verscan-chroot-") as root:
                with tarfile.open(path) as tar:
                    member = tar.getmember("verscan-%s-linux-%s/bin/verscan" % (VERSION, machine))
                    with open(os.path.join(root, "verscan"), "wb") as f:
                        f.write(tar.extractfile(member).read())
                os.chmod(os.path.join(root, "verscan"), 0o755)
                shutil.copyfile(EXAMPLE, os.path.join(root, harness.DATA_NAME))
                command = ["chroot", root] + emulator_into(root, machine) + ["/verscan"]
                result = subprocess.run(command, input=b"x", capture_output=True, timeout=60)
                self.assertEqual(result.stdout, EXAMPLE_LINES)
                self.assertEqual(result.stderr, b"")
                self.assertEqual(result.returncode, 0)


class ZipTest(unittest.TestCase):
    def setUp(self):
        self.zip = package("VERSCAN_ZIP")
        self.top = "verscan-%s-win32/" % VERSION

    def test_contents(self):
        self.assertEqual(os.path.basename(self.zip), "verscan-%s-win32.zip" % VERSION)
        with zipfile.ZipFile(self.zip) as archive:
            self.assertEqual(sorted(archive.namelist()),
                             [self.top + name for name in ("LICENSE.txt", "README.txt",
                                                           "verscan.exe")])
            readme = archive.read(self.top + "README.txt")
            licence = archive.read(self.top + "LICENSE.txt")
        # Text for Windows: every line ends with CR LF.
        self.assertEqual(readme, text_with_crlf(os.path.join(SOURCE, "doc", "windows-readme.txt")))
        self.assertEqual(licence, text_with_crlf(os.path.join(SOURCE, "LICENSE")))
        self.assertNotIn(b"\n", readme.replace(b"\r\n", b""))
        self.assertIn(b"LICENSE.txt", readme)

    def unpacked(self, root):
        with zipfile.ZipFile(self.zip) as archive:
            archive.extractall(root)
        program = harness.Build("zip", os.path.join(root, self.top, "verscan.exe"), wine=True)
        harness.prepare_wine_prefix(program)
        return program

    def test_unpacked_program_lists_the_example_under_wine(self):
        with tempfile.TemporaryDirectory(prefix="verscan-zip-") as root:
            result = run_on_example(self.unpacked(root))
        self.assertEqual(result.stdout, EXAMPLE_LINES)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.status, 0)

    def test_stripped_program_reports_the_build_folder_programs_addresses(self):
        built = built_program("VERSCAN_WIN32", wine=True)
        with tempfile.TemporaryDirectory(prefix="verscan-zip-") as root:
            program = self.unpacked(root)
            self.assertEqual(pe_symbol_count(read(program.program)), 0)
            self.assertGreater(pe_symbol_count(read(built.program)), 0)
            reports(self, program, built)

    def test_version_resource(self):
        with zipfile.ZipFile(self.zip) as archive:
            image = archive.read(self.top + "verscan.exe")
        info = pe_version_info(image)
        self.assertIsNotNone(info, "no version resource")
        fixed, strings = info
        self.assertEqual(fixed, tuple(int(part) for part in VERSION.split(".")) + (0,))
        self.assertEqual(strings["ProductName"], "verscan")
        self.assertEqual(strings["ProductVersion"], VERSION)
        self.assertEqual(strings["FileVersion"], VERSION)
        self.assertEqual(strings["FileDescription"], os.environ["VERSCAN_DESCRIPTION"])
        self.assertEqual(strings["OriginalFilename"], "verscan.exe")
        self.assertIn("MIT", strings["LegalCopyright"])

    def test_batch_line_of_the_readme_writes_the_versions(self):
        # README.txt: "verscan.exe <NUL >versions.txt" in a Command Prompt.
        with tempfile.TemporaryDirectory(prefix="verscan-zip-") as root, \
                harness.Folder() as folder:
            program = self.unpacked(root)
            shutil.copyfile(EXAMPLE, folder.data_path())
            # (No quotes: Wine would pass them on escaped.)
            line = "%s <NUL >versions.txt" % harness.windows_path(program.program)
            result = harness.run(program, folder.path, stdin=harness.DEVNULL,
                                 command=["wine", "cmd", "/c", line])
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(read(os.path.join(folder.path, "versions.txt")), EXAMPLE_LINES)


if __name__ == "__main__":
    unittest.main()
