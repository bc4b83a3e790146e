"""The real program, offscreen, in a network namespace of its own with its
folders (XDG) in a temporary folder: it starts with a prepared identity,
writes its settings privately, receives mail from a kvnode peer and files
it in In, and a second launch hands its file to the first copy and ends.

Root only (network namespaces); skipped otherwise.
"""

import json
import os
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import Host, TIMEOUT  # noqa: E402

KAVIMO = os.environ.get("KAVIMO", "kavimo")
PREPARE = os.environ.get("KAVIMO_PREPARE", "kavimo_prepare")


def skip_reason():
    if os.geteuid() != 0:
        return "needs root to make network namespaces"
    if subprocess.run(["ip", "-V"], capture_output=True).returncode != 0:
        return "needs iproute2 (ip)"
    return None


class Program:
    """One run of kavimo with its test driver: JSON lines out, commands in."""

    def __init__(self, ns, env, args=()):
        self.events, self.stderr = [], []
        self.cond = threading.Condition()
        self.proc = subprocess.Popen(["ip", "netns", "exec", ns, KAVIMO] + list(args), stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
        for f in (self._read, self._read_err):
            threading.Thread(target=f, daemon=True).start()

    def _read(self):
        for line in self.proc.stdout:
            try:
                e = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                self.events.append(e)
                self.cond.notify_all()

    def _read_err(self):
        for line in self.proc.stderr:
            self.stderr.append(line.decode(errors="replace").rstrip())

    def wait_for(self, pred, what, start=0, timeout=TIMEOUT):
        end = time.time() + timeout
        with self.cond:
            while True:
                for e in self.events[start:]:
                    if pred(e):
                        return e
                left = end - time.time()
                if left <= 0 or self.proc.poll() is not None and not any(pred(e) for e in self.events[start:]):
                    if left > 0:
                        self.cond.wait(0.2)
                        if any(pred(e) for e in self.events[start:]):
                            continue
                    raise AssertionError("kavimo: no %s\n%s\n%s" % (what, self.events[-20:], "\n".join(self.stderr[-30:])))
                self.cond.wait(min(left, 0.5))

    def command(self, cmd, **kw):
        kw["cmd"] = cmd
        with self.cond:
            start = len(self.events)
        self.proc.stdin.write((json.dumps(kw) + "\n").encode())
        self.proc.stdin.flush()
        return self.wait_for(lambda e: e["event"] in (cmd, "error"), "answer to " + cmd, start)

    def quit(self):
        self.command("quit")
        return self.proc.wait(TIMEOUT)


class RealProgram(unittest.TestCase):
    def setUp(self):
        why = skip_reason()
        if why:
            self.skipTest(why)
        self.ns = "kv%d-app" % os.getpid()
        subprocess.run(["ip", "netns", "add", self.ns], check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", self.ns], capture_output=True)
        subprocess.run(["ip", "-n", self.ns, "link", "set", "lo", "up"], check=True)
        self.root = tempfile.mkdtemp(prefix="kavimo-e2e-")
        self.addCleanup(shutil.rmtree, self.root, True)
        for d in ("data", "config", "run"):
            os.makedirs(os.path.join(self.root, d), mode=0o700)
        self.env = dict(os.environ, XDG_DATA_HOME=self.path("data"), XDG_CONFIG_HOME=self.path("config"),
                        XDG_RUNTIME_DIR=self.path("run"), HOME=self.root, QT_QPA_PLATFORM="offscreen",
                        KAVIMO_TEST_DRIVER="1")
        subprocess.run([PREPARE, self.path("data"), self.path("config"), "Front Desk"], check=True, env=self.env)

    def path(self, *parts):
        return os.path.join(self.root, *parts)

    def test_the_administrator_code_is_set_from_standard_input(self):
        def set_code(text, env=None):
            return subprocess.run([KAVIMO, "--set-admin-code"], input=text.encode(), capture_output=True,
                                  env=env or self.env, timeout=TIMEOUT)

        def matches(code):
            return subprocess.run([PREPARE, "--check-admin-code", self.path("data"), self.path("config"), code],
                                  env=self.env).returncode

        done = set_code("open sesame\n")
        self.assertEqual((done.returncode, done.stdout.decode()), (0, "The administrator code is set.\n"))
        self.assertEqual([matches(c) for c in ("open sesame", "Open sesame", "open sesame\n")], [0, 3, 3])
        # An empty line sets nothing and keeps the code.
        empty = set_code("\n")
        self.assertEqual((empty.returncode, empty.stderr.decode()), (1, "No administrator code was given.\n"))
        self.assertEqual(matches("open sesame"), 0)
        # A copy without a user yet asks nobody for a name and sets nothing.
        fresh = dict(self.env, XDG_DATA_HOME=self.path("fresh"))
        os.makedirs(self.path("fresh"), mode=0o700)
        none = set_code("open sesame\n", fresh)
        self.assertEqual(none.returncode, 1)
        self.assertIn("no user yet", none.stderr.decode())

    def test_the_program_starts_receives_and_takes_a_second_launchs_file(self):
        launched = time.time()
        app = Program(self.ns, self.env, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.wait_for(lambda e: e["event"] == "ready", "ready")
        launched = time.time() - launched  # the baseline for the second launch
        state = app.command("state")
        self.assertEqual(state["name"], "Front Desk")
        self.assertEqual(state["port"], 3762)

        data = self.path("data", "Kavimo 5", "Data")
        self.assertEqual(os.stat(os.path.join(data, "networking")).st_mode & 0o777, 0o600)
        with open(os.path.join(data, "identity"), "rb") as f:
            self.assertNotIn(b"Front Desk", f.read())
        for folder, _dirs, files in os.walk(self.path("data", "Kavimo 5")):
            self.assertEqual(os.stat(folder).st_mode & 0o077, 0, folder)
            for n in files:
                self.assertEqual(os.stat(os.path.join(folder, n)).st_mode & 0o077, 0, n)

        # A peer in the same namespace, on another loopback address. The
        # program enciphers with its network pass phrase (the default one
        # here) and takes no plain mail, so the peer uses the same phrase.
        peer = Host("Back Office", self.path("peer"), 3762, bind="127.0.0.2", netns=self.ns, passphrase="lemontig")
        try:
            peer.command("ping", ip="127.0.0.1")
            peer.wait_status("Front Desk", True)
            sent = peer.send(["Front Desk"], "Hello from the back office")
            peer.wait_delivered(sent)
            inbox = app.command("list", folder=1)["messages"]
            self.assertEqual([m["who"] for m in inbox], ["Back Office"])
        finally:
            peer.quit()

        # A second launch hands its file over and ends at once.
        attached = self.path("note.txt")
        with open(attached, "w") as f:
            f.write("x")
        started = time.time()
        second = subprocess.run(["ip", "netns", "exec", self.ns, KAVIMO, attached], env=self.env,
                                capture_output=True, timeout=TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        # It ends at once: well within the time the first launch took to start.
        self.assertLess(time.time() - started, 3 * launched)
        end = time.time() + TIMEOUT
        while attached not in app.command("state")["documents"]:
            self.assertLess(time.time(), end, "the first copy never got the file")
            time.sleep(0.2)

        self.assertEqual(app.quit(), 0)
        with open(os.path.join(data, "log"), encoding="utf-8") as f:
            self.assertEqual(f.read().count("Kavimo starting up"), 1)

    def test_a_copy_with_an_identity_of_the_earlier_form_starts_keeps_it_and_writes_it_anew(self):
        code = subprocess.run([KAVIMO, "--set-admin-code"], input=b"open sesame\n", capture_output=True,
                              env=self.env, timeout=TIMEOUT)
        self.assertEqual(code.returncode, 0, code.stderr.decode(errors="replace"))
        subprocess.run([PREPARE, "--earlier-form", self.path("data"), self.path("config")], check=True, env=self.env)
        identity = self.path("data", "Kavimo 5", "Data", "identity")

        def head():
            with open(identity, "rb") as f:
                return f.read(20)

        earlier = head()
        self.assertEqual(earlier[:4], b"KVS1")

        app = Program(self.ns, self.env, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.wait_for(lambda e: e["event"] == "ready", "ready")
        self.assertEqual(app.command("state")["name"], "Front Desk")
        # Written anew at the start, in the installation key's form, the salt kept.
        self.assertEqual(head(), b"KVS2" + earlier[4:])
        self.assertEqual(os.stat(identity).st_mode & 0o777, 0o600)
        self.assertEqual(app.quit(), 0)
        self.assertEqual(head()[:4], b"KVS2")
        # The settings in it are the same: the administrator code still matches.
        check = [PREPARE, "--check-admin-code", self.path("data"), self.path("config")]
        self.assertEqual([subprocess.run(check + [c], env=self.env).returncode for c in ("open sesame", "open")],
                         [0, 3])
        with open(os.path.join(self.path("data", "Kavimo 5", "Data"), "log"), encoding="utf-8") as f:
            self.assertNotIn("could not be read", f.read())


if __name__ == "__main__":
    suite = unittest.TestSuite()
    for n in sys.argv[1:] or ["test_the_program_starts_receives_and_takes_a_second_launchs_file",
                              "test_the_administrator_code_is_set_from_standard_input",
                              "test_a_copy_with_an_identity_of_the_earlier_form_starts_keeps_it_and_writes_it_anew"]:
        suite.addTest(RealProgram(n))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
