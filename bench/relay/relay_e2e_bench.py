#!/usr/bin/env python3
"""Small mails through a relay server beside the same mails sent directly,
both in one run on this machine, between network namespaces of its own
(root; the segments of tests/e2e/relay_e2e_test.py: bridges in namespaces,
no machine forwards packets).

    python3 bench/relay/relay_e2e_bench.py [path/to/kvnode] [--mails N] [--runs R]

Relayed: ann (segment 1) knows bob (segment 2) only through the server S
(started with --server, on both segments); every mail goes ann -> S -> bob.
Direct: ann and bob share a segment and know each other. Both time N
mails (1,000 by default) from ann's first send until bob has filed the
last one; ann feeds WINDOW sends ahead of bob's filings. Each is run R times
(3 by default), alternating; the minimum and median are printed with the
machine's cores and load, and the relayed rate as a share of the direct one.
"""

import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))
import kvhost  # noqa: E402
from kvhost import Host  # noqa: E402
from relay_e2e_test import Segments  # noqa: E402

WINDOW = 32
TEXT = "A short note to bob, about the size of a usual mail line or two."


def meet(a, a_ip, b, b_ip):
    for x, y, ip in ((a, b, b_ip), (b, a, a_ip)):
        x.command("ping", ip=ip)
        x.wait_status(y.name, True)


def burst(ann, bob, count):
    """Seconds from the first send to bob's filing of the count-th mail."""
    seen = bob.mark()
    start = time.perf_counter()
    sent = filed = 0
    while filed < count:
        while sent < count and sent - filed < WINDOW:
            ann.send(["bob"], TEXT)
            sent += 1
        e = bob.wait_new(timeout=120, start=seen)
        with bob.cond:
            seen = bob.events.index(e, seen) + 1
        filed += 1
    return time.perf_counter() - start


def run_once(tmp, count, relayed, run):
    folder = os.path.join(tmp, "%s-%d" % ("relay" if relayed else "direct", run))
    port = kvhost.free_port()
    net = Segments()
    addr = Segments.address
    hosts = []

    def start(name, ns, extra=()):
        h = Host(name, os.path.join(folder, name), port, netns=ns, log_level=3, extra=list(extra))
        hosts.append(h)
        return h

    try:
        if relayed:
            ann = start("ann", net.machine("A", (1, 2)))
            s = start("S", net.machine("S", (1, 1), (2, 1)), ["--server"])
            bob = start("bob", net.machine("B", (2, 2)))
            meet(ann, addr(1, 2), s, addr(1, 1))
            meet(s, addr(2, 1), bob, addr(2, 2))
            ann.command("learn", name="bob", flags="", server="S")
        else:
            ann = start("ann", net.machine("A", (1, 2)))
            bob = start("bob", net.machine("B", (1, 3)))
            meet(ann, addr(1, 2), bob, addr(1, 3))
        return burst(ann, bob, count)
    finally:
        for h in hosts:
            h.quit()
        net.close()


def summary(values):
    return "min %6.2f s  median %6.2f s" % (min(values), statistics.median(values))


def main():
    args = sys.argv[1:]
    count, runs = 1000, 3
    if "--mails" in args:
        count = int(args[args.index("--mails") + 1])
    if "--runs" in args:
        runs = int(args[args.index("--runs") + 1])
    positional = [a for i, a in enumerate(args) if not a.startswith("--") and (i == 0 or not args[i - 1].startswith("--"))]
    kvhost.KVNODE = positional[0] if positional else os.environ.get("KVNODE", "build/bench/tests/e2e/kvnode")
    print("%d cores; load average at start %.1f %.1f %.1f" % ((os.cpu_count(),) + os.getloadavg()), flush=True)
    direct, relay = [], []
    with kvhost.scratch("kv-relay-bench-") as tmp:
        for run in range(runs):
            d = run_once(tmp, count, False, run)
            r = run_once(tmp, count, True, run)
            direct.append(d)
            relay.append(r)
            print("  run %d: direct %6.2f s (%4.0f/s)   relayed %6.2f s (%4.0f/s)"
                  % (run + 1, d, count / d, r, count / r), flush=True)
    print("%d mails direct:  %s (%.0f mails/s at the median)" % (count, summary(direct), count / statistics.median(direct)))
    print("%d mails relayed: %s (%.0f mails/s at the median)" % (count, summary(relay), count / statistics.median(relay)))
    print("relayed rate / direct rate: median %.0f %%, best runs %.0f %%"
          % (100 * statistics.median(direct) / statistics.median(relay), 100 * min(direct) / min(relay)))
    print("load average at end %.1f %.1f %.1f" % os.getloadavg())


if __name__ == "__main__":
    main()
