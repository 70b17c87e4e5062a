"""The Windows build's KERNEL32 calls for each byte of the scan, from a Wine
relay trace (WINEDEBUG=+relay) of the real program.

A byte costs four SetFilePointer calls (the end test: the position, the end,
back to the position, the position again) and one ReadFile, and nothing
else.  Counted are the calls that the program's own code makes (their return
address lies in its image) on its own thread (the one that opens the data
file); two runs whose data files differ only in their length give the calls
per byte as the difference.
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


def own_calls(build, length):
    """The KERNEL32 functions the program's own code calls on its own
    thread in a run on a data file of length bytes, with their counts."""
    first, last = image_range(build.program)
    with harness.Folder(b"x" * length) as folder:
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


class CallsPerByte(harness.ProgramTestCase):
    def test_four_set_file_pointer_and_one_read_file_a_byte(self):
        windows = [build for build in harness.builds() if build.wine]
        if not windows:
            self.skipTest("no Windows build (VERSCAN_WIN32)")
        short = own_calls(windows[0], SHORT)
        long = own_calls(windows[0], LONG)
        per_byte = {}
        for name in set(short) | set(long):
            extra = long[name] - short[name]
            if extra:
                per_byte[name] = extra / (LONG - SHORT)
        self.assertEqual(per_byte, {"SetFilePointer": 4, "ReadFile": 1})


if __name__ == "__main__":
    unittest.main()
