#!/usr/bin/env python3
"""Where a user waits at the desk, on the built program on its own display
(Xvfb and openbox), with real X input, each figure beside its baseline of
the same run.

    python3 bench/desk/desk_bench.py --kavimo K --prepare P [--messages 100000]
                                     [--delete 10000] [--runs 3] [--iptux /usr/bin/iptux]

1. On an empty store: the time from the launch until the program's first
   window is on screen (mapped, as xdotool sees it), and the time from the
   File menu's Quit until the process has ended; beside iptux's first window
   on the same display (its own empty home, in the same network namespace),
   when iptux is installed.
2. On a store of MESSAGES messages in In (kavimo_prepare --fill, copied afresh
   for each run):
   - Select All from the Edit menu (opened with its key, the entry chosen
     with its letter) and with Ctrl+A: the time until every row is selected,
     beside the view's own QTableView::selectAll on the same view;
   - a click on a column heading (a sort of every row) and a Find of a text no
     message holds (until it has passed through the other folders and is back
     in In): the longest the loop kept a 2 ms timer waiting, once the
     start-up's timed work (the first network scan, the known users' save)
     has passed;
   - DELETE rows selected and the Delete key (to the Trash), then the next
     DELETE rows of In selected and deleted for good (Alt+Delete, the
     question answered with Return): the time until the rows are gone and
     the files with them, and the longest stall meanwhile; beside a plain
     program (this script) unlinking as many message and envelope files of
     a copy of the same store, one after the other. Both start on a quiet
     disk: the program idle (the move's syncs done) and the file systems
     synced. The program's CPU time during the deletion (all threads, and
     its loop) and the time its loop waited for a CPU (the machine's load)
     are printed beside.
Prints each figure's least and median of the runs, the machine's cores and
load, and the ratios of the medians; at the end one Markdown table of every
figure beside its baseline and the figure measured before (BEFORE). Needs root for the network namespace;
exits 77 (skipped) otherwise.
"""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile
import time
import functools

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "startup"))
import startup_bench  # noqa: E402

print = functools.partial(print, flush=True)
TIMEOUT = float(os.environ.get("KV_BENCH_TIMEOUT", "600"))
SCREEN = (1600, 1000)
# Seconds after the launch by which the start-up's timed work has run.
STARTUP_WORK = 3.5


class Display:
    """Xvfb with openbox."""

    def __init__(self):
        self.procs = []
        read_fd, write_fd = os.pipe()
        self.procs.append(subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0",
                                            "%dx%dx24" % SCREEN, "-nolisten", "tcp", "-noreset"],
                                           pass_fds=(write_fd,), stderr=subprocess.DEVNULL))
        os.close(write_fd)
        with os.fdopen(read_fd, "rb") as f:
            number = f.readline().strip()
        if not number:
            raise RuntimeError("Xvfb gave no display")
        self.env = dict(os.environ, DISPLAY=":" + number.decode())
        self.env.pop("QT_QPA_PLATFORM", None)
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env, stdout=subprocess.DEVNULL,
                                           stderr=subprocess.DEVNULL))
        end = time.perf_counter() + 30
        while "_NET_SUPPORTING_WM_CHECK(WINDOW)" not in self.run("xprop", "-root"):
            if time.perf_counter() > end:
                raise RuntimeError("no window manager")
            time.sleep(0.05)

    def run(self, *args):
        r = subprocess.run(list(args), capture_output=True, text=True, env=self.env, timeout=30)
        return r.stdout if r.returncode == 0 else ""

    def xdotool(self, *args):
        subprocess.run(["xdotool"] + [str(a) for a in args], check=True, capture_output=True, env=self.env,
                       timeout=30)

    def mapped_window(self, pid):
        """A window of the process that is mapped (viewable), or None."""
        out = self.run("xdotool", "search", "--onlyvisible", "--pid", str(pid))
        return out.split()[0] if out.split() else None

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()


class Program(startup_bench.Process):
    """The program with its test driver (JSON lines out, commands in), driven
    as the start-up figure drives it, with the desk's own steps."""

    def until(self, cmd, check, what, pause=0.005, **kw):
        end = time.perf_counter() + TIMEOUT
        while True:
            answer = self.command(cmd, **kw)
            if check(answer):
                return answer
            if time.perf_counter() > end:
                raise RuntimeError("never %s: %s" % (what, answer))
            time.sleep(pause)

    def kill(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def least_median(values):
    v = sorted(values)
    mid = len(v) // 2
    return v[0], (v[mid] if len(v) % 2 else (v[mid - 1] + v[mid]) / 2)


def cpu_seconds(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def loop_cpu_seconds(pid):
    """The CPU time of the program's main thread (its event loop)."""
    with open("/proc/%d/task/%d/stat" % (pid, pid)) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def loop_run_delay(pid):
    """Seconds the program's main thread has waited, runnable, for a CPU."""
    with open("/proc/%d/task/%d/schedstat" % (pid, pid)) as f:
        return int(f.read().split()[1]) / 1e9


def until_idle(pid, quiet=0.3, timeout=120):
    """Waits until the process has used almost no CPU for `quiet` seconds."""
    end = time.perf_counter() + timeout
    last = cpu_seconds(pid)
    while time.perf_counter() < end:
        time.sleep(quiet)
        now = cpu_seconds(pid)
        if now - last < quiet * 0.05:
            return
        last = now
    raise RuntimeError("the program never went idle")


def settle(pid=None):
    """Waits until the disk has taken what was written before: the program
    idle (its syncs done) and the file systems synced."""
    if pid is not None:
        until_idle(pid, 0.2)
    os.sync()
    time.sleep(0.2)


def trace(how, pid, run, what="delete"):
    """perf or strace attached to the program while it deletes (--trace-delete, --trace-trash)."""
    if not how:
        return None
    out = "/tmp/desk-%s-%s-%d" % (what, how, run + 1)
    if how == "perf":
        cmd = ["perf", "record", "-g", "-F", "999", "-o", out + ".data", "-p", str(pid)]
    elif how == "strace":
        cmd = ["strace", "-c", "-f", "-w", "-o", out + ".txt", "-p", str(pid)]
    elif how == "strace-loop":  # the loop's thread only
        cmd = ["strace", "-c", "-w", "-o", out + ".txt", "-p", str(pid)]
    else:  # every call of the file system, with its paths
        cmd = ["strace", "-f", "-y", "-tt", "-e", "trace=%file,%desc,fdatasync,syncfs", "-o", out + ".txt",
               "-p", str(pid)]
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    return proc


def untrace(proc):
    if proc:
        proc.send_signal(2)
        proc.wait(60)


def launch(ns, kavimo, env):
    return Program(["ip", "netns", "exec", ns, kavimo, "--bind", "127.0.0.1", "--broadcast", "127.255.255.255"],
                   env)


def first_window_and_quit(display, ns, kavimo, env):
    p = launch(ns, kavimo, env)
    try:
        end = time.perf_counter() + TIMEOUT
        while display.mapped_window(p.proc.pid) is None:
            if time.perf_counter() > end or p.proc.poll() is not None:
                raise RuntimeError("no window\n" + "\n".join(p.stderr[-30:]))
            time.sleep(0.002)
        shown = time.perf_counter() - p.started
        p.wait_for(lambda e: e["event"] == "ready", "ready")
        p.until("mainWindow", lambda a: a["visible"], "the main window")
        until_idle(p.proc.pid)
        asked = time.perf_counter()
        p.command("quit")  # the File menu's Quit without the question of the quit options
        rc = p.proc.wait(TIMEOUT)
        quit_time = time.perf_counter() - asked
    finally:
        p.kill()
    if rc != 0:
        raise RuntimeError("ended with status %d\n%s" % (rc, "\n".join(p.stderr[-40:])))
    return shown, quit_time


def iptux_first_window(display, ns, iptux, home):
    """iptux in the program's own network namespace: it announces itself by broadcast, which must never reach
    a real interface, and it starts the same way (`ip netns exec`) as the program it is measured beside."""
    env = dict(display.env, HOME=home, XDG_CONFIG_HOME=os.path.join(home, ".config"),
               XDG_DATA_HOME=os.path.join(home, ".local", "share"))
    started = time.perf_counter()
    proc = subprocess.Popen(["ip", "netns", "exec", ns, iptux], env=env, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    try:
        end = time.perf_counter() + TIMEOUT
        while display.mapped_window(proc.pid) is None:
            if time.perf_counter() > end or proc.poll() is not None:
                raise RuntimeError("iptux showed no window")
            time.sleep(0.002)
        return time.perf_counter() - started
    finally:
        proc.terminate()
        try:
            proc.wait(10)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()


def files_in(folder):
    with os.scandir(folder) as entries:
        return sum(1 for e in entries if not e.name.startswith("."))


def select_all_run(display, p, count, say=lambda text: None):
    """Select All by the Edit menu, by Ctrl+A, and by the view's own selectAll: seconds until every row is."""
    where = p.command("where", window="WindowMain", control="message_lb")
    times = {}
    for way in ("menu", "keys", "view"):
        say("Select All by " + way)
        p.command("selectRows", window="WindowMain", control="message_lb", first=0, count=1)
        p.until("mainWindow", lambda a: a["selected"] == 1, "one row selected")
        display.xdotool("mousemove", "--sync", where["x"] + 40, where["y"] + 30)
        until_idle(p.proc.pid, 0.1)
        started = time.perf_counter()
        if way == "menu":
            # The Edit menu's title on the bar, then its Select All entry.
            bar = p.command("where", window="WindowMain", control="menubar")
            edit = p.command("where", window="WindowMain", control="menubar", entry="Edit")
            display.xdotool("mousemove", "--sync", edit["x"] + edit["width"] // 2, edit["y"] + edit["height"] // 2)
            display.xdotool("click", 1)
            entry = p.until("where", lambda e: e.get("visible"), "the Edit menu open", window="WindowMain",
                            control="menubar", entry="Edit", item="Select All")
            display.xdotool("mousemove", "--sync", entry["x"] + entry["width"] // 2,
                            entry["y"] + entry["height"] // 2)
            started = time.perf_counter()
            display.xdotool("click", 1)
            del bar
        elif way == "keys":
            display.xdotool("key", "ctrl+a")
        else:
            p.command("selectRows", window="WindowMain", control="message_lb", view=True)
        got = p.until("mainWindow", lambda a: a["selected"] == count, "every row selected (%s)" % way, pause=0.002)
        times[way] = got["_at"] - started
    return times


# The figures of the measurement before this build's (28 Dec 2026, 11:10, release
# build, 15 cores, load 4 to 1, all in one run): least / median.
BEFORE = {
    "select menu": "0.105 / 0.105 s (the view's own 0.017 / 0.024 s)",
    "select keys": "0.031 / 0.032 s",
    "sort stall": "16.4 / 21.5 ms",
    "find stall": "24.1 / 31.0 ms",
    "trash": "1.06 / 1.58 s",
    "trash stall": "28.2 / 34.5 ms",
    "delete": "0.344 / 0.402 s (plain unlink 0.213 / 0.261 s, 1.54)",
    "delete stall": "27.7 / 28.4 ms",
    "first window": "0.093 / 0.107 s (iptux 0.105 / 0.149 s, 0.72)",
    "quit": "0.036 / 0.036 s",
}


def table(results, a):
    """Every figure of the run in one Markdown table, beside its baseline of
    the same run and the figure measured before."""
    def fmt(key):
        lo, mid = least_median(results[key])
        if key == "delete cpu" and "delete loop cpu" in results:
            llo, lmid = least_median(results["delete loop cpu"])
            text = "%.2f / %.2f s; the loop %.2f / %.2f s" % (lo, mid, llo, lmid)
            if "delete loop waiting for a cpu" in results:
                wlo, wmid = least_median(results["delete loop waiting for a cpu"])
                text += ", and the loop waiting for a CPU %.2f / %.2f s" % (wlo, wmid)
            return text
        if key.endswith("stall"):
            return "%.1f / %.1f ms" % (lo, mid)
        return "%.3f / %.3f s" % (lo, mid)

    rows = [
        ("Select All, Edit menu by the mouse, %d rows" % a.messages, "select menu", "select view",
         "the view's own selectAll", None),
        ("Select All, Ctrl+A, %d rows" % a.messages, "select keys", "select view", "the view's own selectAll", None),
        ("longest loop stall, sort by a heading", "sort stall", None, None, ("<", 50)),
        ("longest loop stall, Find of an absent text", "find stall", None, None, ("<", 50)),
        ("%d of %d rows to the Trash (Delete key)" % (a.delete, a.messages), "trash", None, None, None),
        ("longest loop stall meanwhile", "trash stall", None, None, None),
        ("%d of %d rows deleted for good, files gone" % (a.delete, a.messages - a.delete), "delete", "plain delete",
         "plain unlink of as many message and envelope files", ("ratio", 2)),
        ("longest loop stall meanwhile", "delete stall", None, None, None),
        ("the program's CPU time meanwhile (all threads / the loop)", "delete cpu", None, None, None),
        ("first window, empty store", "first window", "iptux window", "iptux's first window", ("ratio", 1)),
        ("quit, empty store", "quit", "iptux window", "iptux's first window", None),
    ]
    print()
    print("%d cores; load average at the end %s (1, 5, 15 minutes); %d runs each" %
          (os.cpu_count(), " ".join("%.2f" % x for x in os.getloadavg()), a.runs))
    print()
    print("| figure | before | now (least / median) | baseline, same run (least / median) | ratio of the medians | goal |")
    print("|---|---|---|---|---|---|")
    for label, key, base, base_label, goal in rows:
        if key not in results:
            continue
        ratio, base_text, goal_text = "", "", ""
        if base and base in results:
            base_text = "%s, %s" % (base_label, fmt(base))
            ratio = "%.2f" % (least_median(results[key])[1] / least_median(results[base])[1])
        if goal and goal[0] == "<":
            met = least_median(results[key])[1] < goal[1]
            goal_text = "< %d ms: %s" % (goal[1], "met" if met else "not met")
        elif goal and ratio:
            met = float(ratio) <= goal[1]
            goal_text = "ratio <= %g: %s" % (goal[1], "met" if met else "not met")
        print("| %s | %s | %s | %s | %s | %s |" % (label, BEFORE.get(key, ""), fmt(key), base_text, ratio, goal_text))


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--kavimo", required=True)
    ap.add_argument("--prepare", required=True)
    ap.add_argument("--messages", type=int, default=100000)
    ap.add_argument("--delete", type=int, default=10000)
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--iptux", default=shutil.which("iptux"))
    ap.add_argument("--verbose", action="store_true")
    ap.add_argument("--trace-delete", choices=("perf", "strace", "strace-loop", "strace-log"), default="",
                    help="record the deletion for good with perf or strace -c (into /tmp/desk-delete-*)")
    ap.add_argument("--trace-trash", choices=("perf", "strace", "strace-loop", "strace-log"), default="",
                    help="the same for the move to the Trash (into /tmp/desk-trash-*)")
    ap.add_argument("--only", default="", help="comma-separated: start, select, stalls, delete")
    a = ap.parse_args()
    if os.geteuid() != 0 or shutil.which("ip") is None:
        print("skipped: needs root and iproute2 for a network namespace")
        return 77
    only = set(filter(None, a.only.split(",")))
    want = (lambda part: not only or part in only)

    root = tempfile.mkdtemp(prefix="kavimo-desk-")
    ns = "kvd%d" % os.getpid()
    subprocess.run(["ip", "netns", "add", ns], check=True, capture_output=True)
    display = None
    try:
        subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        display = Display()
        print("%d cores, load average %s" % (os.cpu_count(), " ".join("%.2f" % x for x in os.getloadavg())))

        def user(name):
            home = os.path.join(root, name)
            for d in ("data", "config", "run"):
                os.makedirs(os.path.join(home, d), mode=0o700)
            env = dict(display.env, XDG_DATA_HOME=os.path.join(home, "data"),
                       XDG_CONFIG_HOME=os.path.join(home, "config"), XDG_RUNTIME_DIR=os.path.join(home, "run"),
                       HOME=home, KAVIMO_TEST_DRIVER="1")
            subprocess.run([a.prepare, env["XDG_DATA_HOME"], env["XDG_CONFIG_HOME"], "Front Desk"], check=True,
                           env=env, capture_output=True)
            return env

        results = {}
        if want("start"):
            empty = user("empty")
            shown, quits, iptux = [], [], []
            for i in range(a.runs):
                s, q = first_window_and_quit(display, ns, a.kavimo, empty)
                shown.append(s)
                quits.append(q)
                if a.iptux:
                    home = os.path.join(root, "iptux%d" % i)
                    os.makedirs(home)
                    iptux.append(iptux_first_window(display, ns, a.iptux, home))
            for i in range(a.runs):
                print("run %d: first window %.3f s, quit %.3f s%s" %
                      (i + 1, shown[i], quits[i], (", iptux's first window %.3f s" % iptux[i]) if iptux else ""))
            fs, qs = least_median(shown), least_median(quits)
            line = "first window %.3f / %.3f s, quit %.3f / %.3f s (least / median)" % (fs + qs)
            if iptux:
                ib = least_median(iptux)
                line += "; iptux's first window %.3f / %.3f s; ratios of the medians %.2f and %.2f" % (
                    ib[0], ib[1], fs[1] / ib[1], qs[1] / ib[1])
            print(line)
            results["first window"], results["quit"] = shown, quits
            if iptux:
                results["iptux window"] = iptux

        if not (want("select") or want("stalls") or want("delete")):
            table(results, a)
            return 0
        big = user("big")
        started = time.perf_counter()
        subprocess.run([a.prepare, "--fill", big["XDG_DATA_HOME"], str(a.messages)], check=True, env=big)
        print("store: %d messages in In, written in %.1f s" % (a.messages, time.perf_counter() - started))
        store = os.path.join(big["XDG_DATA_HOME"], "Kavimo 5")
        template = os.path.join(root, "template")
        # Each run's store is the template's files linked afresh: the stores
        # replace and delete files, never write into one, so the template
        # stays whole; the plain deletion below unlinks linked files too.
        subprocess.run(["cp", "-al", store, template], check=True)

        def note(key, value):
            results.setdefault(key, []).append(value)
            print("  %s: %.3f %s" % (key, value, "ms" if key.endswith("stall") else "s"))

        def say(text):
            if a.verbose:
                print("  " + text)

        for run in range(a.runs):
            shutil.rmtree(store)
            subprocess.run(["cp", "-al", template, store], check=True)
            p = launch(ns, a.kavimo, big)
            if a.verbose:
                print("run %d: started" % (run + 1))
            try:
                p.wait_for(lambda e: e["event"] == "ready", "ready")
                p.until("mainWindow", lambda x: x["visible"] and x["folder"] == "In" and x["rows"] == a.messages,
                        "In shown with %d rows" % a.messages, pause=0.05)
                p.command("focus", window="WindowMain", control="message_lb")
                until_idle(p.proc.pid)
                if a.verbose:
                    print("run %d: In shown" % (run + 1))
                if want("select"):
                    for way, t in select_all_run(display, p, a.messages, say).items():
                        note("select " + way, t)
                if want("stalls"):
                    # The start-up's first network scan (a second after the
                    # start, about 60 ms on the loop) and the known users'
                    # save a second after it are start-up work: the sort's and
                    # Find's stalls are measured once both have passed.
                    time.sleep(max(0.0, p.started + STARTUP_WORK - time.perf_counter()))
                    until_idle(p.proc.pid)
                    where = p.command("where", window="WindowMain", control="message_lb")
                    for what in ("sort", "find"):
                        say(what)
                        until_idle(p.proc.pid, 0.1)
                        p.command("loopWatch", on=True)
                        if what == "sort":
                            display.xdotool("mousemove", "--sync", where["x"] + 200, where["y"] + 8)
                            display.xdotool("click", 1)
                        else:
                            p.command("menu", name="ToolsFind", window="WindowMain")
                            time.sleep(0.5)
                            display.xdotool("type", "--delay", "20", "no message holds this")
                            display.xdotool("key", "Return")
                            # The search waits on its readers more than it
                            # works, so an idle process is no sign of its end:
                            # it has ended once it has shown another folder
                            # and come back to In.
                            left = False
                            end = time.perf_counter() + TIMEOUT
                            while True:
                                folder = p.command("mainWindow")["folder"]
                                left = left or folder != "In"
                                if left and folder == "In":
                                    break
                                if time.perf_counter() > end:
                                    raise RuntimeError("the Find never passed through another folder")
                                time.sleep(0.002)
                        time.sleep(0.3)
                        until_idle(p.proc.pid)
                        note(what + " stall", p.command("loopWatch", on=False)["longestMs"])
                if want("delete"):
                    envelopes, messages = os.path.join(store, "Data", "envelopes"), os.path.join(store, "Data",
                                                                                                  "messages")
                    before = (files_in(envelopes), files_in(messages))
                    say("to the Trash")
                    p.command("selectRows", window="WindowMain", control="message_lb", first=0, count=a.delete)
                    p.until("mainWindow", lambda x: x["selected"] == a.delete, "the rows selected")
                    until_idle(p.proc.pid, 0.1)
                    tracer = trace(a.trace_trash, p.proc.pid, run, "trash")
                    p.command("loopWatch", on=True)
                    started = time.perf_counter()
                    display.xdotool("key", "Delete")
                    p.until("mainWindow", lambda x: x["rows"] == a.messages - a.delete, "the rows moved", pause=0.01)
                    until_idle(p.proc.pid, 0.1)
                    note("trash", time.perf_counter() - started)
                    note("trash stall", p.command("loopWatch", on=False)["longestMs"])
                    untrace(tracer)
                    # The next rows for good: Alt+Delete, the question answered with Return.
                    say("for good")
                    left = a.messages - a.delete
                    p.command("selectRows", window="WindowMain", control="message_lb", first=0, count=a.delete)
                    p.until("mainWindow", lambda x: x["selected"] == a.delete, "the rows selected")
                    until_idle(p.proc.pid, 0.1)
                    before = (files_in(envelopes), files_in(messages))
                    # Alt is held until the question is up: the program reads
                    # the keyboard's state when it takes the key, which on a
                    # loaded machine can be after a quick release.
                    display.xdotool("keydown", "alt")
                    display.xdotool("key", "Delete")
                    end = time.perf_counter() + 30
                    while len(display.run("xdotool", "search", "--onlyvisible", "--pid", str(p.proc.pid)).split()) < 2:
                        if time.perf_counter() > end:
                            raise RuntimeError("no question before the deletion")
                        time.sleep(0.02)
                    display.xdotool("keyup", "alt")
                    time.sleep(0.3)
                    # The move's writes settled first, as the baseline's
                    # copy is: the deletion is measured on a quiet disk.
                    settle(p.proc.pid)
                    tracer = trace(a.trace_delete, p.proc.pid, run)
                    p.command("loopWatch", on=True)
                    cpu, loop_cpu = cpu_seconds(p.proc.pid), loop_cpu_seconds(p.proc.pid)
                    delay = loop_run_delay(p.proc.pid)
                    started = time.perf_counter()
                    display.xdotool("key", "Return")
                    p.until("mainWindow", lambda x: x["rows"] == left - a.delete, "the rows deleted", pause=0.01)
                    # The stores keep up to eight deleted files each for their next writes.
                    end = time.perf_counter() + TIMEOUT
                    while files_in(messages) > before[1] - a.delete + 8 or files_in(envelopes) > before[0] - a.delete + 8:
                        if time.perf_counter() > end:
                            raise RuntimeError("the files are still there: %d messages, %d envelopes, of %s" %
                                               (files_in(messages), files_in(envelopes), before))
                        time.sleep(0.01)
                    note("delete", time.perf_counter() - started)
                    note("delete stall", p.command("loopWatch", on=False)["longestMs"])
                    # Where the time went: the program on a CPU, and its loop.
                    note("delete cpu", cpu_seconds(p.proc.pid) - cpu)
                    note("delete loop cpu", loop_cpu_seconds(p.proc.pid) - loop_cpu)
                    note("delete loop waiting for a cpu", loop_run_delay(p.proc.pid) - delay)
                    untrace(tracer)
            finally:
                p.kill()
            if want("delete"):
                # The plain program: as many message and envelope files of a fresh copy deleted one by one.
                shutil.rmtree(store)
                subprocess.run(["cp", "-al", template, store], check=True)
                names = sorted(n for n in os.listdir(envelopes) if not n.startswith("."))[:a.delete]
                settle()
                started = time.perf_counter()
                for n in names:
                    os.unlink(os.path.join(messages, n))
                    os.unlink(os.path.join(envelopes, n))
                note("plain delete", time.perf_counter() - started)
        for key, values in results.items():
            unit = "ms" if key.endswith("stall") else "s"
            print("%-14s runs %s %s" % (key, " ".join("%.3f" % v for v in values), unit))

        def median(key):
            return least_median(results[key])[1] if key in results else None

        def line(label, key, base=None, limit=None):
            if key not in results:
                return
            lo, mid = least_median(results[key])
            unit = "ms" if key.endswith("stall") else "s"
            text = "%s: %.3f / %.3f %s (least / median)" % (label, lo, mid, unit)
            if base and base in results:
                blo, bmid = least_median(results[base])
                text += "; beside %s %.3f / %.3f %s, ratio of the medians %.2f" % (base, blo, bmid, unit, mid / bmid)
            if limit:
                text += "; %s the %d ms goal" % ("within" if mid <= limit else "OVER", limit)
            print(text)

        print("load average now %s" % " ".join("%.2f" % x for x in os.getloadavg()))
        line("Select All from the Edit menu, every row selected", "select menu", "select view")
        line("Select All with Ctrl+A, every row selected", "select keys", "select view")
        line("longest loop stall, sort by a heading", "sort stall", limit=50)
        line("longest loop stall, Find of an absent text", "find stall", limit=50)
        line("%d rows to the Trash" % a.delete, "trash")
        line("longest loop stall meanwhile", "trash stall")
        line("%d rows deleted for good, files gone" % a.delete, "delete", "plain delete")
        line("longest loop stall meanwhile", "delete stall")
        line("the program's CPU time meanwhile, all threads", "delete cpu")
        line("of which its loop", "delete loop cpu")
        line("its loop waiting for a CPU meanwhile (the machine's load)", "delete loop waiting for a cpu")
        table(results, a)
    finally:
        if display:
            display.close()
        subprocess.run(["ip", "netns", "del", ns], capture_output=True)
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
