"""The version scan of small data files, through the real programs.

Each case is a data file and the version lines the program must print for it,
in order; after them comes the prompt.  Standard output is a pipe, so the
bytes arrive unchanged: every line ends with CR LF.
"""
import concurrent.futures
import unittest

import harness

L = b"wxyz"  # four bytes that are neither digits nor points

CASES = [
    # name, data file, version lines
    ("empty file", b"", []),
    ("one byte", b"7", []),
    ("8 bytes, long form cut", b"1.234.56", []),
    ("8 bytes, short form", b"1.234abc", []),
    ("9 bytes, long form", b"1.234.567", [b"1.234.567"]),
    ("9 bytes, short form at the start", b"1.234abcd", [b"1.234"]),
    ("initial window content", b"A_CDE_GHI", []),
    ("short form, 2 bytes after it", L + b"2.000\r\n", []),
    ("short form, 4 bytes after it", L + b"2.000\r\n\r\n", [b"2.000"]),
    ("short form with leading digit 0", L + b"0.000abcd", [b"0.000"]),
    ("tail of a two-digit number", L + b"12.345abcd", [b"2.345"]),
    ("tail with leading digit 3", L + b"13.345abcd", []),
    ("short form with leading digit 3", L + b"3.002xabc", []),
    ("long form with leading digit 3", L + b"3.002.001", [b"3.002.001"]),
    ("long form with leading digit 9", L + b"9.999.999", [b"9.999.999"]),
    ("long form fails, short form stands", L + b"1.234.12x", [b"1.234"]),
    ("digit after a short form", L + b"1.2345xyz", [b"1.234"]),
    ("digit after a long form", L + b"1.234.5678", [b"1.234.567"]),
    ("overlapping long forms", L + b"1.234.567.890", [b"1.234.567", b"4.567.890"]),
    ("tail of a long form as short form", L + b"1.232.167" + L, [b"1.232.167", b"2.167"]),
    ("tail of a long form with leading 5", L + b"2.345.178" + L, [b"2.345.178"]),
    ("long form inside a longer number", L + b"11.234.567", [b"1.234.567"]),
    ("two points", L + b"1..234.567", []),
    ("long form cut, leading digit 5", L + b"5.123.45x", []),
    # The bytes right beside the digits and the point.
    ("slash and colon as leading digit", L + b"/.234.567:.234.567" + L, []),
    ("slash and colon among the digits", L + b"1./34abcd2.23:abcd", []),
    ("colon at the end of a long form", L + b"1.234.56:abcd", [b"1.234"]),
    ("hyphen and slash as points", L + b"1-234abcd1/234.567", []),
    # Bytes with the high bit set look like digits and points to a 7-bit test.
    ("digits and point with high bit", L + bytes(b | 0x80 for b in b"1.234.567") + L, []),
    ("every byte value", bytes(range(256)) * 2, []),
    ("zero bytes around a short form", L + b"\0" + b"1.234" + b"\0" * 4, [b"1.234"]),
    ("zero bytes in the digits", L + b"1.\0\0\0.\0\0\0abcd", []),
    ("high bytes around versions", b"\xff" * 3 + b"1.234.567\x80\xfe2.718\x81\x82\x83\x84",
     [b"1.234.567", b"2.718"]),
    ("far into the file", b"\xaa" * 70000 + b"2.001.002", [b"2.001.002"]),
    # Either side of 64 KiB, where the Linux build's read-ahead takes its
    # second block.
    ("short form up to a block's last byte", b"\xaa" * 65531 + b"2.345" + L, [b"2.345"]),
    ("long form across two blocks", b"\xaa" * 65532 + b"1.234.567" + L, [b"1.234.567"]),
]


def expected_output(lines):
    return b"".join(line + b"\r\n" for line in lines) + harness.PROMPT


def scan(build, data):
    with harness.Folder(data) as folder:
        return harness.run(build, folder.path, stdin=b"")


class ScanTest(harness.ProgramTestCase):
    def test_cases(self):
        for build in harness.builds():
            # Wine starts slowly; the cases run side by side.
            with concurrent.futures.ThreadPoolExecutor(8 if build.wine else 4) as pool:
                results = list(pool.map(lambda case: scan(build, case[1]), CASES))
            for (name, _, lines), result in zip(CASES, results):
                with self.subTest(build=build.name, case=name):
                    self.assertEqual(result.stdout, expected_output(lines))
                    self.assertEqual(result.stderr, b"")
                    self.assertEqual(result.status, 0)


if __name__ == "__main__":
    unittest.main()
