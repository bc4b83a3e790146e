#!/usr/bin/env python3
"""Refuses an include that the "may use" table doesn't give.

Every folder of the source tree (src/<folder>/, its subfolders included) has a
row in the table (cmake/layers.txt) naming the folders it may use; it may also
use what those may use, and so on down. A file may include its own folder and
the folders its row reaches; any other include of a folder of the tree is an
error, unless the table allows that one edge by name ("allow <folder>
<folder>"). A folder without a row is an error too, so that a new folder gets
its place; so is a table that runs in a circle.

With --doc, the table printed in that page (a Markdown table whose first
column is the folder and whose last names, in backticks, the folders of its
row) must say what the table says, row for row, and name each allowed edge
as "`folder` uses `folder`".

    check_layers.py [--table cmake/layers.txt] [--src src] [--doc docs/ARCHITECTURE.md]

Prints one line per error (file:line: what) and exits 1 when there is any,
0 when there is none.
"""
import argparse
import pathlib
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*"([A-Za-z0-9_]+)/')
SOURCE_SUFFIXES = {".h", ".hpp", ".cpp", ".cc"}
NAME = re.compile(r"^[a-z0-9]+$")


class TableError(ValueError):
    pass


def read_table(path):
    """Each folder's row (the folders it names, in order) and the allowed edges."""
    rows, allowed = {}, set()
    for number, raw in enumerate(pathlib.Path(path).read_text().splitlines(), 1):
        line = raw.split("#", 1)[0].split()
        if not line:
            continue
        if line[0] == "allow" and len(line) == 3 and all(NAME.match(w) for w in line[1:]):
            allowed.add((line[1], line[2]))
        elif len(line) >= 2 and all(NAME.match(w) or w == "-" for w in line) and NAME.match(line[0]):
            if line[0] in rows:
                raise TableError(f"{path}:{number}: two rows of {line[0]}")
            rows[line[0]] = [w for w in line[1:] if w != "-"]
        else:
            raise TableError(f"{path}:{number}: neither a row nor an allowance: {raw}")
    for folder, uses in rows.items():
        for used in uses:
            if used not in rows:
                raise TableError(f"{path}: {folder} may use {used}, which has no row")
    return rows, allowed


def reach(rows, path="the table"):
    """What each folder may use: its row, and what those may use, and so on down."""
    result = {}
    for folder in rows:
        seen, todo = [], list(rows[folder])
        while todo:
            nxt = todo.pop(0)
            if nxt not in seen:
                seen.append(nxt)
                todo.extend(rows[nxt])
        if folder in seen:
            raise TableError(f"{path}: the table runs in a circle through {folder}")
        result[folder] = set(seen)
    return result


def forbidden_includes(src, rows, allowed, reaches):
    """The errors of the tree under src, one line each, in path order."""
    src = pathlib.Path(src)
    errors = []
    folders = sorted(p for p in src.iterdir() if p.is_dir())
    for folder in folders:
        name = folder.name
        if name not in rows:
            errors.append(f"{folder}: the folder has no row in the table")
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
                if target == name or target not in rows:
                    # Includes of outside libraries' folders (<QtCore/...>
                    # is angled; "gtest/..." is not ours) have no row.
                    continue
                if target not in reaches[name] and (name, target) not in allowed:
                    errors.append(f"{path}:{number}: {name} includes {target}, which its row doesn't "
                                  f"let it use: {line.strip()}")
    return errors


def doc_errors(doc, rows, allowed):
    """Where the page's printed table says other than the table."""
    printed = {}
    for line in pathlib.Path(doc).read_text().splitlines():
        cells = [c.strip() for c in line.strip().strip("|").split("|")] if line.lstrip().startswith("|") else []
        if len(cells) < 2:
            continue
        m = re.fullmatch(r"`([a-z0-9]+)`", cells[0])
        if m and m.group(1) in rows:
            printed[m.group(1)] = re.findall(r"`([a-z0-9]+)`", cells[-1])
    errors = []
    for folder, uses in rows.items():
        if folder not in printed:
            errors.append(f"{doc}: no row of {folder}")
        elif sorted(printed[folder]) != sorted(uses):
            errors.append(f"{doc}: {folder} may use {', '.join(printed[folder]) or 'nothing'} there, "
                          f"{', '.join(uses) or 'nothing'} in the table")
    text = pathlib.Path(doc).read_text()
    for a, b in sorted(allowed):
        if f"`{a}` uses `{b}`" not in text:
            errors.append(f"{doc}: the allowed edge {a} -> {b} isn't named (`{a}` uses `{b}`)")
    return errors


def main(argv):
    here = pathlib.Path(__file__).resolve().parent.parent
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--table", default=here / "cmake" / "layers.txt")
    parser.add_argument("--src", default=here / "src")
    parser.add_argument("--doc")
    args = parser.parse_args(argv)
    try:
        rows, allowed = read_table(args.table)
        reaches = reach(rows, args.table)
    except TableError as e:
        print(e)
        return 1
    errors = forbidden_includes(args.src, rows, allowed, reaches)
    if args.doc:
        errors += doc_errors(args.doc, rows, allowed)
    for e in errors:
        print(e)
    if errors:
        print(f"{len(errors)} error(s) against the table {args.table}")
        return 1
    print("Every include is in the table")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
