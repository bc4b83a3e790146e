#!/usr/bin/env python3
"""Start-up of the program on a large message store, beside the engine's own
store-open benchmark and the headless test host on the same store.

    python3 bench/startup/startup_bench.py --kavimo K --prepare P --kvnode N
                                           [--engine-bench E] [--messages 100000] [--runs 3]

A user's XDG folders in a temporary folder get an identity and COUNT mail
messages in In (kavimo_prepare --fill). Then, in a network namespace of the
run's own (loopback only, so nothing is announced on a real network):

1. the program starts offscreen with its test driver, RUNS times; each run
   measures, from the launch, the time until the driver's "ready", the time
   until the main window is on screen showing In with all COUNT rows, and
   the time from a Down key pressed on the message list until the list's
   current row has moved (polled through the driver's "mainWindow"); then
   the resident memory (VmRSS, and the peak VmHWM) of the program;
2. kvnode opens the same store: the time until its "ready", the listing of
   In (it must hold COUNT messages) and its resident memory;
3. engine_bench's BM_OpenStore/100000 (the engine opening a store of 100,000
   messages in process), when its path is given.

Beside the program's runs, the same number of times: the plain read of the
store's envelopes (the folder listed and every envelope file opened, read
whole and closed, by this script, on as many threads as the program reads
the store with), the least work a start that lists every message must do. Prints each figure's least and median of the runs, with the ratio
of the medians.

Needs root for the namespace; exits 77 (skipped) otherwise.
"""

import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time

TIMEOUT = float(os.environ.get("KV_BENCH_TIMEOUT", "600"))


def memory(pid):
    """VmRSS and VmHWM of a process, in MiB."""
    out = {}
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            key, _, value = line.partition(":")
            if key in ("VmRSS", "VmHWM"):
                out[key] = int(value.split()[0]) / 1024.0
    return out


class Process:
    """A driven process (the program's test driver or kvnode): JSON lines out, commands in."""

    def __init__(self, args, env):
        self.events, self.stderr = [], []
        self.cond = threading.Condition()
        self.started = time.perf_counter()
        # "ip netns exec" replaces itself with the program: the pid is the program's.
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=env)
        threading.Thread(target=self._read, daemon=True).start()
        threading.Thread(target=self._read_err, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                e = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                e["_at"] = time.perf_counter()
                self.events.append(e)
                self.cond.notify_all()

    def _read_err(self):
        for line in self.proc.stderr:
            self.stderr.append(line.decode(errors="replace").rstrip())

    def wait_for(self, pred, what, start=0):
        end = time.perf_counter() + TIMEOUT
        with self.cond:
            while True:
                for e in self.events[start:]:
                    if pred(e):
                        return e
                if time.perf_counter() > end or self.proc.poll() is not None:
                    raise RuntimeError("no %s\n%s" % (what, "\n".join(self.stderr[-30:])))
                self.cond.wait(0.5)

    def command(self, cmd, **kw):
        kw["cmd"] = cmd
        with self.cond:
            start = len(self.events)
        self.proc.stdin.write((json.dumps(kw) + "\n").encode())
        self.proc.stdin.flush()
        e = self.wait_for(lambda e: e["event"] in (cmd, "error"), "answer to " + cmd, start)
        if e["event"] == "error":
            raise RuntimeError("%s: %s" % (cmd, e))
        return e

    def until(self, cmd, check, what):
        """Polls a query until check holds; the answer that held."""
        end = time.perf_counter() + TIMEOUT
        while True:
            answer = self.command(cmd)
            if check(answer):
                return answer
            if time.perf_counter() > end:
                raise RuntimeError("never %s: %s" % (what, answer))
            time.sleep(0.005)

    def quit(self):
        """Quits; a run that ends otherwise than with status 0 (a sanitizer's report) fails."""
        try:
            self.command("quit")
            rc = self.proc.wait(TIMEOUT)
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
        if rc != 0:
            raise RuntimeError("ended with status %d\n%s" % (rc, "\n".join(self.stderr[-40:])))


def program_run(ns, kavimo, env, count):
    p = Process(["ip", "netns", "exec", ns, kavimo, "--bind", "127.0.0.1", "--broadcast", "127.255.255.255"], env)
    try:
        ready = p.wait_for(lambda e: e["event"] == "ready", "ready")
        shown = p.until("mainWindow", lambda a: a["visible"] and a["folder"] == "In" and a["rows"] == count,
                        "In shown with %d rows" % count)
        t_in = shown["_at"] - p.started
        before = shown["current"]
        pressed = time.perf_counter()
        p.command("key", window="WindowMain", control="message_lb", key="Down")
        moved = p.until("mainWindow", lambda a: a["current"] != before, "the current row moved")
        mem = memory(p.proc.pid)
    except BaseException:
        p.proc.kill()
        p.proc.wait()
        raise
    p.quit()
    return {"ready": ready["_at"] - p.started, "in": t_in, "key": moved["_at"] - pressed,
            "from": before, "to": moved["current"], "rss": mem["VmRSS"], "hwm": mem["VmHWM"]}


def host_run(ns, kvnode, storage, count):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    p = Process(["ip", "netns", "exec", ns, kvnode, "--dir", storage, "--name", "Front Desk", "--port", "47311",
                 "--bind", "127.0.0.1", "--broadcast", "127.255.255.255", "--log-level", "1"], env)
    try:
        ready = p.wait_for(lambda e: e["event"] == "ready", "ready")
        listed = p.command("list", folder=1)
        n = len(listed.get("messages", listed.get("ids", [])))
        if n != count:
            raise RuntimeError("kvnode lists %d messages in In, not %d" % (n, count))
        mem = memory(p.proc.pid)
    except BaseException:
        p.proc.kill()
        p.proc.wait()
        raise
    p.quit()
    return {"ready": ready["_at"] - p.started, "rss": mem["VmRSS"], "hwm": mem["VmHWM"]}


def plain_read(folder, workers):
    """Lists the envelope folder and reads every file whole (open, read, close) on as many threads as the
    program reads its store with: the baseline."""
    started = time.perf_counter()
    with os.scandir(folder) as entries:
        paths = [entry.path for entry in entries]
    at = iter(range(len(paths)))
    lock = threading.Lock()

    def reader():
        while True:
            with lock:
                i = next(at, None)
            if i is None:
                return
            fd = os.open(paths[i], os.O_RDONLY)
            try:
                while os.read(fd, 65536):
                    pass
            finally:
                os.close(fd)

    threads = [threading.Thread(target=reader) for _ in range(workers)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return time.perf_counter() - started


def program_workers():
    """The program's readers of the store (fHashReadAhead::defaultWorkers): the cores less one, one to four."""
    return max(1, min(4, (os.cpu_count() or 1) - 1))


def least_median(values):
    v = sorted(values)
    mid = len(v) // 2
    return v[0], (v[mid] if len(v) % 2 else (v[mid - 1] + v[mid]) / 2)


def engine_open(engine_bench):
    out = subprocess.run([engine_bench, "--benchmark_filter=BM_OpenStore/100000$", "--benchmark_format=json"],
                         capture_output=True, text=True, check=True, timeout=TIMEOUT)
    runs = [b for b in json.loads(out.stdout)["benchmarks"] if b["name"].startswith("BM_OpenStore/100000")]
    return runs[0]["real_time"] / 1000.0 if runs[0]["time_unit"] == "ms" else runs[0]["real_time"]


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kavimo", required=True)
    ap.add_argument("--prepare", required=True)
    ap.add_argument("--kvnode", required=True)
    ap.add_argument("--engine-bench")
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--runs", type=int, default=3)
    a = ap.parse_args()
    if os.geteuid() != 0 or shutil.which("ip") is None:
        print("skipped: needs root and iproute2 for a network namespace")
        return 77

    root = tempfile.mkdtemp(prefix="kavimo-startup-")
    ns = "kvb%d" % os.getpid()
    subprocess.run(["ip", "netns", "add", ns], check=True, capture_output=True)
    try:
        subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        for d in ("data", "config", "run"):
            os.makedirs(os.path.join(root, d), mode=0o700)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_RUNTIME_DIR=os.path.join(root, "run"), HOME=root, QT_QPA_PLATFORM="offscreen",
                   KAVIMO_TEST_DRIVER="1")
        subprocess.run([a.prepare, env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"], "Front Desk"], check=True, env=env)
        started = time.perf_counter()
        subprocess.run([a.prepare, "--fill", env["XDG_DATA_HOME"], str(a.messages)], check=True, env=env)
        print("store: %d messages in In, written in %.1f s" % (a.messages, time.perf_counter() - started))

        print("%d cores, load average %s" % (os.cpu_count(), " ".join("%.2f" % x for x in os.getloadavg())))
        envelopes = os.path.join(env["XDG_DATA_HOME"], "Kavimo 5", "Data", "envelopes")
        runs, plain = [], []
        for _ in range(a.runs):
            runs.append(program_run(ns, a.kavimo, env, a.messages))
            plain.append(plain_read(envelopes, program_workers()))
        for i, r in enumerate(runs, 1):
            print("program run %d: ready %.2f s, In shown %.2f s, key answered %.0f ms (row %d -> %d), "
                  "RSS %.0f MiB (peak %.0f MiB)" % (i, r["ready"], r["in"], r["key"] * 1000, r["from"], r["to"],
                                                    r["rss"], r["hwm"]))
        shown, base = least_median([r["in"] for r in runs]), least_median(plain)
        print("In shown: %.2f / %.2f s; plain read of the envelopes on %d threads: %.2f / %.2f s (least / median); "
              "ratio of the medians %.2f" % (shown[0], shown[1], program_workers(), base[0], base[1], shown[1] / base[1]))
        print("load average now %s" % " ".join("%.2f" % x for x in os.getloadavg()))
        host = host_run(ns, a.kvnode, os.path.join(env["XDG_DATA_HOME"], "Kavimo 5"), a.messages)
        print("kvnode on the same store: ready %.2f s, RSS %.0f MiB (peak %.0f MiB)" %
              (host["ready"], host["rss"], host["hwm"]))
        if a.engine_bench:
            print("engine_bench BM_OpenStore/100000: %.2f s" % engine_open(a.engine_bench))
    finally:
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
