"""The layer checks refuse what the "may use" table doesn't give and let
every other edge pass.

Both checks read the same table: the include check (scripts/check_layers.py)
over a small fake source tree, and the link check (cmake/KavimoLayers.cmake)
over a list of edges run as a cmake script, and at configure time over a fake
project whose libraries link as their folders' CMakeLists say.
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

# The house in small: two sibling windows over the shared widgets, the
# application object beside them, the program over all.
TABLE = textwrap.dedent("""\
    # folder     may use
    platform     -
    controls     platform  # a comment after a row
    app          platform
    widgets      controls
    mainwindow   widgets
    editors      widgets
    kavimo       app mainwindow editors
    allow controls app
    """)


class Tree:
    """A table and a src/ folder of files under a temporary folder."""

    def __init__(self, files, table=TABLE):
        self.dir = tempfile.TemporaryDirectory()
        self.root = pathlib.Path(self.dir.name)
        (self.root / "cmake").mkdir()
        (self.root / "cmake" / "layers.txt").write_text(table)
        for path, text in files.items():
            p = self.root / path
            p.parent.mkdir(parents=True, exist_ok=True)
            p.write_text(text)

    def __enter__(self):
        return self

    def __exit__(self, *_):
        self.dir.cleanup()

    def check(self, doc=None):
        args = [sys.executable, str(SCRIPT), "--table", str(self.root / "cmake" / "layers.txt"),
                "--src", str(self.root / "src")]
        if doc is not None:
            (self.root / "doc.md").write_text(doc)
            args += ["--doc", str(self.root / "doc.md")]
        (self.root / "src").mkdir(exist_ok=True)
        return subprocess.run(args, capture_output=True, text=True)


def sources(files):
    return {f"src/{path}": text for path, text in files.items()}


class IncludeCheck(unittest.TestCase):
    def test_cases(self):
        # (what, files, passes, words the output names)
        cases = [
            ("own folder, its row and the rows below",
             {"mainwindow/a.cpp": '#include "widgets/b.h"\n#include "controls/c.h"\n#include "platform/d.h"\n'
                                  '#include "mainwindow/a.h"\n'}, True, []),
            ("a window includes a sibling window",
             {"mainwindow/a.cpp": '#include <QString>\n\n  #include "editors/e.h"\n', "editors/e.h": ""}, False,
             ["mainwindow/a.cpp:3", "mainwindow includes editors, which its row doesn't let it use"]),
            ("widgets include app", {"widgets/w.cpp": '#include "app/x.h"\n'}, False,
             ["widgets/w.cpp:1", "widgets includes app"]),
            ("from a subfolder", {"widgets/sub/w.cpp": '#include "mainwindow/m.h"\n'}, False,
             ["widgets/sub/w.cpp:1"]),
            ("down, allowed by name", {"controls/c.cpp": '#include "app/a.h"\n'}, True, []),
            ("an allowance isn't passed on to who uses the folder", {"widgets/w.cpp": '#include "app/a.h"\n'},
             False, ["widgets includes app"]),
            ("up", {"platform/p.cpp": '#include "kavimo/k.h"\n'}, False, ["platform includes kavimo"]),
            ("a folder without a row", {"extra/x.cpp": '#include "platform/c.h"\n'}, False, ["extra", "no row"]),
            ("outside folders", {"platform/c.cpp": '#include "gtest/gtest.h"\n#include <app/a.h>\n'}, True, []),
        ]
        for what, files, passes, words in cases:
            with self.subTest(what):
                with Tree(sources(files)) as tree:
                    result = tree.check()
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stdout)

    def test_a_table_that_is_not_one_way_or_names_a_folder_without_a_row(self):
        cases = [
            ("a circle", TABLE.replace("controls     platform", "controls     platform mainwindow"),
             "runs in a circle"),
            ("a folder without a row", TABLE + "tools  widgets extra\n", "extra, which has no row"),
            ("two rows of one folder", TABLE + "app  controls\n", "two rows of app"),
        ]
        for what, table, words in cases:
            with self.subTest(what):
                with Tree({}, table) as tree:
                    result = tree.check()
                self.assertEqual(result.returncode, 1, result.stdout)
                self.assertIn(words, result.stdout)

    def test_the_printed_table_says_what_the_table_says(self):
        rows = {"platform": "Qt", "controls": "`platform`", "app": "`platform`", "widgets": "`controls`",
                "mainwindow": "`widgets`", "editors": "`widgets`", "kavimo": "`app`, `mainwindow`, `editors`"}

        def page(rows, exceptions="`controls` uses `app`"):
            lines = ["| folder | holds | may use |", "|---|---|---|"]
            lines += [f"| `{f}` | things of {f} | {uses} |" for f, uses in rows.items()]
            return "\n".join(lines) + f"\n\nExceptions: {exceptions}.\n"

        cases = [
            ("the same", page(rows), True, None),
            ("a row that says more", page({**rows, "widgets": "`controls`, `app`"}), False,
             "widgets may use controls, app there, controls in the table"),
            ("a row missing", page({f: u for f, u in rows.items() if f != "editors"}), False, "no row of editors"),
            ("an exception not named", page(rows, "none"), False, "controls -> app"),
        ]
        for what, doc, passes, words in cases:
            with self.subTest(what):
                with Tree({}) as tree:
                    result = tree.check(doc)
                self.assertEqual(result.returncode, 0 if passes else 1, result.stdout)
                if words:
                    self.assertIn(words, result.stdout)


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
            ("own folder, its row, the rows below, outside",
             ["kavimo>mainwindow", "kavimo>platform", "mainwindow_widgets>mainwindow", "mainwindow>controls",
              "widgets>Qt6::Widgets", "platform>$<LINK_ONLY:z>", "platform>-lm"], True, []),
            ("a window links a sibling window", ["mainwindow>editors"], False,
             ["mainwindow (mainwindow) links editors (editors), which its row doesn't let it use"]),
            ("widgets link app", ["widgets_extra>app"], False, ["widgets_extra (widgets) links app (app)"]),
            ("up", ["controls>widgets"], False, ["controls (controls) links widgets"]),
            ("allowed by name", ["controls_extra>app"], True, []),
            ("a library of no folder in the table", ["kavimo>other"], False, ["other has no row"]),
        ]
        for what, edges, passes, words in cases:
            with self.subTest(what):
                result = self.run_cmake(edges)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stderr)

    def test_a_table_that_runs_in_a_circle_ends_the_run(self):
        result = self.run_cmake(["kavimo>app"], TABLE.replace("platform     -", "platform     kavimo"))
        self.assertNotEqual(result.returncode, 0)
        self.assertIn("runs in a circle", result.stderr)


class ConfigureCheck(unittest.TestCase):
    """The configuration of a fake project ends at a link its table doesn't give."""

    TOP = textwrap.dedent(f"""\
        cmake_minimum_required(VERSION 3.25)
        project(fake LANGUAGES CXX)
        function(kavimo_library name)
          cmake_parse_arguments(KL "" "" "SOURCES;DEPS" ${{ARGN}})
          add_library(${{name}} STATIC ${{KL_SOURCES}})
          target_link_libraries(${{name}} PUBLIC ${{KL_DEPS}})
          set_property(GLOBAL APPEND PROPERTY KAVIMO_LIBRARIES ${{name}})
        endfunction()
        foreach(folder platform controls app widgets mainwindow editors)
          add_subdirectory(src/${{folder}})
        endforeach()
        include({CMAKE_CHECK.as_posix()})
        kavimo_check_library_layers()
        """)

    def project(self, deps):
        files = {"CMakeLists.txt": self.TOP}
        for folder in ["platform", "controls", "app", "widgets", "mainwindow", "editors"]:
            files[f"src/{folder}/{folder}.cpp"] = f"int {folder}_one() {{ return 1; }}\n"
            files[f"src/{folder}/CMakeLists.txt"] = (
                f"kavimo_library({folder} SOURCES {folder}.cpp DEPS {' '.join(deps.get(folder, []))})\n")
        return Tree(files)

    def test_cases(self):
        good = {"controls": ["platform"], "app": ["platform"], "widgets": ["controls", "platform"],
                "mainwindow": ["widgets", "controls"], "editors": ["widgets"]}
        cases = [
            ("every link in the table", good, True, []),
            ("a window links a sibling window", {**good, "mainwindow": ["widgets", "editors"]}, False,
             ["mainwindow (mainwindow) links editors (editors)"]),
            ("widgets link app", {**good, "widgets": ["controls", "app"]}, False, ["widgets (widgets) links app (app)"]),
        ]
        for what, deps, passes, words in cases:
            with self.subTest(what):
                with self.project(deps) as tree:
                    result = subprocess.run([CMAKE, "-S", str(tree.root), "-B", str(tree.root / "build")],
                                            capture_output=True, text=True)
                self.assertEqual(result.returncode == 0, passes, result.stdout + result.stderr)
                for w in words:
                    self.assertIn(w, result.stderr)


if __name__ == "__main__":
    unittest.main()
