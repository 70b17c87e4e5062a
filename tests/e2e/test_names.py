"""The data file found by its name without regard to case, as Windows finds
it: both builds open "AGIDATA.OVL" for "agidata.ovl" and give the same lines.

Each case fills a folder with files (name, bytes) and names the exit status
and standard output both builds must give.  Where several names in a folder
match, the exact one wins, else the Linux build takes the first in byte
order; Wine takes the first its directory listing gives, so that case runs
on the Linux build only.
"""
import os
import unittest

import harness

FIRST = b"\x001.111.111\r\n"
SECOND = b"\x002.222.222\r\n"
FIRST_LINES = b"1.111.111\r\n" + harness.PROMPT
SECOND_LINES = b"2.222.222\r\n" + harness.PROMPT

CASES = [
    # name, files, exit status, standard output, builds
    ("all capitals", [("AGIDATA.OVL", FIRST)], 0, FIRST_LINES, harness.BOTH),
    ("mixed case", [("Agidata.Ovl", FIRST)], 0, FIRST_LINES, harness.BOTH),
    ("exact name beside another case",
     [("AGIDATA.OVL", SECOND), ("agidata.ovl", FIRST)], 0, FIRST_LINES, harness.BOTH),
    ("two other cases: the first in byte order",
     [("Agidata.ovl", SECOND), ("AGIDATA.OVL", FIRST), ("agidATA.OVL", SECOND)], 0,
     FIRST_LINES, ("linux",)),
    ("a folder in other case", [("AGIDATA.OVL/", None)], 5, b"", harness.BOTH),
    # Look-alikes that are other letters: capital I with a dot, dotless i.
    ("capital dotted I", [("AG\u0130DATA.OVL", FIRST)], 2, b"", harness.BOTH),
    ("dotless i", [("ag\u0131data.ovl", FIRST)], 2, b"", harness.BOTH),
    ("only a longer name", [("agidata.ovl.bak", FIRST)], 2, b"", harness.BOTH),
    # A symbolic link to nothing is no file, as Windows has none there.
    ("exact name a link to nothing, beside another case",
     [("agidata.ovl", "nothing"), ("AGIDATA.OVL", FIRST)], 0, FIRST_LINES, harness.BOTH),
    # Wine may take the link, as its listing gives it.
    ("a link to nothing first in byte order", [("AGIDATA.OVL", "nothing"),
                                               ("agidATA.OVL", FIRST)], 0, FIRST_LINES,
     ("linux",)),
    ("only a link to nothing", [("agidata.ovl", "nothing")], 2, b"", harness.BOTH),
]


def fill(folder, files):
    """Each name a folder (None), a symbolic link (a text: its target) or a
    file (bytes)."""
    for name, data in files:
        path = os.path.join(folder.path, name)
        if data is None:
            os.mkdir(path)
        elif isinstance(data, str):
            os.symlink(data, path)
        else:
            with open(path, "wb") as f:
                f.write(data)


class NameTest(unittest.TestCase):
    def test_names(self):
        for build in harness.builds():
            for name, files, status, stdout, builds in CASES:
                if build.name not in builds:
                    continue
                with self.subTest(build=build.name, case=name), harness.Folder() as folder:
                    fill(folder, files)
                    before = sorted(os.listdir(folder.path))
                    result = harness.run(build, folder.path, stdin=b"x")
                    self.assertEqual(result.status, status)
                    self.assertEqual(result.stdout, stdout)
                    if status == 0:
                        self.assertEqual(result.stderr, b"")
                    else:
                        harness.assert_error_report(self, result.stderr, status)
                    self.assertEqual(sorted(os.listdir(folder.path)), before,
                                     "a file was created")


if __name__ == "__main__":
    unittest.main()
