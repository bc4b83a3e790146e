#!/usr/bin/env python3
"""Every figure users wait on, in one run, each beside its baseline of the same run.

Runs the end-to-end transfers (small messages, a 200 MB attachment plain and
enciphered, a source tree beside gzip and pigz), mail through a relay beside
the same mail sent directly, the message list at 100,000 rows (a burst,
sorts, Find), the program's start-up on 100,000 messages, and the desk on
its own display (Select All, deleting, loop stalls, the first window and
quit beside iptux's). Each benchmark
prints its own runs as it goes; at the end one table gives every ratio
beside its goal, with the machine's core count and load.

    python3 bench/figures.py [build/bench] [--runs 3] [--only e2e,relay,tools,startup,desk]

The build tree must be a release build with -DKAVIMO_BENCH=ON -DKAVIMO_TESTS=ON
(see README.md, "Benchmarks"); the relay and start-up figures need root for
their network namespaces.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
TARGETS = ["kvnode", "kavimo", "kavimo_prepare", "engine_bench", "tools_bench"]

# (what, pattern, how the ratio is read, goal, whether lower is better)
NUMBER = r"([0-9.]+)"
FIGURES = [
    ("1,000 small messages / raw TCP, quiet",
     r"small messages, 0 busy cores: .*ratio " + NUMBER, 10.0, True),
    ("1,000 small messages / raw TCP, 4 busy cores",
     r"small messages, [1-9]\d* busy cores: .*ratio " + NUMBER, 10.0, True),
    ("200 MB plain / raw copy that syncs",
     r"MB random attachment, plain: .*ratio " + NUMBER, 1.3, True),
    ("200 MB enciphered / raw copy that syncs",
     r"MB random attachment, enciphered: .*ratio " + NUMBER, 1.5, True),
    ("source tree / pigz -6",
     r"ratio to pigz " + NUMBER, 1.5, True),
    ("gzip -6 / source tree (times faster)",
     r"gzip / Kavimo " + NUMBER, 4.0, False),
    ("relayed rate / direct rate (%)",
     r"relayed rate / direct rate: median " + NUMBER, 80.0, False),
    ("1,000 mails into In of 100,000 / into empty (% of rate)",
     r"the same as mails a second\s.*?\s" + NUMBER + "%", 90.0, False),
    ("sort by date / std::stable_sort",
     r"sort \d+ rows by date .*?\s" + NUMBER + r"\s*$", 3.0, True),
    ("sort by subject / std::stable_sort",
     r"sort \d+ rows by subject .*?\s" + NUMBER + r"\s*$", 3.0, True),
    ("sort by who / std::stable_sort",
     r"sort \d+ rows by who .*?\s" + NUMBER + r"\s*$", 3.0, True),
    ("sort by status / std::stable_sort",
     r"sort \d+ rows by status .*?\s" + NUMBER + r"\s*$", 3.0, True),
    ("Find, text only in the last message / plain read and search",
     r"find: only in the last message.*?\s" + NUMBER + r"\s*$", 1.5, True),
    ("Find, text in no message / plain read and search",
     r"find: in no message.*?\s" + NUMBER + r"\s*$", 1.5, True),
    ("start to In of 100,000 shown / plain read of the envelopes",
     r"In shown: .*ratio of the medians " + NUMBER, 2.0, True),
    ("delete 10,000 of 100,000 rows for good / plain unlink of the files",
     r"rows deleted for good, files gone: .*ratio of the medians " + NUMBER, 2.0, True),
    ("longest loop stall, sort by a heading at 100,000 (ms)",
     r"longest loop stall, sort by a heading: [0-9.]+ / " + NUMBER, 50.0, True),
    ("longest loop stall, Find at 100,000 (ms)",
     r"longest loop stall, Find of an absent text: [0-9.]+ / " + NUMBER, 50.0, True),
    ("first window on an empty store / iptux's first window",
     r"first window .*ratios of the medians " + NUMBER, 1.0, True),
]


def run(command, lines):
    print("$ " + " ".join(command), flush=True)
    with subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True) as p:
        for line in p.stdout:
            sys.stdout.write(line)
            sys.stdout.flush()
            lines.append(line.rstrip("\n"))
        return p.wait()


def built(build, name):
    """The path of an executable target in the build tree, wherever its folder put it."""
    for folder, _dirs, files in os.walk(build):
        if name in files and "CMakeFiles" not in folder:
            return os.path.join(folder, name)
    sys.exit("%s is not built in %s" % (name, build))


def load():
    return " ".join("%.1f" % x for x in os.getloadavg())


def disk_sync(folder, count=50):
    """The median time to make a small file and sync it and its folder, in ms.

    The small messages and the attachments wait on such syncs, which the raw
    exchanges they are measured against don't make; the disk's own time for
    them moves from one hour to the next on a shared machine."""
    import statistics
    import time
    times = []
    for i in range(count):
        path = os.path.join(folder, "sync-%d" % i)
        start = time.perf_counter()
        fd = os.open(path, os.O_CREAT | os.O_WRONLY | os.O_TRUNC, 0o600)
        os.write(fd, b"x" * 200)
        os.fdatasync(fd)
        os.close(fd)
        dirfd = os.open(folder, os.O_RDONLY)
        os.fsync(dirfd)
        os.close(dirfd)
        times.append(time.perf_counter() - start)
        os.unlink(path)
    return 1000 * statistics.median(times)


def main():
    args = sys.argv[1:]
    runs, only = "3", "e2e,relay,tools,startup,desk"
    if "--runs" in args:
        runs = args[args.index("--runs") + 1]
    if "--only" in args:
        only = args[args.index("--only") + 1]
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or not args[i - 1].startswith("--"))]
    build = positional[0] if positional else "build/bench"
    subprocess.run(["cmake", "--build", build, "--target"] + TARGETS, check=True)

    kvnode = built(build, "kvnode")
    # The benchmarks leave what they made in one folder, deleted after the
    # last (see kvhost.scratch), and the files others deleted before are
    # written out first: on ext4 without a journal a file made while its
    # inode table still holds inodes freed in the last minutes passes over
    # each of them, which would slow the stores of the benchmark after.
    scratch = tempfile.mkdtemp(prefix="kv-figures-")
    os.environ["KAVIMO_BENCH_SCRATCH"] = scratch
    try:
        return measure(build, kvnode, runs, only)
    finally:
        shutil.rmtree(scratch, ignore_errors=True)


def measure(build, kvnode, runs, only):
    os.sync()
    start = load()
    sync = disk_sync(os.environ["KAVIMO_BENCH_SCRATCH"])
    print("%d cores; load average at start %s; a small file made and synced with its folder in %.2f ms"
          % (os.cpu_count(), start, sync), flush=True)
    lines, failed = [], []
    if "e2e" in only and run([sys.executable, os.path.join(HERE, "e2e", "e2e_bench.py"), kvnode, "--runs", runs],
                             lines):
        failed.append("e2e")
    if "relay" in only and run([sys.executable, os.path.join(HERE, "relay", "relay_e2e_bench.py"), kvnode,
                                "--runs", runs], lines):
        failed.append("relay")
    if "tools" in only and run([built(build, "tools_bench"), "100000", runs], lines):
        failed.append("tools")
    if "startup" in only and run([sys.executable, os.path.join(HERE, "startup", "startup_bench.py"),
                                  "--kavimo", built(build, "kavimo"),
                                  "--prepare", built(build, "kavimo_prepare"),
                                  "--kvnode", kvnode, "--runs", runs], lines):
        failed.append("startup")
    if "desk" in only and run([sys.executable, os.path.join(HERE, "desk", "desk_bench.py"),
                               "--kavimo", built(build, "kavimo"),
                               "--prepare", built(build, "kavimo_prepare"), "--runs", runs], lines):
        failed.append("desk")

    print("\n%d cores; load average at start %s, at end %s; a small file synced in %.2f ms at the start, "
          "%.2f ms at the end; %s runs each, ratios of the medians"
          % (os.cpu_count(), start, load(), sync, disk_sync(os.environ["KAVIMO_BENCH_SCRATCH"]), runs))
    print("%-62s %8s %8s  %s" % ("figure", "ratio", "goal", "met"))
    for what, pattern, goal, lower in FIGURES:
        found = [m for m in (re.search(pattern, line) for line in lines) if m]
        if not found:
            continue
        value = float(found[-1].group(1))
        met = value <= goal if lower else value >= goal
        print("%-62s %8.2f %8s  %s" % (what, value, ("<= " if lower else ">= ") + "%g" % goal, "yes" if met else "no"))
    if failed:
        print("failed: " + ", ".join(failed))
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
