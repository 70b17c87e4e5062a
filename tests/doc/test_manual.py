"""The manual page: groff reads it without a warning, man renders it, it
names the version the project builds, and its examples hold on both builds:
those of EXAMPLES run here, the causes of DIAGNOSTICS are the README's,
which test_readme runs."""
import os
import re
import subprocess
import unittest

import harness
import test_readme

MANUAL = os.environ["VERSCAN_MANUAL"]
VERSION = os.environ["VERSCAN_VERSION"]

# Commands in DIAGNOSTICS that are no cause but what to do.
REMEDIES = ["chmod u+rw agidata.ovl"]


def manual_text():
    with open(MANUAL) as f:
        return f.read()


def manual_section(text, title):
    match = re.search(r'^\.SH "?%s"?\n(.*?)(?=^\.SH |\Z)' % re.escape(title), text, re.M | re.S)
    if match is None:
        raise AssertionError("the manual has no section %s" % title)
    return match.group(1)


def plain(roff):
    """Text of the manual's source without its escapes."""
    for escape, character in (("\\-", "-"), ("\\(aq", "'"), ("\\e", "\\")):
        roff = roff.replace(escape, character)
    return roff


def displays(text):
    """The blocks between .nf and .fi, as plain text."""
    return [plain(block) for block in re.findall(r"^\.nf\n(.*?)^\.fi$", text, re.M | re.S)]


class ManualTest(unittest.TestCase):
    def test_groff_gives_no_warning(self):
        result = subprocess.run(["groff", "-man", "-ww", "-z", MANUAL],
                                capture_output=True, check=False)
        self.assertEqual(result.stderr, b"")
        self.assertEqual(result.returncode, 0)

    def test_man_renders_the_sections(self):
        env = dict(os.environ, MANPAGER="cat", PAGER="cat", MANWIDTH="80", LC_ALL="C.UTF-8")
        result = subprocess.run(["man", "-l", MANUAL], capture_output=True, env=env,
                                check=False)
        self.assertEqual(result.returncode, 0, result.stderr)
        text = result.stdout.decode()
        headings = set(re.findall(r"^([A-Z][A-Z ]+)$", text, re.MULTILINE))
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "FILES", "EXIT STATUS",
                        "DIAGNOSTICS", "ENVIRONMENT", "EXAMPLES", "COPYRIGHT"):
            self.assertIn(heading, headings)
        self.assertRegex(text, r"\AVERSCAN\(1\) ")

    def test_title_names_the_project_version(self):
        with open(MANUAL) as f:
            title = f.readline()
        self.assertRegex(title, r'^\.TH VERSCAN 1 \S+ "verscan %s" ' % re.escape(VERSION))


class DiagnosticsTest(unittest.TestCase):
    def entries(self):
        """Each numbered entry of DIAGNOSTICS: its number and its text."""
        text = manual_section(manual_text(), "DIAGNOSTICS")
        return [(int(number), plain(body)) for number, body in
                re.findall(r"^\.TP\n\.B (\d+)\n(.*?)(?=^\.TP|^\.PP|\Z)", text, re.M | re.S)]

    def test_causes_are_the_readmes(self):
        readme = {command: (linux, wine) for command, linux, wine in
                  test_readme.ErrorTableTest.examples(test_readme.read_readme())}
        seen = []
        for number, body in self.entries():
            for command in re.findall(r'^\.[BRI]+ (?:\( )?"([^"]+)"', body, re.M):
                if command in REMEDIES or not test_readme.is_example(command):
                    continue
                with self.subTest(command=command):
                    self.assertIn(command, readme, "no such example in README.md")
                    linux, wine = readme[command]
                    self.assertEqual(number, linux)
                    if wine != linux:
                        self.assertIn("Wine says %d" % wine,
                                      " ".join(body[body.index(command):].split()))
                    seen.append(command)
        self.assertEqual(sorted(seen), sorted(readme))

    def test_numbers_are_the_readmes(self):
        rows = test_readme.table_rows(test_readme.section(test_readme.read_readme(),
                                                          "Run-time errors"))
        numbers = [int(row[0]) for row in rows if re.fullmatch(r"\d+", row[0])]
        self.assertEqual([number for number, _ in self.entries()], numbers)


class ExamplesTest(test_readme.ReadmeTestCase):
    def setUp(self):
        self.examples = displays(manual_section(manual_text(), "EXAMPLES"))

    def example(self, start):
        for block in self.examples:
            if block.startswith(start):
                return block
        self.fail("no example starting %r" % start)

    def test_every_example_is_run(self):
        for block in self.examples:
            self.assertTrue(block.startswith(("$ cd game", "if verscan", "(cd /path/to/game")),
                            block)

    def test_interactive_run(self):
        block = self.example("$ cd game")
        commands = [line[2:] for line in block.splitlines() if line.startswith("$ ")]
        shown = [line for line in block.splitlines() if not line.startswith("$ ")]
        # A data file with the versions shown, the last one at its end.
        data = "\n".join(shown[:-1]).encode()
        for shell in self.shells():
            with harness.Folder() as folder:
                os.mkdir(os.path.join(folder.path, "game"))
                with open(os.path.join(folder.path, "game", harness.DATA_NAME), "wb") as f:
                    f.write(data)
                result = shell.run(folder.path, "\n".join(commands), stdin=b"x")
            self.assertEqual(result.status, 0, result.stderr)
            self.assertEqual(test_readme.lines_of(result.stdout), shown)

    def test_script(self):
        block = self.example("if verscan")
        for shell in self.shells():
            with self.subTest(case="versions"), harness.Folder(harness.TYPICAL) as folder:
                result = shell.run(folder.path, block)
                self.assertEqual(result.stdout.decode().splitlines(), test_readme.TYPICAL_LINES)
            with self.subTest(case="missing file"), harness.Folder() as folder:
                result = shell.run(folder.path, block)
                self.assertEqual(result.stdout, b"")
                self.assertTrue(result.stderr.endswith(b"verscan failed with status 2\n"),
                                result.stderr)

    def test_another_folder(self):
        block = self.example("(cd /path/to/game")
        for shell in self.shells():
            with harness.Folder(harness.TYPICAL) as folder:
                result = shell.run("/", block.replace("/path/to/game", folder.path))
            self.assertEqual(result.stdout, harness.TYPICAL_OUTPUT)

    def test_report_example(self):
        block = displays(manual_section(manual_text(), "DIAGNOSTICS"))[0]
        for shell in self.shells():
            with harness.Folder() as folder:
                result = shell.run(folder.path, "verscan")
            self.assertRegex(result.stderr.decode(), test_readme.report_pattern(block))


if __name__ == "__main__":
    unittest.main()
