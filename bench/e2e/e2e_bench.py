#!/usr/bin/env python3
"""End-to-end figures of the messaging core: two kvnode processes on
127.0.0.2 and 127.0.0.3, each figure beside a baseline made in the same run
on the same machine (loopback only).

    python3 bench/e2e/e2e_bench.py [path/to/kvnode] [--small N] [--mb M] [--runs R]
                                   [--only small,file,tree]

1. N small messages (1,000 by default) from ann to bob: from the first send
   to the last "delivered" at ann; raw: N connections, one after another,
   each carrying as many bytes as one message takes on the wire and reading
   a 5-byte reply. Sends are fed WINDOW at a time; the node itself holds its
   unanswered transfers to one address to the five the receiver admits.
2. One M MB attachment (200 by default) of random data, plain and
   enciphered: from the send to "delivered" (the sender writes the bundle
   first; that part is shown apart); raw: the same file over one
   connection into a file, synced (fdatasync) before the reply.
3. A tree of M MB of text and source files (headers and scripts of this
   machine, copied): from the send to "delivered", beside `gzip -6` and
   `pigz -6` of the same tree as one tar, timed in the same run, with the
   bytes each puts on the wire.

Small messages run quiet and again beside BUSY processes that each keep a
core busy (--busy 0 leaves that out).

Each is run R times (3 by default); the minimum and the median are printed
with the machine's core count and load.
"""

import os
import shutil
import socket
import statistics
import subprocess
import tarfile
import sys
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import kvhost  # noqa: E402
from kvhost import Host  # noqa: E402

MB = 1024 * 1024
WINDOW = 32


def raw_small(port, size, count):
    """count connections, each sending size bytes and reading a 5-byte reply."""
    payload = b"x" * size
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.3", port))
    srv.listen(16)

    def serve():
        for _ in range(count):
            c, _a = srv.accept()
            got = 0
            while got < size:
                got += len(c.recv(65536))
            c.sendall(b"+\r\n.\r\n"[:5])
            c.close()

    t = threading.Thread(target=serve)
    t.start()
    start = time.perf_counter()
    for _ in range(count):
        with socket.create_connection(("127.0.0.3", port)) as s:
            s.sendall(payload)
            got = b""
            while len(got) < 5:
                got += s.recv(16)
    elapsed = time.perf_counter() - start
    t.join()
    srv.close()
    return elapsed


def raw_file(port, path, target):
    """The file's bytes over one loopback connection into target."""
    srv = socket.socket()
    srv.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    srv.bind(("127.0.0.3", port))
    srv.listen(1)
    size = os.path.getsize(path)

    def serve():
        c, _a = srv.accept()
        buf = bytearray(256 * 1024)
        with open(target, "wb") as out:
            got = 0
            while got < size:
                n = c.recv_into(buf)
                if not n:
                    break
                out.write(memoryview(buf)[:n])
                got += n
            # Like the receiver, on the disk before the reply.
            out.flush()
            os.fdatasync(out.fileno())
        c.sendall(b"+\r\n.\r\n")
        c.close()

    t = threading.Thread(target=serve)
    t.start()
    start = time.perf_counter()
    with socket.create_connection(("127.0.0.3", port)) as s, open(path, "rb") as f:
        s.sendfile(f)
        s.recv(16)
    elapsed = time.perf_counter() - start
    t.join()
    srv.close()
    return elapsed


def pair(tmp, port, passphrase=None, extra=()):
    ann = Host("ann", os.path.join(tmp, "ann"), port, bind="127.0.0.2", passphrase=passphrase, log_level=3,
               extra=extra)
    bob = Host("bob", os.path.join(tmp, "bob"), port, bind="127.0.0.3", passphrase=passphrase, log_level=3)
    start = ann.mark()
    ann.command("ping", ip="127.0.0.3")
    ann.wait_status("bob", True, start=start)
    return ann, bob


def small_messages(tmp, count, run):
    port = kvhost.free_port()
    folder = os.path.join(tmp, "small-%s" % run)
    ann, bob = pair(folder, port)
    text = "A short note to bob, about the size of a usual mail line or two."
    # WINDOW sends at a time ahead of the deliveries; the node paces the
    # transfers themselves.
    i = ann.mark()
    start = time.perf_counter()
    sent = done = 0
    while done < count:
        while sent < count and sent - done < WINDOW:
            ann.send(["bob"], text)
            sent += 1
        e = ann.wait_for(lambda e: e["event"] == "messageChanged" and e["status"] == "11", timeout=120, start=i)
        with ann.cond:
            i = ann.events.index(e, i) + 1
        done += 1
    elapsed = time.perf_counter() - start
    ann.quit()
    bob.quit()
    # The folders stay until the benchmark ends: on a file system without a
    # journal, ext4 passes over the inodes freed in the last seconds (the
    # last five minutes while their table is not yet written out) whenever
    # it makes a file, so thousands of files deleted just before a run slow
    # the next run's stores (each message makes two files at each end).
    # One message on the wire: the leading pairs, the text and the keys the
    # messenger adds, about 330 bytes.
    raw = raw_small(kvhost.free_port(), 330, count)
    return elapsed, raw


def attachment(tmp, source, passphrase, extra=()):
    port = kvhost.free_port()
    ann, bob = pair(os.path.join(tmp, "att-%s" % bool(passphrase)), port, passphrase, extra)
    start_mark = ann.mark()
    start = time.perf_counter()
    id = ann.send(["bob"], "The big file", attachments=[source])
    bundled = time.perf_counter() - start
    ann.wait_delivered(id, timeout=1800, start=start_mark)
    elapsed = time.perf_counter() - start
    got = bob.wait_new(lambda e: e["id"] == id)
    bundle_size = os.path.getsize(got["bundle"])
    ann.quit()
    bob.quit()
    raw = raw_file(kvhost.free_port(), source, os.path.join(tmp, "raw-copy"))
    os.remove(os.path.join(tmp, "raw-copy"))
    shutil.rmtree(os.path.join(tmp, "att-%s" % bool(passphrase)), ignore_errors=True)
    return elapsed, bundled, raw, bundle_size


def source_tree(target, mb):
    """Copies text and source files of this machine (headers, Python and
    Perl modules) into target until mb MB; returns the bytes copied."""
    limit = mb * MB
    total = 0
    for root in ("/usr/include", "/usr/lib/python3", "/usr/share/perl"):
        for folder, dirs, files in os.walk(root):
            dirs.sort()
            for name in sorted(files):
                if not name.endswith((".h", ".hpp", ".hh", ".py", ".pm", ".pl", ".c", ".txt", ".def", ".inc")):
                    continue
                src = os.path.join(folder, name)
                if os.path.islink(src) or not os.path.isfile(src):
                    continue
                size = os.path.getsize(src)
                if total + size > limit:
                    continue
                dst = os.path.join(target, os.path.relpath(src, "/"))
                os.makedirs(os.path.dirname(dst), exist_ok=True)
                shutil.copyfile(src, dst)
                total += size
                if total >= limit - 4096:
                    return total
    return total


def timed(cmd, out):
    start = time.perf_counter()
    with open(out, "wb") as f:
        subprocess.run(cmd, stdout=f, check=True)
    return time.perf_counter() - start


def tree(tmp, source):
    port = kvhost.free_port()
    folder = os.path.join(tmp, "tree-run")
    ann, bob = pair(folder, port)
    start_mark = ann.mark()
    start = time.perf_counter()
    id = ann.send(["bob"], "The sources", attachments=[source])
    bundled = time.perf_counter() - start
    ann.wait_delivered(id, timeout=1800, start=start_mark)
    elapsed = time.perf_counter() - start
    got = bob.wait_new(lambda e: e["id"] == id)
    bundle_size = os.path.getsize(got["bundle"])
    ann.quit()
    bob.quit()
    shutil.rmtree(folder, ignore_errors=True)
    tar = os.path.join(tmp, "tree.tar")
    with tarfile.open(tar, "w") as t:
        t.add(source, arcname="tree")
    out = os.path.join(tmp, "tree.tar.gz")
    gz = timed(["gzip", "-6", "-c", tar], out)
    gz_size = os.path.getsize(out)
    pigz, pigz_size = float("nan"), 0
    if shutil.which("pigz"):
        pigz = timed(["pigz", "-6", "-c", tar], out)
        pigz_size = os.path.getsize(out)
    os.remove(tar)
    os.remove(out)
    return elapsed, bundled, gz, pigz, bundle_size, gz_size, pigz_size


def summary(values):
    return "min %7.2f  median %7.2f" % (min(values), statistics.median(values))


class Busy:
    """n processes that each keep a core busy while the block runs."""

    def __init__(self, n):
        self.n = n
        self.procs = []

    def __enter__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(self.n)]
        return self

    def __exit__(self, *exc):
        for p in self.procs:
            p.kill()
            p.wait()


def main():
    args = sys.argv[1:]
    count, mb, runs, only, busy = 1000, 200, 3, "small,file,tree", 4
    for flag in ("--small", "--mb", "--runs", "--only", "--busy"):
        if flag in args:
            value = args[args.index(flag) + 1]
            if flag == "--small":
                count = int(value)
            elif flag == "--mb":
                mb = int(value)
            elif flag == "--runs":
                runs = int(value)
            elif flag == "--busy":
                busy = int(value)
            else:
                only = value
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or not args[i - 1].startswith("--"))]
    kvhost.KVNODE = positional[0] if positional else os.environ.get("KVNODE", "build/bench/tests/e2e/kvnode")
    with kvhost.scratch("kv-bench-") as tmp:
        print("machine: %s, %d cores, %s; load average at start %.1f %.1f %.1f"
              % ((os.uname().machine, os.cpu_count(), cpu_model()) + os.getloadavg()), flush=True)
        if "small" in only:
            for load in ([0, busy] if busy else [0]):
                ours, raws = [], []
                with Busy(load):
                    for run in range(runs):
                        elapsed, raw = small_messages(tmp, count, "%d-%d" % (load, run))
                        ours.append(elapsed)
                        raws.append(raw)
                        print("  %5d small messages %8.2f s (%.0f/s)   raw TCP %6.2f s   (%d busy cores, load %.1f)"
                              % (count, elapsed, count / elapsed, raw, load, os.getloadavg()[0]), flush=True)
                print("%5d small messages, %d busy cores: Kavimo %s s (%.0f messages/s at the median); raw TCP %s s; "
                      "ratio %.1f" % (count, load, summary(ours), count / statistics.median(ours), summary(raws),
                                      statistics.median(ours) / statistics.median(raws)), flush=True)
                # The folders of every series stay until the benchmark ends
                # (see small_messages): deleted here, the quiet series' 24,000
                # files would slow the stores of the busy series after them.
        if "file" in only:
            source = os.path.join(tmp, "big.bin")
            with open(source, "wb") as f:
                for _ in range(mb):
                    f.write(os.urandom(MB))
            for label, phrase in (("plain", None), ("enciphered", "bench pass phrase")):
                ours, raws, bundles = [], [], []
                for _ in range(runs):
                    elapsed, bundled, raw, size = attachment(tmp, source, phrase)
                    ours.append(elapsed)
                    raws.append(raw)
                    bundles.append(bundled)
                    print("  %d MB random %-10s %7.2f s (bundle %d bytes in %.2f s)   raw TCP, synced %6.2f s"
                          % (mb, label, elapsed, size, bundled, raw), flush=True)
                print("%d MB random attachment, %s: Kavimo %s s (bundle written in %s s); raw TCP, synced %s s; "
                      "ratio %.2f" % (mb, label, summary(ours), summary(bundles), summary(raws),
                                      statistics.median(ours) / statistics.median(raws)), flush=True)
            os.remove(source)
        if "tree" in only:
            source = os.path.join(tmp, "sources")
            total = source_tree(source, mb)
            files = sum(len(f) for _d, _s, f in os.walk(source))
            ours, bundles, gzs, pigzs = [], [], [], []
            for _ in range(runs):
                elapsed, bundled, gz, pigz, size, gz_size, pigz_size = tree(tmp, source)
                ours.append(elapsed)
                bundles.append(bundled)
                gzs.append(gz)
                pigzs.append(pigz)
                print("  tree %7.2f s (bundle %d bytes in %.2f s)   gzip -6 %6.2f s (%d bytes)   "
                      "pigz -6 %6.2f s (%d bytes)" % (elapsed, size, bundled, gz, gz_size, pigz, pigz_size),
                      flush=True)
            print("tree of %d files, %d bytes: Kavimo %s s (bundle written in %s s, %d bytes); gzip -6 %s s (%d bytes); "
                  "pigz -6 %s s (%d bytes); ratio to pigz %.2f, gzip / Kavimo %.1f"
                  % (files, total, summary(ours), summary(bundles), size, summary(gzs), gz_size, summary(pigzs),
                     pigz_size, statistics.median(ours) / statistics.median(pigzs),
                     statistics.median(gzs) / statistics.median(ours)), flush=True)
        print("load average at end %.1f %.1f %.1f" % os.getloadavg())


def cpu_model():
    try:
        with open("/proc/cpuinfo") as f:
            for line in f:
                if line.startswith("model name"):
                    return line.split(":", 1)[1].strip()
    except OSError:
        pass
    return "unknown CPU"


if __name__ == "__main__":
    main()
