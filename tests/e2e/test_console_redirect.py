"""Standard output that is no console, on both builds: the bytes written to
OUTPUT reach the file or pipe exactly as written, each line ending with
CR LF, and a failed write stops the run with the run-time error report and
the error number as exit status."""
import os
import tempfile
import unittest

import harness

CASES = [
    # name, data, output
    ("typical", harness.TYPICAL, harness.TYPICAL_OUTPUT),
    ("no version number", b"nothing here", harness.PROMPT),
    ("empty file", b"", harness.PROMPT),
    ("control bytes are data", b"\x07\x08\x0a\x0d1.234.567\x07", b"1.234.567\r\n" + harness.PROMPT),
    # A short form is found once four more bytes have followed it.
    ("many lines", b"1.234 " * 300 + b"xxx",
     b"1.234\r\n" * 300 + harness.PROMPT),
]


class RedirectedOutput(harness.ProgramTestCase):
    def test_exact_bytes_to_a_file_and_a_pipe(self):
        for build in self.each_build():
            for name, data, output in CASES:
                for to in ("file", "pipe"):
                    with self.subTest(case=name, stdout=to), harness.Folder(data) as folder:
                        if to == "file":
                            with tempfile.TemporaryFile() as out:
                                result = harness.run(build, folder.path, stdin=b"x", stdout=out)
                                out.seek(0)
                                written = out.read()
                        else:
                            result = harness.run(build, folder.path, stdin=b"x")
                            written = result.stdout
                        self.assertEqual(result.status, 0, result.stderr)
                        self.assertEqual(result.stderr, b"")
                        self.assertEqual(written, output)

    def check_stop(self, result, number):
        """The run stopped with the report of error number, and its status."""
        self.assertEqual(result.status, number)
        harness.assert_error_report(self, result.stderr, number)

    def test_standard_output_closed_stops_with_error_6(self):
        for build in self.each_build():
            for name, data, _ in CASES[:3]:
                with self.subTest(case=name), harness.Folder(data) as folder:
                    self.check_stop(harness.run(build, folder.path, stdin=b"x",
                                                stdout=harness.CLOSED), 6)

    def test_standard_output_full_stops_with_error_101(self):
        if not os.path.exists("/dev/full"):
            self.skipTest("no /dev/full")
        for build in self.each_build():
            for name, data, _ in CASES[:3]:
                with self.subTest(case=name), harness.Folder(data) as folder, \
                        open("/dev/full", "wb") as full:
                    # ENOSPC is ERROR_DISK_FULL, whose I/O result is 101.
                    self.check_stop(harness.run(build, folder.path, stdin=b"x", stdout=full), 101)


if __name__ == "__main__":
    unittest.main()
