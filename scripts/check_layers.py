#!/usr/bin/env python3
"""Refuses an include that reaches up a layer.

Every folder of the source tree (src/<folder>/, its subfolders included) has a
layer in the table (cmake/layers.txt). A file may include its own folder and
folders of a lower layer; an include of a higher folder is an error, unless
the table allows that edge by name ("allow <folder> <higher folder>"). A
folder without a layer is an error too, so that a new folder gets its place.

    check_layers.py [--table cmake/layers.txt] [--src src]

Prints one line per upward include (file:line: what) and exits 1 when there
is any, 0 when there is none.
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}


def read_table(path):
    """The layer of each folder and the allowed upward edges."""
    layers, allowed = {}, set()
    for number, raw in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] == "allow" and len(line) == 3:
            allowed.add((line[1], line[2]))
        elif len(line) == 2 and line[1].isdigit():
            layers[line[0]] = int(line[1])
        else:
            raise ValueError(f"{path}:{number}: neither a layer nor an allowance: {raw}")
    return layers, allowed


def upward_includes(src, layers, allowed):
    """The errors of the tree under src, one line each, in path order."""
    src = pathlib.Path(src)
    errors = []
    folders = sorted(p for p in src.iterdir() if p.is_dir())
    for folder in folders:
        name = folder.name
        if name not in layers:
            errors.append(f"{folder}: the folder has no layer in the table")
            continue
        for path in sorted(folder.rglob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            text = path.read_text(encoding="utf-8", errors="replace")
            for number, line in enumerate(text.splitlines(), 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = m.group(1)
                if target == name or target not in layers:
                    # Includes of outside libraries' folders (<QtCore/...>
                    # is angled; "gtest/..." is not ours) have no layer.
                    continue
                if layers[target] > layers[name] and (name, target) not in allowed:
                    errors.append(f"{path}:{number}: {name} (layer {layers[name]}) includes "
                                  f"{target} (layer {layers[target]}): {line.strip()}")
    return errors


def main(argv):
    here = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", default=here / "cmake" / "layers.txt")
    parser.add_argument("--src", default=here / "src")
    args = parser.parse_args(argv)
    layers, allowed = read_table(args.table)
    errors = upward_includes(args.src, layers, allowed)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} include(s) reach up a layer (table: {args.table})")
        return 1
    print("No include reaches up a layer")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
