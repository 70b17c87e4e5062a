"""A test run before its program is built, or outside ctest, fails with what
to build or to run instead, not with a missing file deep in a run."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

import harness

HERE = os.path.dirname(os.path.abspath(__file__))
RUNNER = os.path.join(HERE, os.pardir, "run_unittests.py")


def run_module(env):
    """Runs the scan's tests with env as their whole environment: the exit
    status and what they print."""
    result = subprocess.run([sys.executable, RUNNER, "test_scan"], cwd=HERE, env=env,
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.STDOUT, timeout=120)
    return result.returncode, result.stdout.decode(errors="replace")


class BeforeTheBuild(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.mkdtemp(prefix="verscan-unbuilt-")
        self.addCleanup(shutil.rmtree, self.folder)

    def test_a_run_says_what_to_build_or_run(self):
        build = os.path.join(self.folder, "build")
        os.makedirs(os.path.join(build, "tests"))
        open(os.path.join(build, "CMakeCache.txt"), "w").close()
        env = {"PATH": os.environ.get("PATH", ""), "PYTHONDONTWRITEBYTECODE": "1"}
        cases = [
            ("outside ctest", {}, "VERSCAN_LINUX is not set: run the test through ctest"),
            ("before the build", {"VERSCAN_LINUX": os.path.join(build, "verscan")},
             "is not built yet: cmake --build %s --target verscan" % build),
        ]
        for name, variables, message in cases:
            with self.subTest(name):
                status, output = run_module(dict(env, **variables))
                self.assertEqual(status, 1, output)
                self.assertIn(message, output)
                self.assertNotIn("FileNotFoundError", output)
                self.assertNotIn("KeyError", output)

    def test_a_preset_folder_is_built_by_its_preset(self):
        shutil.copy(os.path.join(harness.SOURCE_DIR, "CMakePresets.json"), self.folder)
        os.makedirs(os.path.join(self.folder, "build", "tests", "e2e"))
        open(os.path.join(self.folder, "build", "CMakeCache.txt"), "w").close()
        cases = [
            ("a configured folder", "build/tests/e2e/hold_reads", "cmake --build --preset release"),
            ("a folder not configured yet", "build-win32/verscan.exe",
             "cmake --preset win32 && cmake --build --preset win32"),
        ]
        for name, path, command in cases:
            with self.subTest(name):
                self.assertEqual(harness.how_to_build(os.path.join(self.folder, path),
                                                      source_dir=self.folder), command)


if __name__ == "__main__":
    unittest.main()
