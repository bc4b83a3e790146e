"""Every place where the event loop calls the program's own code through a
signal goes through betaStuff::guarded, so that a failure there reaches the
exception reporter and never unwinds through the frames of Qt's Widgets, Gui
and Network libraries, which this Qt builds without exception tables (their
destructors would not run). What Qt Core alone delivers needs no guard of its
own: the application's notify guards it (betaStuff::deliverGuarded), and Qt
Core unwinds cleanly. That is a zero-delay QTimer::singleShot, a queued
connection or invokeMethod, and a signal of QTimer, QSocketNotifier or
QFileSystemWatcher. Connections from one Qt object to another (a slot of a Qt
class, such as &QObject::deleteLater) stay as they are. The platform layer sits
below the reporter: its timers, tasks and posted calls go through
platform::runFromLoop, and it is not scanned.

Usage: guarded_connections_test.py <src folder>"""

import os
import re
import sys

CORE_SIGNAL = re.compile(r"&(?:QTimer|QSocketNotifier|QFileSystemWatcher)::")
CALL = re.compile(r"(?<![\w:])(?:QObject::)?connect\(|QTimer::singleShot\(|QMetaObject::invokeMethod\(")
UNSCANNED = ("platform",)


def arguments(text, start):
    """The top-level arguments of the call whose '(' ends at start."""
    i, depth, cur, args = start, 1, start, []
    while depth:
        c = text[i]
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c in "\"'":
            i += 1
            while text[i] != c:
                i += 2 if text[i] == "\\" else 1
        elif text.startswith("//", i):
            i = text.index("\n", i)
        elif c == "," and depth == 1:
            args.append(text[cur:i].strip())
            cur = i + 1
        i += 1
    args.append(text[cur:i - 1].strip())
    return args


def callee(call, args):
    """The argument the loop will call, or None when there is none."""
    if call.endswith("connect("):
        slots = [a for a in args[2:] if not a.startswith("Qt::")]
        return slots[-1] if slots else None
    if call.startswith("QMetaObject"):
        return args[1] if len(args) > 1 and not args[1].startswith('"') else None
    return args[-1]


def delivered_by_core(call, args):
    """Whether only Qt Core's frames lie between notify and the callee."""
    if call.startswith("QTimer::singleShot"):
        return args[0] == "0"
    if call.startswith("QMetaObject"):
        return "Qt::QueuedConnection" in args
    if call.endswith("connect("):
        return "Qt::QueuedConnection" in args or (len(args) > 1 and bool(CORE_SIGNAL.match(args[1])))
    return False


def unguarded(text):
    """(offset, argument) for each call of our code that skips the guard."""
    for m in CALL.finditer(text):
        args = arguments(text, m.end())
        target = callee(m.group(0), args)
        if target is None or target.startswith("betaStuff::guarded("):
            continue
        if re.match(r"&Q[A-Z]\w*::", target):  # a Qt object's own slot
            continue
        if delivered_by_core(m.group(0), args):
            continue
        yield m.start(), target


def selfcheck():
    bad = [
        "connect(b, &QPushButton::clicked, this, [this] { go(); });",
        "connect(b, &QPushButton::clicked, this, &Window::go);",
        "QTimer::singleShot(10, this, [this] { go(); });",
        "QMetaObject::invokeMethod(this, [this] { go(); });",
        "connect(s, &QTcpSocket::readyRead, this, [this] { go(); });",
        "connect(b, &QPushButton::clicked, this, handler);",
    ]
    good = [
        'connect(b, &QPushButton::clicked, this, betaStuff::guarded("W.b", [this] { go(); }));',
        'connect(s, &QTcpSocket::disconnected, this, betaStuff::guarded("W.s", [this] { go(); }), Qt::QueuedConnection);',
        "connect(s, &QLocalSocket::disconnected, s, &QObject::deleteLater);",
        'QMetaObject::invokeMethod(this, "go", Qt::QueuedConnection);',
        "password_txt->disconnect(this);",
        'QTimer::singleShot(0, this, betaStuff::guarded("W.later", [this] { go(); }));',
        "QTimer::singleShot(0, this, [this] { go(); });",
        "QMetaObject::invokeMethod(this, [this] { go(); }, Qt::QueuedConnection);",
        "QObject::connect(s, &QTcpSocket::disconnected, this, [this] { go(); }, Qt::QueuedConnection);",
        "QObject::connect(t, &QTimer::timeout, [t] { go(); });",
        "connect(n, &QSocketNotifier::activated, this, [this] { go(); });",
    ]
    for snippet in bad:
        assert list(unguarded(snippet)), "not caught: " + snippet
    for snippet in good:
        assert not list(unguarded(snippet)), "caught wrongly: " + snippet


def main():
    selfcheck()
    src = sys.argv[1]
    faults = []
    for folder, dirs, files in os.walk(src):
        if os.path.relpath(folder, src).split(os.sep)[0] in UNSCANNED:
            continue
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            with open(path, encoding="utf-8") as f:
                text = f.read()
            for offset, target in unguarded(text):
                line = text.count("\n", 0, offset) + 1
                faults.append("%s:%d: %s" % (os.path.relpath(path, src), line, target.splitlines()[0]))
    for fault in faults:
        print(fault)
    if faults:
        print("%d connection(s) call our code without betaStuff::guarded" % len(faults))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
