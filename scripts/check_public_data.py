#!/usr/bin/env python3
"""Refuses a class with public data members in the top folders of src/.

A class here is a class or struct (or union) that declares a member function
or derives from another: it keeps its state private and offers methods. A
plain record, with fields and at most its constructors, static makers and
operators, may keep its fields public, and so may a class defined inside a
function body, which nothing outside that function reaches. Static members,
type aliases, friends, enums and nested types are not data members.

The parser is a heuristic over the text of each .h and .cpp file of the
folders checked: comments, literals and preprocessor lines are blanked, the
braces nest namespaces, classes, enums and blocks, and each statement of a
class body is read in the access section it stands in.

The list of classes still waiting (--pending: one "<file under src> <class>"
a line, "#" comments) lets those through; one on the list that no longer has
public data (or is gone) is an error too, so that the list only shrinks.

    check_public_data.py [--src src] [--folders app,kavimo,mainwindow,engine,relay] [--pending FILE]

Prints one line per error (file:line: what) and exits 1 when there is any,
0 when there is none.
"""
import argparse
import pathlib
import re
import sys

SOURCE_SUFFIXES = {".h", ".cpp"}
DEFAULT_FOLDERS = "app,kavimo,mainwindow,engine,relay"

ACCESS = re.compile(r"\b(public|private|protected)\s*(?:slots\b|Q_SLOTS\b)?\s*:(?!:)|\b(signals|Q_SIGNALS)\s*:(?!:)")
QT_MACRO = re.compile(r"\bQ_[A-Z_]+\b(\s*\((?:[^()]|\([^()]*\))*\))?")
CLASS_HEAD = re.compile(
    r"^(?:template\s*<.*>\s*)?(?:typedef\s+)?(class|struct|union)\b\s*(?:\[\[.*?\]\]\s*)?(?:alignas\s*\(.*?\)\s*)?"
    r"((?:\w+\s*::\s*)*\w+)?\s*(?:final\b)?\s*(:(?!:).*)?$",
    re.S,
)
SKIPPED_STATEMENT = re.compile(r"^(?:using|typedef|friend|static_assert|template|enum|class|struct|union)\b")


def blank(text):
    """The text with comments, string and character literals and preprocessor
    lines blanked (newlines kept, so offsets keep their lines)."""
    out = []
    i, n = 0, len(text)
    at_line_start = True
    while i < n:
        c = text[i]
        if at_line_start and c == "#":
            # A preprocessor line, with its continuations.
            j = i
            while j < n:
                k = text.find("\n", j)
                if k < 0:
                    k = n
                if k > j and text[k - 1] == "\\":
                    j = k + 1
                    continue
                break
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        if c == "\n":
            at_line_start = True
            out.append(c)
            i += 1
            continue
        if not c.isspace():
            at_line_start = False
        if text.startswith("//", i):
            k = text.find("\n", i)
            k = n if k < 0 else k
            out.append(" " * (k - i))
            i = k
            continue
        if text.startswith("/*", i):
            k = text.find("*/", i + 2)
            k = n if k < 0 else k + 2
            out.append(re.sub(r"[^\n]", " ", text[i:k]))
            i = k
            continue
        m = re.match(r'R"([^()\\ ]{0,16})\(', text[i:i + 20]) if c == "R" and (i == 0 or not text[i - 1].isalnum()) else None
        if m:
            end = text.find(")" + m.group(1) + '"', i)
            k = n if end < 0 else end + len(m.group(1)) + 2
            out.append('""' + re.sub(r"[^\n]", " ", text[i + 2:k]))
            i = k
            continue
        if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum() and \
                re.match(r"[0-9a-fA-FxXbB]", text[i - 1]) and re.search(r"\d[\w']*$", text[:i]):
            # A digit separator (100'000).
            out.append(" ")
            i += 1
            continue
        if c in "\"'":
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(c + " " * (min(j, n) - i - 1) + (c if j < n else ""))
            i = j + 1
            continue
        out.append(c)
        i += 1
    return "".join(out)


def flatten_templates(text):
    """Angle brackets of template arguments emptied, so that their commas,
    parentheses and "=" don't read as the statement's own."""
    prev = None
    while prev != text:
        prev = text
        text = re.sub(r"<[^<>;{}]*>", "\x01", text)
    return text


def top_level(text, char):
    """The offset of char outside any parentheses or brackets; -1 if none."""
    depth = 0
    for i, c in enumerate(text):
        if c in "([":
            depth += 1
        elif c in ")]":
            depth -= 1
        elif c == char and depth == 0:
            return i
    return -1


def is_function(statement):
    """A member function's declaration or the start of its definition."""
    t = flatten_templates(statement)
    if re.search(r"\boperator\b", t):
        return True
    paren = t.find("(")
    if paren < 0:
        return False
    equals = top_level(t, "=")
    return equals < 0 or paren < equals


def is_method(statement, class_name):
    """A member function that makes a record a class: neither a constructor,
    a static function nor an operator, which a plain record may have."""
    t = flatten_templates(statement)
    name = re.escape(class_name.split("::")[-1])
    if re.match(r"^(?:(?:explicit|constexpr|inline)\s+)*" + name + r"\s*\(", t):
        return False
    if re.search(r"\boperator\b", t):
        return False
    paren = t.find("(")
    return not re.search(r"\bstatic\b", t[:paren])


class Record:
    def __init__(self, kind, name, line, has_base, local):
        self.kind, self.name, self.line = kind, name, line
        self.has_base, self.local = has_base, local
        self.access = "private" if kind == "class" else "public"
        self.functions = False
        self.public_data = []  # (line, declaration)

    def is_class(self):
        return self.functions or self.has_base


class Scope:
    def __init__(self, kind, record=None):
        self.kind = kind  # namespace, class, enum, block, init
        self.record = record


def parse(text):
    """The classes and structs of a source text, each as a Record."""
    text = blank(text)
    records = []
    stack = [Scope("namespace")]
    buf, buf_start = [], 0
    line_at = [0]
    for i, c in enumerate(text):
        if c == "\n":
            line_at.append(i + 1)

    def line_of(offset):
        lo, hi = 0, len(line_at) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if line_at[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        return lo + 1

    def statement():
        """The buffered text as one statement, its access sections applied."""
        s = "".join(buf)
        top = stack[-1]
        offset = buf_start
        if top.kind == "class":
            pos = 0
            for m in ACCESS.finditer(s):
                top.record.access = m.group(1) or "public"
                pos = m.end()
            offset += pos
            s = s[pos:]
        stripped = s.lstrip()
        offset += len(s) - len(stripped)
        stripped = QT_MACRO.sub(lambda m: " " * len(m.group(0)), stripped)
        lead = len(stripped) - len(stripped.lstrip())
        return stripped.strip(), offset + lead

    def in_block():
        return any(s.kind in ("block", "init") for s in stack)

    for m in re.finditer(r"[{};]|[^{};]+", text):
        t = m.group(0)
        top = stack[-1]
        if top.kind in ("block", "enum", "init"):
            # Inside a function body, an enum or a member's initializer
            # only the nesting counts; a statement that had an initializer
            # goes on after it.
            if t == "{":
                stack.append(Scope("init" if top.kind == "init" else "block"))
            elif t == "}":
                stack.pop()
                if top.kind != "init":
                    buf = []
            continue
        if t not in "{};":
            if not buf:
                buf_start = m.start()
            buf.append(t)
            continue
        if t == "{":
            head, offset = statement()
            flat = flatten_templates(head)
            cm = CLASS_HEAD.match(flat) if not re.search(r"\benum\b", flat) else None
            if re.search(r"\benum\b", flat):
                stack.append(Scope("enum"))
                buf = []
            elif cm:
                name = (cm.group(2) or "<anonymous>").replace(" ", "")
                outer = [s.record.name for s in stack if s.kind == "class"]
                record = Record(cm.group(1), "::".join(outer + [name]), line_of(offset), bool(cm.group(3)),
                                in_block())
                records.append(record)
                stack.append(Scope("class", record))
                buf = []
            elif re.match(r"^(?:inline\s+)?namespace\b|^extern\s*\"", flat):
                stack.append(Scope("namespace"))
                buf = []
            elif top.kind == "class" and head and (head.count("(") > head.count(")") or (
                    not head.startswith(",") and not is_function(head))):
                # A member's brace initializer, or a default argument's: the
                # statement goes on after it.
                stack.append(Scope("init"))
            else:
                if top.kind == "class" and head and is_method(head, top.record.name):
                    top.record.functions = True
                stack.append(Scope("block"))
                buf = []
        elif t == "}":
            statement()
            buf = []
            if len(stack) > 1:
                stack.pop()
        else:  # ;
            s, offset = statement()
            buf = []
            if top.kind != "class" or not s:
                continue
            record = top.record
            if SKIPPED_STATEMENT.match(s):
                if s.startswith("template") and is_function(s) and is_method(s, record.name):
                    record.functions = True
                continue
            if is_function(s):
                record.functions = record.functions or is_method(s, record.name)
                continue
            if re.search(r"\bstatic\b", flatten_templates(s).split("=")[0]):
                continue
            if record.access == "public":
                record.public_data.append((line_of(offset), " ".join(s.split())))
    return records


def check(src, folders, pending_path):
    src = pathlib.Path(src)
    errors = []
    pending = {}
    if pending_path:
        for number, raw in enumerate(pathlib.Path(pending_path).read_text().splitlines(), 1):
            words = raw.split("#", 1)[0].split()
            if not words:
                continue
            if len(words) != 2:
                errors.append(f"{pending_path}:{number}: not a file and a class: {raw}")
                continue
            pending[(words[0], words[1])] = number
    waiting_seen = set()
    for folder in folders:
        for path in sorted((src / folder).glob("*")):
            if path.suffix not in SOURCE_SUFFIXES or not path.is_file():
                continue
            rel = path.relative_to(src).as_posix()
            for record in parse(path.read_text(errors="replace")):
                if record.local or not record.is_class() or not record.public_data:
                    continue
                key = (rel, record.name)
                if key in pending:
                    waiting_seen.add(key)
                    continue
                for line, declaration in record.public_data:
                    errors.append(f"{rel}:{line}: {record.kind} {record.name} has the public data member "
                                  f"\"{declaration}\"; keep it private behind methods")
    for key, number in sorted(pending.items(), key=lambda kv: kv[1]):
        if key not in waiting_seen:
            errors.append(f"{pending_path}:{number}: {key[1]} in {key[0]} has no public data member now: "
                          f"take it off the list")
    return errors


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n")[0])
    parser.add_argument("--src", default="src")
    parser.add_argument("--folders", default=DEFAULT_FOLDERS)
    parser.add_argument("--pending")
    args = parser.parse_args()
    errors = check(args.src, [f for f in args.folders.split(",") if f], args.pending)
    for e in errors:
        print(e)
    return 1 if errors else 0


if __name__ == "__main__":
    sys.exit(main())
