"""The layers of platform/ include one way: a file of a layer includes from
platform/ only headers of its own layer and of the layers its library
declares it uses (target_link_libraries in the layer's CMakeLists.txt).
The link checks of the build refuse calls that run up; this refuses the
includes."""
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


if __name__ == "__main__":
    unittest.main()
