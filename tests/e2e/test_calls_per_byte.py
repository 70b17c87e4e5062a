"""The Windows build's KERNEL32 calls for each byte of the scan, from a Wine
relay trace (WINEDEBUG=+relay) of the real program.

A byte costs four SetFilePointer calls (the end test: the position, the end,
back to the position, the position again) and one ReadFile, and nothing
else.  Counted are the calls that the program's own code makes (their return
address lies in its image) on its own thread (the one that opens the data
file); two runs whose data files differ only in their length give the calls
per byte as the difference.  A version line written to a pipe costs one
WriteFile, with the GetStdHandle that finds its handle, and no console call.
"""
import collections
import re
import struct
import unittest

import harness

CALL = re.compile(r"^([0-9a-f]+):Call KERNEL32\.(\w+)\((.*)\) ret=([0-9a-f]+)$", re.M)
SHORT, LONG = 16, 80  # data file lengths: bytes without a version number


def image_range(program):
    """The first and the last address of the program's image, as loaded."""
    with open(program, "rb") as f:
        image = f.read(4096)
    pe, = struct.unpack_from("<I", image, 0x3C)
    base, = struct.unpack_from("<I", image, pe + 24 + 28)
    size, = struct.unpack_from("<I", image, pe + 24 + 56)
    return base, base + size - 1


class Traced(harness.Build):
    """A build run with Wine's relay trace on its standard error."""

    def environment(self):
        return dict(super().environment(), WINEDEBUG="+relay")


def own_calls(build, data):
    """The KERNEL32 functions the program's own code calls on its own
    thread in a run on a data file of these bytes, with their counts."""
    first, last = image_range(build.program)
    with harness.Folder(data) as folder:
        result = harness.run(Traced(build.name, build.program, build.wine), folder.path,
                             stdin=b"x")
    assert result.status == 0, result.status
    calls = [(thread, name, arguments, int(ret, 16))
             for thread, name, arguments, ret in CALL.findall(result.stderr.decode("latin-1"))]
    threads = {thread for thread, name, arguments, _ in calls
               if name == "CreateFileW" and '"%s"' % harness.DATA_NAME in arguments}
    assert len(threads) == 1, threads
    return collections.Counter(name for thread, name, _, ret in calls
                               if thread in threads and first <= ret <= last)


def calls_per_unit(build, short, long, units):
    """The calls that a run on long makes beyond one on short, per unit of
    the units (bytes, lines) that long has more."""
    fewer, more = own_calls(build, short), own_calls(build, long)
    per_unit = {}
    for name in set(fewer) | set(more):
        extra = more[name] - fewer[name]
        if extra:
            per_unit[name] = extra / units
    return per_unit


class CallsPerByte(harness.ProgramTestCase):
    def windows_build(self):
        windows = [build for build in harness.builds() if build.wine]
        if not windows:
            self.skipTest("no Windows build (VERSCAN_WIN32)")
        return windows[0]

    def test_four_set_file_pointer_and_one_read_file_a_byte(self):
        per_byte = calls_per_unit(self.windows_build(), b"x" * SHORT, b"x" * LONG, LONG - SHORT)
        self.assertEqual(per_byte, {"SetFilePointer": 4, "ReadFile": 1})

    def test_one_write_file_a_line_to_a_pipe(self):
        # A line of ten bytes: a version number and a blank.
        line = b"1.234.567 "
        per_line = calls_per_unit(self.windows_build(), line * 2, line * 10, 8)
        self.assertEqual(per_line, {"SetFilePointer": 40, "ReadFile": 10,
                                    "GetStdHandle": 1, "WriteFile": 1})


if __name__ == "__main__":
    unittest.main()
