"""The layer checks refuse an edge up and let every other edge pass.

Both checks read the same table format: the include check (scripts/
check_layers.py) over a small fake source tree, and the link check
(cmake/KavimoLayers.cmake, run as a cmake script) over a list of edges.
"""
import os
import pathlib
import subprocess
import sys
import tempfile
import textwrap
import unittest

ROOT = pathlib.Path(__file__).resolve().parents[2]
SCRIPT = ROOT / "scripts" / "check_layers.py"
CMAKE_CHECK = ROOT / "cmake" / "KavimoLayers.cmake"
CMAKE = os.environ.get("CMAKE_COMMAND", "cmake")

TABLE = textwrap.dedent("""\
    # folder layer
    base    0
    middle  10
    top     20
    allow base top
    """)


class Tree:
    """A table and a src/ folder of files under a temporary folder."""

    def __init__(self, files, table=TABLE):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        (self.root / "layers.txt").write_text(table)
        for path, text in files.items():
            p = self.root / "src" / path
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)

    def check(self):
        return subprocess.run([sys.executable, str(SCRIPT), "--table", str(self.root / "layers.txt"),
                               "--src", str(self.root / "src")], capture_output=True, text=True)


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        # (what, files, passes, words the output names)
        cases = [
            ("down and own folder", {"top/a.cpp": '#include "middle/b.h"\n#include "top/a.h"\n',
                                     "middle/b.h": '#include "base/c.h"\n', "base/c.h": ""}, True, []),
            ("up one layer", {"top/a.cpp": "", "middle/b.h": '#include <QString>\n\n  #include "top/a.h"\n',
                              "base/c.h": ""}, False, ["middle/b.h:3", "middle (layer 10) includes top (layer 20)"]),
            ("up from a subfolder", {"middle/widgets/w.cpp": '#include "top/t.h"\n', "top/t.h": ""}, False,
             ["middle/widgets/w.cpp:1"]),
            ("up, allowed by name", {"base/c.cpp": '#include "top/a.h"\n', "top/a.h": ""}, True, []),
            ("a folder without a layer", {"extra/x.cpp": '#include "base/c.h"\n', "base/c.h": ""}, False,
             ["extra", "no layer"]),
            ("outside folders", {"base/c.cpp": '#include "gtest/gtest.h"\n#include <top/a.h>\n'}, True, []),
        ]
        for what, files, passes, words in cases:
            with self.subTest(what):
                result = Tree(files).check()
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stdout)


class LinkCheck(unittest.TestCase):
    def run_cmake(self, edges, table=TABLE):
        with tempfile.TemporaryDirectory() as d:
            path = pathlib.Path(d) / "layers.txt"
            path.write_text(table)
            return subprocess.run([CMAKE, f"-DLAYERS_TABLE={path}", f"-DLAYERS_EDGES={';'.join(edges)}",
                                   "-P", str(CMAKE_CHECK)], capture_output=True, text=True)

    def test_cases(self):
        # (what, edges, passes, words the output names)
        cases = [
            ("down, own folder, outside", ["top>middle", "top_widgets>top", "middle>base", "middle>Qt6::Core",
                                           "base>$<LINK_ONLY:z>"], True, []),
            ("up one layer", ["top>middle", "middle_widgets>top"], False,
             ["middle_widgets (middle, layer 10) links up to top (top, layer 20)"]),
            ("up, allowed by name", ["base_extra>top"], True, []),
            ("a library of no folder in the table", ["top>other"], False, ["other has no layer"]),
        ]
        for what, edges, passes, words in cases:
            with self.subTest(what):
                result = self.run_cmake(edges)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stderr)


if __name__ == "__main__":
    unittest.main()
