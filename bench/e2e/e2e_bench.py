#!/usr/bin/env python3
"""End-to-end figures of the messaging core: two kvnode processes on
127.0.0.2 and 127.0.0.3, each beside a raw TCP copy of the same bytes on
loopback made in the same run.

    python3 bench/e2e/e2e_bench.py [path/to/kvnode] [--small N] [--mb M]

1. N small messages (1,000 by default) from ann to bob: from the first send
   to the last "delivered" at ann; raw: N connections, one after another,
   each carrying as many bytes as one message takes on the wire and reading
   a 5-byte reply. At most 4 messages are under way at once (the receiver
   serves 5 connections from one address and resets further ones).
2. One M MB attachment (200 by default, incompressible) plain and
   enciphered: from the send to "delivered" (the sender writes the bundle
   first; that part is shown apart); raw: the bundle's bytes over one
   connection into a file. A third run sends the bundle uncompressed
   (the sender compresses whatever is not named like an archive).
"""

import os
import shutil
import socket
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import kvhost  # noqa: E402
from kvhost import Host  # noqa: E402

MB = 1024 * 1024
WINDOW = 4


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


def small_messages(tmp, count):
    port = kvhost.free_port()
    ann, bob = pair(os.path.join(tmp, "small"), port)
    text = "A short note to bob, about the size of a usual mail line or two."
    # At most WINDOW transfers at once: the receiver serves 5 connections
    # from one address, resets the others, and the sender takes a reset
    # connection for a user gone off line.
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


def main():
    args = sys.argv[1:]
    count, mb = 1000, 200
    if "--small" in args:
        count = int(args[args.index("--small") + 1])
    if "--mb" in args:
        mb = int(args[args.index("--mb") + 1])
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or not args[i - 1].startswith("--"))]
    kvhost.KVNODE = positional[0] if positional else os.environ.get("KVNODE", "build/bench/tests/e2e/kvnode")
    with tempfile.TemporaryDirectory(prefix="kv-bench-") as tmp:
        print("machine: %s, %d cores, %s" % (os.uname().machine, os.cpu_count(), cpu_model()))
        elapsed, raw = small_messages(tmp, count)
        print("%5d small messages        %8.2f s   raw TCP %7.2f s   ratio %6.1f   (%.0f messages/s)"
              % (count, elapsed, raw, elapsed / raw, count / elapsed))
        source = os.path.join(tmp, "big.bin")
        with open(source, "wb") as f:
            for _ in range(mb):
                f.write(os.urandom(MB))
        for label, phrase, extra in (("plain", None, ()), ("enciphered", "bench pass phrase", ()),
                                     ("uncompressed", None, ("--no-compression",))):
            elapsed, bundled, raw, size = attachment(tmp, source, phrase, extra)
            print("%4d MB attachment %-10s %8.2f s   raw TCP %7.2f s   ratio %6.1f   (%.0f MB/s end to end; bundle "
                  "%d bytes written in %.2f s; transfer alone %.2f s, ratio %.1f)"
                  % (mb, label, elapsed, raw, elapsed / raw, mb / elapsed, size, bundled, elapsed - bundled,
                     (elapsed - bundled) / raw))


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
