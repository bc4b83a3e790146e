"""Drives kvnode processes for the end-to-end tests and the benchmarks.

Standard library only. A Host is one kvnode process: its standard output is
read on a thread of its own into a list of events (one JSON object a line),
and tests wait on those events rather than sleeping.
"""

import contextlib
import fcntl
import json
import os
import shutil
import signal
import socket
import subprocess
import tempfile
import threading
import time

KVNODE = os.environ.get("KVNODE", "kvnode")
# Generous: the tests run beside others on a loaded machine, under sanitizers.
TIMEOUT = float(os.environ.get("KV_E2E_TIMEOUT", "60"))


def loopback(n):
    """Address n of this process's own range of the loopback network
    (127.a.b.n, a and b from the process id), so that tests running side by
    side never listen on the same address even when they draw one port."""
    pid = os.getpid()
    return "127.%d.%d.%d" % ((pid >> 8) % 254 + 1, pid % 254 + 1, n)


PORTS_FOLDER = "/tmp/kavimo-test-ports"
_held_ports = []  # the locks of the ports handed out, held while the process lives


def _lowest_ephemeral_port():
    try:
        with open("/proc/sys/net/ipv4/ip_local_port_range") as f:
            low = int(f.read().split()[0])
        return low if low > 1024 else 32768
    except (OSError, ValueError, IndexError):
        return 32768


def _binds_on_loopback(port):
    for kind in (socket.SOCK_STREAM, socket.SOCK_DGRAM):
        with socket.socket(socket.AF_INET, kind) as s:
            try:
                s.bind(("127.0.0.1", port))
            except OSError:
                return False
    return True


def free_port():
    """A port (TCP and UDP) that no other test on this machine is handed while
    this process lives: drawn below the range the system gives out for port 0
    and for outgoing connections, and held by a lock on a file of its own in
    the shared folder of reserved ports, which the system releases when the
    process ends (the C++ tests' testutil::freeTcpPort draws the same way)."""
    try:
        os.mkdir(PORTS_FOLDER, 0o700)
        os.chmod(PORTS_FOLDER, 0o1777)
    except FileExistsError:
        pass
    high = _lowest_ephemeral_port() - 1
    low = max(1025, high - 12000)
    span = high - low + 1
    start = (os.getpid() * 7919) % span
    for i in range(span):
        port = low + (start + i) % span
        fd = os.open(os.path.join(PORTS_FOLDER, str(port)), os.O_RDONLY | os.O_CREAT, 0o644)
        try:
            fcntl.flock(fd, fcntl.LOCK_EX | fcntl.LOCK_NB)
        except OSError:
            os.close(fd)
            continue
        if _binds_on_loopback(port):
            _held_ports.append(fd)
            return port
        os.close(fd)
    raise RuntimeError("no free port to reserve")


@contextlib.contextmanager
def scratch(prefix):
    """A benchmark's folder: made inside KAVIMO_BENCH_SCRATCH and left there
    when bench/figures.py names one (it deletes that folder after every
    benchmark has run), else a temporary folder deleted at the end. On ext4
    without a journal every new file passes over the inodes freed in the
    last minutes, so one benchmark's deletions would slow the next one's
    stores."""
    parent = os.environ.get("KAVIMO_BENCH_SCRATCH")
    if parent:
        yield tempfile.mkdtemp(prefix=prefix, dir=parent)
        return
    with tempfile.TemporaryDirectory(prefix=prefix) as folder:
        yield folder


class Host:
    def __init__(self, name, folder, port, bind=None, passphrase=None, udp=False, broadcast=None,
                 return_after=None, retry_wait=None, expiry_tick_ms=None, netns=None, extra=(), log_level=5,
                 env=None, umask=None):
        self.name, self.folder, self.port, self.bind = name, folder, port, bind
        args = [KVNODE, "--dir", folder, "--name", name, "--port", str(port), "--log-level", str(log_level)]
        if bind:
            args += ["--bind", bind]
        if passphrase:
            args += ["--pass", passphrase]
        if udp:
            args += ["--udp"]
        if broadcast:
            args += ["--broadcast", broadcast]
        if return_after is not None:
            args += ["--return-after", str(return_after)]
        if retry_wait is not None:
            args += ["--retry-wait", str(retry_wait)]
        if expiry_tick_ms is not None:
            args += ["--expiry-tick", str(expiry_tick_ms)]
        args += list(extra)
        if netns:
            args = ["ip", "netns", "exec", netns] + args
        environment = dict(os.environ)
        environment.setdefault("QT_QPA_PLATFORM", "offscreen")
        environment.update(env or {})
        self.events = []
        self.stderr = []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(args, stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                     env=environment, umask=-1 if umask is None else umask)
        self._readers = [threading.Thread(target=self._read, daemon=True),
                         threading.Thread(target=self._read_err, daemon=True)]
        for t in self._readers:
            t.start()
        self.wait_for(lambda e: e["event"] == "ready", what="ready")

    # ---- output ----
    def _read(self):
        for raw in self.proc.stdout:
            line = raw.decode("utf-8", "replace").strip()
            if not line:
                continue
            try:
                e = json.loads(line)
            except ValueError:
                e = {"event": "noise", "text": line}
            with self.cond:
                self.events.append(e)
                self.cond.notify_all()
        with self.cond:
            self.events.append({"event": "eof"})
            self.cond.notify_all()

    def _read_err(self):
        for raw in self.proc.stderr:
            self.stderr.append(raw.decode("utf-8", "replace").rstrip())

    def wait_for(self, pred, timeout=TIMEOUT, what="event", start=0):
        """The first event from index start on that pred accepts; fails after timeout."""
        deadline = time.monotonic() + timeout
        i = start
        with self.cond:
            while True:
                while i < len(self.events):
                    e = self.events[i]
                    i += 1
                    if pred(e):
                        return e
                    if e["event"] == "eof":
                        raise AssertionError("%s ended while waiting for %s\n%s" % (self.name, what, self.dump()))
                left = deadline - time.monotonic()
                if left <= 0:
                    raise AssertionError("%s: no %s within %ss\n%s" % (self.name, what, timeout, self.dump()))
                self.cond.wait(left)

    def until(self, check, what, timeout=TIMEOUT):
        """Asks check() again until it holds (commands answered in between)."""
        deadline = time.monotonic() + timeout
        while not (got := check()):
            if time.monotonic() > deadline:
                raise AssertionError("%s: never %s within %ss\n%s" % (self.name, what, timeout, self.dump()))
            time.sleep(0.05)
        return got

    def mark(self):
        with self.cond:
            return len(self.events)

    def logs(self, part):
        with self.cond:
            return [e["text"] for e in self.events if e["event"] == "log" and part in e["text"]]

    def dump(self, last=60):
        with self.cond:
            lines = [json.dumps(e) for e in self.events[-last:]]
        return "--- %s (last %d events)\n%s\n--- stderr\n%s" % (self.name, last, "\n".join(lines),
                                                               "\n".join(self.stderr[-30:] if os.environ.get("KVHOST_FULL_STDERR") is None else self.stderr))

    # ---- commands ----
    def command(self, cmd, **kw):
        kw["cmd"] = cmd
        start = self.mark()
        self.proc.stdin.write((json.dumps(kw) + "\n").encode())
        self.proc.stdin.flush()
        e = self.wait_for(lambda e: e["event"] in (cmd, "error"), what="answer to " + cmd, start=start)
        if e["event"] == "error":
            raise AssertionError("%s: %s failed: %s" % (self.name, cmd, e))
        return e

    def send(self, to, text, attachments=(), kind="mail", id=None, in_reply_to=None, auto_reply=False,
             forward=None):
        kw = {"to": list(to), "text": text, "attachments": list(attachments), "kind": kind}
        if forward:
            kw["forward"] = forward
        if id:
            kw["id"] = id
        if in_reply_to:
            kw["inReplyTo"] = in_reply_to
        if auto_reply:
            kw["isAutoReply"] = True
        return self.command("send", **kw)["id"]

    def show(self, id):
        return self.command("show", id=id)

    def listing(self, folder):
        return self.command("list", folder=folder)["messages"]

    def wait_status(self, name, available, timeout=TIMEOUT, start=0):
        return self.wait_for(lambda e: e["event"] == "status" and e["name"].lower() == name.lower()
                             and e["available"] == available, timeout, "status %s %s" % (name, available), start)

    def wait_delivered(self, id, timeout=TIMEOUT, start=0):
        return self.wait_for(lambda e: e["event"] == "messageChanged" and e["id"] == id and e["status"] == "11",
                             timeout, "message %s at 11" % id, start)

    def wait_new(self, pred=lambda e: True, timeout=TIMEOUT, start=0):
        return self.wait_for(lambda e: e["event"] == "newMessage" and pred(e), timeout, "new message", start)

    # ---- ending ----
    def quit(self, timeout=TIMEOUT):
        if self.proc.poll() is None:
            try:
                self.proc.stdin.write(b'{"cmd":"quit"}\n')
                self.proc.stdin.flush()
            except (BrokenPipeError, OSError):
                pass
        try:
            rc = self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise AssertionError("%s did not quit\n%s" % (self.name, self.dump()))
        self._close_pipes()
        if rc != 0:
            raise AssertionError("%s ended with %s\n%s" % (self.name, rc, self.dump()))

    def kill(self):
        """Ends the process at once, as a crash or a power cut would."""
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGKILL)
        self.proc.wait()
        self._close_pipes()

    def _close_pipes(self):
        for t in self._readers:
            t.join(5)
        for f in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                f.close()
            except OSError:
                pass

    def peak_resident_bytes(self):
        """The process's peak resident size so far (VmHWM of /proc)."""
        with open("/proc/%d/status" % self.proc.pid) as f:
            for line in f:
                if line.startswith("VmHWM:"):
                    return int(line.split()[1]) * 1024
        return 0

    def attachments_folder(self):
        return os.path.join(self.folder, "Attachments")

    def bundle_files(self):
        """The bundle files (digit names) in the attachments folder."""
        folder = self.attachments_folder()
        if not os.path.isdir(folder):
            return []
        return sorted(n for n in os.listdir(folder) if n.isdigit() and os.path.isfile(os.path.join(folder, n)))


def tree_digest(root):
    """Relative path -> file bytes (None for a folder) of everything under root."""
    out = {}
    for dirpath, dirnames, filenames in os.walk(root):
        rel = os.path.relpath(dirpath, root)
        for d in dirnames:
            out[os.path.normpath(os.path.join(rel, d))] = None
        for f in filenames:
            with open(os.path.join(dirpath, f), "rb") as fh:
                out[os.path.normpath(os.path.join(rel, f))] = fh.read()
    return out


def make_tree(root, total_bytes, seed=1):
    """A nested folder of files holding total_bytes of pseudo-random data
    (incompressible) and some text, with an empty folder."""
    import random
    rnd = random.Random(seed)
    os.makedirs(os.path.join(root, "sub", "deeper"), exist_ok=True)
    os.makedirs(os.path.join(root, "empty"), exist_ok=True)
    places = ["a.bin", "sub/b.bin", "sub/deeper/c.bin", "sub/deeper/notes.txt"]
    share = total_bytes // 3
    for i, p in enumerate(places):
        with open(os.path.join(root, p), "wb") as f:
            if p.endswith(".txt"):
                f.write(("line %d of the notes\n" % i).encode() * 2000)
            else:
                f.write(rnd.randbytes(share))
    return root


def remove(path):
    shutil.rmtree(path, ignore_errors=True)
