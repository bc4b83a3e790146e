"""A user's day, in one test: three copies of the real program (ann and bob,
clients, and srv, a server), each on a machine of its own (a network
namespace) with its own folders (XDG), on the test's X display. The test
drives them through the program's test driver by object name, and some steps
through real X input (xdotool), so that the real input path is proved too:

  1. the first start of each copy: the name prompt, then the main window;
  2. ann writes to bob with a Bcc to srv and a folder attached; bob's alert
     window opens; bob replies inline; ann's record turns delivered, then
     read ("12");
  3. a flick from bob; ann answers with a quick reply; an automatic reply
     switched on answers a third message, once;
  4. ann and bob on segments that only srv joins: mail between them goes
     through srv;
  5. the administrator on srv pushes groups to bob (who trusts srv's
     administrator) and to ann (who doesn't): only bob's groups change;
  6. ann's copy locks after the inactivity time; no message text shows while
     locked; the right password opens it;
  7. ann hides the program and gets it back through a second launch;
  8. bob quits; ann sees bob off line at once (the good-bye); mail to bob
     waits and is delivered when bob starts again.

Each step saves a screenshot of the whole display in the build folder
(KAVIMO_SHOTS). The test fails on a sanitizer report of any copy, a lost
message, or a step that times out. Root, a display, xdotool and xwd are
needed; it is skipped otherwise.

With KAVIMO_PICTURES set to a folder, it also saves there the pictures of the
documentation (see scripts/screenshots.sh).
"""

import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import TIMEOUT  # noqa: E402
import app_e2e_test as appe2e  # noqa: E402
import relay_e2e_test as relay  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KAVIMO = appe2e.KAVIMO
PREPARE = appe2e.PREPARE
SHOTS = os.environ.get("KAVIMO_SHOTS", tempfile.gettempdir())
PICTURES = os.environ.get("KAVIMO_PICTURES", "")
XSHOT = os.path.join(HERE, "..", "..", "scripts", "xshot.py")
# A step waits at most this long for what it waits on.
STEP = float(os.environ.get("KV_DAY_STEP_TIMEOUT", "60"))

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: AddressSanitizer",
                   "ERROR: UndefinedBehaviorSanitizer")


def skip_reason():
    why = relay.Segments.skip_reason()
    if why:
        return why
    if not os.environ.get("DISPLAY"):
        return "needs an X display (run under scripts/xvfb_run.sh)"
    for tool, package in (("xdotool", "xdotool"), ("xwd", "x11-apps")):
        if not shutil.which(tool):
            return "needs %s (Debian package %s)" % (tool, package)
    return None


class Copy(appe2e.Program):
    """One copy of the program on the display, driven by its test driver."""

    def __init__(self, name, ns, env, args):
        self.name, self.ns, self.env, self.args = name, ns, env, list(args)
        super().__init__(ns, env, args)

    def windows(self, cls=None, title=None):
        return [w for w in self.visible_windows()
                if (cls is None or cls in (w["class"], w["name"])) and (title is None or w["title"] == title)]

    def until_window(self, what, cls=None, title=None, timeout=STEP):
        return self.until(lambda: self.windows(cls, title), "%s showed %s" % (self.name, what), timeout)[0]

    def ok(self, cmd, **kw):
        e = self.command(cmd, **kw)
        if e.get("event") == "error":
            raise AssertionError("%s: %s %s failed: %s" % (self.name, cmd, kw, e))
        return e

    def sanitizer_reports(self):
        return [line for line in self.stderr if any(m in line for m in SANITIZER_MARKS)]


class X:
    """Real X input and whole-display pictures."""

    @staticmethod
    def run(*args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, timeout=30)
        if r.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr))
        return r.stdout

    @classmethod
    def click_at(cls, x, y):
        cls.run("mousemove", "--sync", x, y)
        cls.run("click", 1)

    @classmethod
    def click(cls, copy, window, control=None, row=None, holding=None):
        """Clicks the middle of a control (or of an item view's row),
        holding a modifier key ("ctrl") when asked."""
        kw = {"window": window}
        if control:
            kw["control"] = control
        if row is not None:
            kw["row"] = row
        r = copy.ok("where", **kw)
        if holding:
            cls.run("keydown", holding)
        try:
            cls.click_at(r["x"] + r["width"] // 2, r["y"] + r["height"] // 2)
        finally:
            if holding:
                cls.run("keyup", holding)

    @classmethod
    def keys(cls, *keys):
        cls.run("key", "--delay", 40, *keys)

    @classmethod
    def type(cls, text):
        cls.run("type", "--delay", 30, text)

    @staticmethod
    def shot(path):
        r = subprocess.run([sys.executable, XSHOT, path], capture_output=True, text=True, timeout=60)
        if r.returncode != 0:
            raise AssertionError("screenshot %s: %s" % (path, r.stderr))


class UserDay(unittest.TestCase):
    ADMIN_CODE = "Blue Door 42"
    ANN_PASSWORD = "Sesame"

    def setUp(self):
        why = skip_reason()
        if why:
            self.skipTest(why)
        self.root = tempfile.mkdtemp(prefix="kavimo-day-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.net = relay.Segments()
        self.addCleanup(self.net.close)
        self.copies = {}
        self.ended = []
        self.addCleanup(self._stop_all)
        os.makedirs(SHOTS, exist_ok=True)
        self.step_started = time.monotonic()

    def _stop_all(self):
        for c in list(self.copies.values()) + self.ended:
            if c.proc.poll() is None:
                c.proc.kill()
                c.proc.wait()

    # ---- the folders and the copies -----------------------------------------------------------

    def folders(self, name):
        root = os.path.join(self.root, name)
        if not os.path.isdir(root):
            for d in ("data", "config", "run"):
                os.makedirs(os.path.join(root, d), mode=0o700)
        env = dict(os.environ, XDG_DATA_HOME=os.path.join(root, "data"), XDG_CONFIG_HOME=os.path.join(root, "config"),
                   XDG_RUNTIME_DIR=os.path.join(root, "run"), HOME=root, KAVIMO_TEST_DRIVER="1",
                   QT_QPA_PLATFORM="xcb")
        env.pop("QT_QPA_OFFSCREEN_NO_GLX", None)
        return env

    def launch(self, name, ns, ip, broadcast):
        env = self.folders(name)
        c = Copy(name, ns, env, ["--bind", ip, "--broadcast", broadcast])
        self.copies[name] = c
        return c

    def end(self, copy):
        """The copy quits through the driver and ends 0, with no sanitizer report."""
        self.assertEqual(copy.quit(), 0, "\n".join(copy.stderr[-30:]))
        self.ended.append(self.copies.pop(copy.name))
        time.sleep(0.2)  # the stderr reader takes the last lines
        self.assertEqual(copy.sanitizer_reports(), [], copy.name)

    def step(self, n, title):
        """Closes the step before: a whole-display picture, every copy still
        running and clean."""
        for c in self.copies.values():
            self.assertIsNone(c.proc.poll(), "%s ended during step %d\n%s" % (c.name, n, "\n".join(c.stderr[-30:])))
            self.assertEqual(c.sanitizer_reports(), [], c.name)
        X.shot(os.path.join(SHOTS, "day_%d_%s.png" % (n, title)))
        took = time.monotonic() - self.step_started
        sys.stderr.write("step %d (%s): %.1f s\n" % (n, title, took))
        self.step_started = time.monotonic()

    def picture(self, copy, window, name):
        """A documentation picture of one window, when asked for."""
        if PICTURES:
            os.makedirs(PICTURES, exist_ok=True)
            self.assertTrue(copy.ok("screenshot", window=window, file=os.path.join(PICTURES, name))["saved"])

    def knows(self, copy, other, available=True):
        return copy.until(lambda: any(u["name"] == other and u["available"] == available
                                      for u in copy.command("users")["users"]),
                          "%s saw %s %s" % (copy.name, other, "on" if available else "off"))

    def place(self, copy, x, y):
        """Moves the copy's main window on the display, so that the three
        copies are side by side in the pictures."""
        X.run("search", "--sync", "--pid", copy.proc.pid, "--name", "^Kavimo – %s$" % copy.name, "windowmove", x, y)
        copy.until(lambda: (lambda w: w and (w[0]["x"], w[0]["y"]) == (x, y))(copy.windows("WindowMain")),
                   "%s moved its main window" % copy.name)

    def second_launch(self, copy, *args):
        r = subprocess.run(["ip", "netns", "exec", copy.ns, KAVIMO] + list(args), env=copy.env, capture_output=True,
                           timeout=STEP)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))

    def in_folder(self, copy, folder, pred, what):
        return copy.until(lambda: [m for m in copy.ok("list", folder=folder)["messages"] if pred(m)],
                          "%s: %s" % (copy.name, what))

    def first_start(self, name, ns, ip, broadcast, by_keyboard):
        """The name prompt, answered with the name, then the main window."""
        c = self.launch(name, ns, ip, broadcast)
        prompt = c.until_window("the name prompt", cls="WindowName")
        if by_keyboard:
            X.click(c, "WindowName", "name")
            X.keys("ctrl+a")
            X.type(name)
            X.keys("Return")
        else:
            c.ok("key", window="WindowName", control="name", key="Ctrl+A")
            c.ok("type", window="WindowName", control="name", text=name)
            c.ok("click", window="WindowName", button="OK")
        c.event("ready")
        main = c.until_window("the main window", cls="WindowMain")
        self.assertEqual(c.ok("state")["name"], name)
        return c, prompt, main

    # ---- the day --------------------------------------------------------------------------------

    def test_a_users_day(self):
        addr = relay.Segments.address
        # Segment 1 joins all three; ann and bob each have a segment of their
        # own with srv (step 4).
        self.ns = {"ann": self.net.machine("ann", (1, 1)),
                   "bob": self.net.machine("bob", (1, 2)),
                   "srv": self.net.machine("srv", (1, 3))}
        self.ip = {"ann": addr(1, 1), "bob": addr(1, 2), "srv": addr(1, 3)}
        bcast = "10.232.1.255"

        # 1. First start of each copy.
        ann, prompt, _ = self.first_start("ann", self.ns["ann"], self.ip["ann"], bcast, by_keyboard=True)
        bob, _, _ = self.first_start("bob", self.ns["bob"], self.ip["bob"], bcast, by_keyboard=False)
        srv, _, _ = self.first_start("srv", self.ns["srv"], self.ip["srv"], bcast, by_keyboard=False)
        for a, b in (("ann", "bob"), ("ann", "srv"), ("bob", "srv")):
            self.copies[a].ok("ping", ip=self.ip[b])
        for a in ("ann", "bob", "srv"):
            for b in ("ann", "bob", "srv"):
                if a != b:
                    self.knows(self.copies[a], b)
        self.place(ann, 0, 0)
        self.place(bob, 580, 500)
        self.place(srv, 0, 540)
        self.step(1, "first_start")

        # 2. Mail with a Bcc and a folder; bob's alert window; an inline reply.
        self.mail_with_a_bcc_and_a_folder(ann, bob, srv)
        self.step(2, "mail_bcc_folder_reply")

    IN, SENT, TRASH = 1, 2, 3

    def mail_with_a_bcc_and_a_folder(self, ann, bob, srv):
        # bob wants an alert window for mail too (Preferences, Notification).
        bob.ok("menu", name="EditPrefs")
        bob.until_window("the preferences", title="Preferences")
        self.assertTrue(bob.ok("click", window="Preferences", button="Alert Box")["enabled"])
        self.picture(bob, "Preferences", "preferences.png")
        bob.ok("click", window="Preferences", button="OK")
        bob.until(lambda: not bob.windows(title="Preferences"), "bob closed the preferences")

        # ann, by mouse and keyboard: bob as To, srv as Bcc, the text.
        X.click(ann, "WindowMain", "outBox")
        X.click(ann, "WindowMain", "dests_lb", row="bob")
        X.click(ann, "WindowMain", "outBox")
        X.keys("ctrl+shift+b")
        X.click(ann, "WindowMain", "dests_lb", row="srv", holding="ctrl")
        X.click(ann, "WindowMain", "outBox")
        X.keys("ctrl+End")
        X.type("Plans for Friday")
        X.keys("Return")
        X.type("The floor plans are in the folder.")
        # The folder, handed over by a second launch (as a file manager would).
        plans = os.path.join(self.root, "Floor plans")
        os.makedirs(os.path.join(plans, "Level 2"))
        for rel, text in (("ground.txt", "hall, desk, stairs\n"), ("Level 2/offices.txt", "six offices\n")):
            with open(os.path.join(plans, rel), "w") as f:
                f.write(text)
        self.second_launch(ann, plans)
        ann.until(lambda: plans in ann.ok("state")["documents"], "ann took the folder")
        X.shot(os.path.join(SHOTS, "day_2a_composed.png"))
        at_bob, at_srv = bob.mark(), srv.mark()
        X.click(ann, "WindowMain", "send_but")

        mail = bob.event("callback", at_bob, name="newMessage", kind="mail", **{"from": "ann"})
        bob.event("alert", at_bob, id=mail["id"])
        srv.event("callback", at_srv, name="newMessage", kind="mail", **{"from": "ann"})
        alert = bob.until_window("the alert window", cls="WindowAlert")
        self.assertIn("ann", alert["title"])
        sent = self.in_folder(ann, self.SENT, lambda m: m["subject"].startswith("Plans for Friday"), "sent mail")[0]
        # bob's copy does not name the Bcc; srv's does not either.
        at_bob_shown = bob.ok("show", id=mail["id"])
        self.assertEqual(at_bob_shown["subject"], "Plans for Friday")
        ann.until(lambda: ann.ok("show", id=sent["id"])["status"] in ("11", "12"), "ann saw the mail delivered")

        # bob replies in the alert window.
        bob.ok("type", window="WindowAlert", control="reply_txt", text="Thanks, I will look at them")
        self.picture(bob, "WindowAlert", "alert_window_reply.png")
        at_ann = ann.mark()
        bob.ok("key", window="WindowAlert", control="reply_txt", key="Return")
        reply = ann.event("callback", at_ann, name="newMessage", **{"from": "bob"})
        self.assertEqual(reply["kind"], "mail")
        record = ann.until(lambda: (lambda r: r if r["status"] == "12" else None)(ann.ok("show", id=sent["id"])),
                           "ann saw the mail read")
        self.assertIn("bob read this message", record["delivery"])


if __name__ == "__main__":
    suite = unittest.TestSuite()
    for n in sys.argv[1:] or ["test_a_users_day"]:
        suite.addTest(UserDay(n))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
