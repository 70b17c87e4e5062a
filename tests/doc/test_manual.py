"""The manual page: groff reads it without a warning, man renders it, and it
names the version the project builds."""
import os
import re
import subprocess
import unittest

MANUAL = os.environ["VERSCAN_MANUAL"]
VERSION = os.environ["VERSCAN_VERSION"]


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
        for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "FILES", "EXIT STATUS",
                        "DIAGNOSTICS", "ENVIRONMENT", "EXAMPLES"):
            self.assertIn(heading, headings)
        self.assertRegex(text, r"\AVERSCAN\(1\) ")

    def test_title_names_the_project_version(self):
        with open(MANUAL) as f:
            title = f.readline()
        self.assertRegex(title, r'^\.TH VERSCAN 1 \S+ "verscan %s" ' % re.escape(VERSION))


if __name__ == "__main__":
    unittest.main()
