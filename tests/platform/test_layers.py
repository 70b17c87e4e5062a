"""The layers of platform/ include one way: a file of a layer includes from
platform/ only headers of its own layer and of the layers its library
declares it uses (target_link_libraries in the layer's CMakeLists.txt).
The link checks of the build refuse calls that run up; this refuses the
includes.  Inside a layer the files include one way too: no file includes
a header whose part (its header and source of one name) includes the
file's part back, directly or through others."""
import os
import re
import unittest

PLATFORM = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "platform")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
USES = re.compile(r"verscan_platform_(\w+)")


def layers():
    """Each layer folder and the layers it may include from: itself and those
    its library links."""
    found = {}
    for name in sorted(os.listdir(PLATFORM)):
        cmake = os.path.join(PLATFORM, name, "CMakeLists.txt")
        if not os.path.isfile(cmake):
            continue
        with open(cmake) as f:
            text = f.read()
        uses = set()
        for link in re.findall(r"target_link_libraries\(verscan_platform_%s\s+(?:PUBLIC|PRIVATE)"
                               r"([^)]*)\)" % name, text):
            uses.update(USES.findall(link))
        found[name] = uses | {name}
    return found


def parts_included(folder):
    """The parts (a header and its source, by name) of a layer folder and,
    for each, the other parts of the folder that its files include."""
    layer = os.path.basename(folder)
    included = {}
    for name in sorted(os.listdir(folder)):
        if not name.endswith((".cc", ".h")):
            continue
        part = name.rsplit(".", 1)[0]
        with open(os.path.join(folder, name)) as f:
            headers = INCLUDE.findall(f.read())
        included.setdefault(part, set()).update(
            header.split("/")[2].rsplit(".", 1)[0] for header in headers
            if header.split("/")[:2] == ["platform", layer] and len(header.split("/")) == 3)
        included[part].discard(part)
    return included


def reached(included, part):
    """The parts that part includes, directly or through others."""
    seen, todo = set(), [part]
    while todo:
        for other in included.get(todo.pop(), ()):
            if other not in seen:
                seen.add(other)
                todo.append(other)
    return seen


class Layers(unittest.TestCase):

    def test_the_layers_are_found(self):
        self.assertEqual(set(layers()), {"api", "text", "vt", "system", "console"})

    def test_no_file_includes_from_a_layer_above_its_own(self):
        upward = []
        for layer, allowed in layers().items():
            folder = os.path.join(PLATFORM, layer)
            for name in sorted(os.listdir(folder)):
                if not name.endswith((".cc", ".h")):
                    continue
                with open(os.path.join(folder, name)) as f:
                    text = f.read()
                for header in INCLUDE.findall(text):
                    parts = header.split("/")
                    if parts[0] != "platform":
                        upward.append("%s/%s: %s is no path from the top" % (layer, name, header))
                    elif len(parts) != 3 or parts[1] not in allowed:
                        upward.append("%s/%s: %s" % (layer, name, header))
        self.assertEqual(upward, [])

    def test_inside_a_layer_no_file_includes_one_that_depends_on_it(self):
        back = []
        for layer in layers():
            included = parts_included(os.path.join(PLATFORM, layer))
            back += ["%s/%s includes %s, which includes it back" % (layer, part, other)
                     for part, others in sorted(included.items()) for other in sorted(others)
                     if part in reached(included, other)]
        self.assertEqual(back, [])


if __name__ == "__main__":
    unittest.main()
