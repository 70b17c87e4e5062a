"""HACKING.md names only what is there: every file and folder it names in
backticks is in the tree, or is one the build makes, and every name of the
code it gives (a type, a function, a macro, a variable) occurs in the
source.  A file moved or a function renamed without its mention fails
here."""
import json
import os
import re
import subprocess
import unittest

SOURCE = os.environ["VERSCAN_SOURCE_DIR"]
QUOTED = re.compile(r"`([^`\n]+)`")
A_FILE = re.compile(r"^[\w.+-]*(/[\w.+*-]*)*(\.(cc|h|py|sh|cmake|json|txt|md|in|1|\*)|/)$")
A_NAME = re.compile(r"^~?[A-Za-z_]\w*(::~?[A-Za-z_]\w*)*(\(\))?$")

# What the guide names that no commit holds: files the build or the tools
# make, and the data a tool reads.
MADE = {
    "README.txt": "the Windows package's README, made from doc/windows-readme.txt",
    "LICENSE.txt": "the Windows package's licence, made from LICENSE",
    "CaseFolding.txt": "Unicode's table, which tools/casefold.py reads",
    "build-mutate/": "tools/mutate.py's copy of the tree",
    "build-mutate/report.txt": "tools/mutate.py's report",
    "share/doc/verscan/": "the installed documents' folder",
}

# Names in backticks that are no names of this code.
NOT_CODE = {
    "GTEST_FILTER": "GoogleTest's variable",
    "UpperCamel": "a pattern of the code style",
    "lowerCamel": "a pattern of the code style",
    "kName": "a pattern of the code style",
    "name_": "a pattern of the code style",
    "PT_INTERP": "an ELF program header's type, which a static program lacks",
}


def tracked():
    return subprocess.run(["git", "-C", SOURCE, "ls-files"], check=True,
                          stdout=subprocess.PIPE, text=True).stdout.split()


def build_folders():
    """The presets' build folders, as the guide names them (build/)."""
    with open(os.path.join(SOURCE, "CMakePresets.json")) as f:
        presets = json.load(f)["configurePresets"]
    return {preset["binaryDir"].replace("${sourceDir}/", "") + "/"
            for preset in presets if "binaryDir" in preset}


class Hacking(unittest.TestCase):
    def setUp(self):
        with open(os.path.join(SOURCE, "HACKING.md")) as f:
            self.quoted = set(QUOTED.findall(f.read()))
        self.files = tracked()

    def test_every_file_named_is_there(self):
        folders = {os.path.dirname(f) + "/" for f in self.files}
        folders |= {"/".join(f.split("/")[:i]) + "/" for f in self.files
                    for i in range(1, f.count("/") + 1)}
        made = set(MADE) | build_folders()
        missing = []
        for name in sorted(self.quoted):
            if not A_FILE.match(name) or "<" in name or name in made:
                continue
            if name.endswith("/"):
                found = any(folder == name or folder.endswith("/" + name) for folder in folders)
            elif name.endswith(".*"):
                stem = name[:-2]
                found = any(f.startswith(stem + ".") or ("/" + stem + ".") in f
                            for f in self.files)
            else:
                found = any(f == name or f.endswith("/" + name) for f in self.files)
            if not found:
                missing.append(name)
        self.assertEqual(missing, [], "named in HACKING.md, not in the tree (a file the build "
                                      "makes goes into MADE)")

    def test_every_name_of_the_code_occurs_in_the_source(self):
        words = set()
        for name in self.files:
            if name.endswith((".cc", ".h", ".py", ".txt", ".cmake", ".json", ".sh", ".in")):
                with open(os.path.join(SOURCE, name), errors="replace") as f:
                    words.update(re.findall(r"\w+", f.read()))
        missing = []
        for name in sorted(self.quoted):
            if not A_NAME.match(name) or name in NOT_CODE:
                continue
            bare = name[:-2] if name.endswith("()") else name
            # Names of the code: a capital, a scope or an underscore in them
            # (plain words such as `poll` may be the system's).
            if not re.search(r"[A-Z_]|::", bare):
                continue
            if not all(part.lstrip("~") in words for part in bare.split("::")):
                missing.append(name)
        self.assertEqual(missing, [], "named in HACKING.md, in no source file")


if __name__ == "__main__":
    unittest.main()
