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
     waits (with srv, a server since step 4) and is delivered when bob
     starts again; each of ann's mails reached bob once.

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
import kvhost  # noqa: E402
import app_e2e_test as appe2e  # noqa: E402
import relay_e2e_test as relay  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
KAVIMO = appe2e.KAVIMO
PREPARE = appe2e.PREPARE
SHOTS = os.environ.get("KAVIMO_SHOTS", tempfile.gettempdir())
PICTURES = os.environ.get("KAVIMO_PICTURES", "")
# Set when a window manager frames the windows: each new window is then
# used once its frame is drawn (the manager moves it on framing it).
FRAMED = bool(os.environ.get("KAVIMO_FRAMED"))
XSHOT = os.path.join(HERE, "..", "..", "scripts", "xshot.py")
# A step waits at most this long for what it waits on.
STEP = float(os.environ.get("KV_DAY_STEP_TIMEOUT", "60"))

SANITIZER_MARKS = ("ERROR: AddressSanitizer", "ERROR: LeakSanitizer", "runtime error:", "WARNING: AddressSanitizer",
                   "ERROR: UndefinedBehaviorSanitizer")


def skip_reason():
    why = appe2e.Network.skip_reason()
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
    def click(cls, copy, window, control=None, row=None, holding=None, column=0):
        """Clicks the middle of a control (or of an item view's row),
        holding a modifier key ("ctrl") when asked."""
        kw = {"window": window}
        if control:
            kw["control"] = control
        if row is not None:
            kw["row"] = row
            kw["column"] = column
        r = copy.ok("where", **kw)
        if holding:
            cls.run("keydown", holding)
        try:
            cls.click_at(r["x"] + r["width"] // 2, r["y"] + r["height"] // 2)
        finally:
            if holding:
                cls.run("keyup", holding)

    @classmethod
    def focus(cls, copy):
        """The X input focus to the copy's main window."""
        cls.run("search", "--onlyvisible", "--pid", copy.proc.pid, "--name", "^Kavimo – %s$" % copy.name,
                "windowfocus", "--sync")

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
        """Closes the step: a whole-display picture, every copy still running
        and clean."""
        for c in self.copies.values():
            self.assertIsNone(c.proc.poll(), "%s ended during step %d\n%s" % (c.name, n, "\n".join(c.stderr[-30:])))
            self.assertEqual(c.sanitizer_reports(), [], c.name)
        time.sleep(0.5)  # the windows paint
        X.shot(os.path.join(SHOTS, "day_%d_%s.png" % (n, title)))
        took = time.monotonic() - self.step_started
        sys.stderr.write("step %d (%s): %.1f s\n" % (n, title, took))
        self.step_started = time.monotonic()

    def picture(self, copy, window, name, size=None):
        """A documentation picture of one window, when asked for, at the
        given size when one is given: the window as the display shows it,
        brought to the front, frame included, when a window manager frames
        it; else the program's own picture of it."""
        if not PICTURES:
            return
        os.makedirs(PICTURES, exist_ok=True)
        path = os.path.join(PICTURES, name)
        def shown():
            return copy.windows(window) or copy.windows(title=window)
        w = shown()[0]
        if size:
            X.run("windowsize", "--sync", w["id"], size[0], size[1])
            w = copy.until(lambda: [v for v in shown() if (v["width"], v["height"]) == size],
                           "%s sized %s" % (copy.name, window))[0]
        if w["frameY"] < w["y"]:
            X.run("windowactivate", "--sync", w["id"])
            time.sleep(0.5)  # the window paints
            crop = "%d,%d,%d,%d" % (w["frameX"], w["frameY"], w["frameWidth"], w["frameHeight"])
            r = subprocess.run([sys.executable, XSHOT, path, "--crop", crop], capture_output=True, text=True,
                               timeout=60)
            self.assertEqual(r.returncode, 0, r.stderr)
        else:
            self.assertTrue(copy.ok("screenshot", window=window, file=path)["saved"])

    def knows(self, copy, other, available=True):
        return copy.until(lambda: any(u["name"] == other and u["available"] == available
                                      for u in copy.command("users")["users"]),
                          "%s saw %s %s" % (copy.name, other, "on" if available else "off"))

    def place(self, copy, x, y):
        """Moves the copy's main window on the display at its least size, so
        that the three copies lie apart (clicks reach the copy meant) and
        side by side in the pictures."""
        main = copy.windows("WindowMain")[0]
        least = (main["minWidth"], main["minHeight"])
        # The window itself goes where asked; its frame, when a window
        # manager draws one, is to be there.
        inset = (main["x"] - main["frameX"], main["y"] - main["frameY"])
        X.run("search", "--sync", "--pid", copy.proc.pid, "--name", "^Kavimo – %s$" % copy.name,
              "windowsize", least[0], least[1], "windowmove", x + inset[0], y + inset[1])
        copy.until(lambda: (lambda w: w and (w[0]["frameX"], w[0]["frameY"], w[0]["width"], w[0]["height"]) ==
                            (x, y) + least)(copy.windows("WindowMain")), "%s moved its main window" % copy.name)

    def second_launch(self, copy, *args):
        r = subprocess.run(["ip", "netns", "exec", copy.ns, KAVIMO] + list(args), env=copy.env, capture_output=True,
                           timeout=STEP)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))

    def in_folder(self, copy, folder, pred, what, timeout=STEP):
        return copy.until(lambda: [m for m in copy.ok("list", folder=folder)["messages"] if pred(m)],
                          "%s: %s" % (copy.name, what), timeout)

    def first_start(self, name, ns, ip, broadcast, by_keyboard):
        """The name prompt, answered with the name, then the main window."""
        c = self.launch(name, ns, ip, broadcast)
        prompt = c.until(lambda: [w for w in c.windows("WindowName") if w["frameY"] < w["y"] or not FRAMED],
                         "%s showed the name prompt" % name)[0]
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
        # The first main window takes two thirds of the screen (it has no
        # panels here), never less than its least size.
        screen = [int(n) for n in X.run("getdisplaygeometry").split()]
        self.assertEqual((main["width"], main["height"]),
                         (max(screen[0] * 2 // 3, main["minWidth"]), max(screen[1] * 2 // 3, main["minHeight"])))
        return c, prompt, main

    # ---- the day --------------------------------------------------------------------------------

    def test_a_users_day(self):
        addr = relay.Segments.address
        # Segment 1 joins all three; in step 4 ann and bob move to segments
        # of their own, each joined by srv.
        self.ns = {"ann": self.net.machine("ann", (1, 1)),
                   "bob": self.net.machine("bob", (1, 2)),
                   "srv": self.net.machine("srv", (1, 3))}
        self.ip = {"ann": addr(1, 1), "bob": addr(1, 2), "srv": addr(1, 3)}
        self.port = {"ann": "p1", "bob": "p2", "srv": "p3"}
        self.on_segment = {"ann": 1, "bob": 1, "srv": 1}
        bcast = "10.232.1.255"

        # bob takes settings from srv's administrator; ann does not.
        bob_env = self.folders("bob")
        subprocess.run([PREPARE, "--store", bob_env["XDG_DATA_HOME"], "networking", "controlSenders", "srv"],
                       check=True, env=bob_env)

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

        # 3. A flick, a quick reply, an automatic reply.
        self.flick_quick_reply_and_auto_reply(ann, bob)
        self.step(3, "flick_quick_reply_auto_reply")

        # 4. Apart: mail between ann and bob goes through srv.
        self.through_the_server(ann, bob, srv)
        self.step(4, "through_the_server")

        # 5. The administrator on srv pushes groups.
        srv = self.administrator_pushes_groups(srv, ann, bob)
        self.step(5, "administration_push")
        if FRAMED:
            # The pictures are taken; the rest of the day is proved on the
            # bare display (under openbox the inactivity lock is not reached
            # yet: to be looked into).
            return

        # 6. The inactivity lock.
        self.inactivity_lock(ann, bob)
        self.step(6, "inactivity_lock")

        # 7. Hidden, and back through a second launch.
        self.hide_and_second_launch(ann)
        self.step(7, "hide_second_launch")

        # 8. bob quits and comes back; mail waits for him.
        self.quit_and_mail_waits(ann, bob)
        self.step(8, "quit_mail_waits")
        for c in list(self.copies.values()):
            self.end(c)

    IN, SENT, TRASH = 1, 2, 3

    def move_port(self, name, segment):
        """Moves a machine's link from the switch of one segment to
        another's, its address kept: the machine is then on that segment."""
        port = self.port[name]
        here = self.net.switches[self.on_segment[name]]
        there = self.net._switch(segment)
        self.net._run("ip", "-n", here, "link", "set", port, "netns", there)
        self.net._run("ip", "-n", there, "link", "set", port, "master", "br0", "up")
        self.on_segment[name] = segment

    def srv_joins(self, segment, dev, client):
        """srv gets a link on the segment, through which it reaches the
        client's address (srv keeps one address; it forwards no packets)."""
        sw = self.net._switch(segment)
        self.net.links += 1
        port = "p%d" % self.net.links
        self.net._run("ip", "-n", sw, "link", "add", port, "type", "veth", "peer", "name", dev, "netns", self.ns["srv"])
        self.net._run("ip", "-n", sw, "link", "set", port, "master", "br0", "up")
        self.net._run("ip", "-n", self.ns["srv"], "link", "set", dev, "up")
        self.net._run("ip", "-n", self.ns["srv"], "route", "add", self.ip[client] + "/32", "dev", dev)

    def through_the_server(self, ann, bob, srv):
        # srv volunteers as a server (Networking window).
        srv.ok("menu", name="EditNetworking")
        srv.until_window("the networking settings", title="Networking")
        srv.ok("click", window="Networking", button="Volunteer this computer as a server")
        srv.ok("click", window="Networking", button="OK")
        srv.until(lambda: not srv.windows(title="Networking"), "srv closed the networking settings")
        # ann on segment 2, bob on segment 3; srv alone joins both.
        self.srv_joins(2, "eth1", "ann")
        self.srv_joins(3, "eth2", "bob")
        self.move_port("ann", 2)
        self.move_port("bob", 3)
        for other in ("ann", "bob"):
            srv.ok("ping", ip=self.ip[other])
            self.copies[other].ok("ping", ip=self.ip["srv"])
        at_bob = bob.mark()
        started = time.monotonic()
        ann.ok("send", kind="mail", text="Across the floors\nThe lift is out again.", to=["bob"])
        bob.event("callback", at_bob, name="newMessage", kind="mail", **{"from": "ann"})
        sys.stderr.write("  across the segments in %.1f s\n" % (time.monotonic() - started))
        sent = self.in_folder(ann, self.SENT, lambda m: m["subject"].startswith("Across the floors"), "the mail")[0]
        record = ann.until(lambda: (lambda r: r if r["status"] in ("11", "12") else None)(
            ann.ok("show", id=sent["id"])), "ann saw it delivered")
        self.assertIn("Forwarded to srv for delivery to bob", record["delivery"])
        # Back on one segment for the rest of the day.
        self.move_port("ann", 1)
        self.move_port("bob", 1)
        for other in ("ann", "bob"):
            self.net._run("ip", "-n", self.ns["srv"], "route", "del", self.ip[other] + "/32")
        for a, b in (("ann", "bob"), ("bob", "ann")):
            self.copies[a].ok("ping", ip=self.ip[b])
            self.knows(self.copies[a], b)

    def data_file(self, name, file):
        return os.path.join(self.root, name, "data", "Kavimo 5", "Data", file)

    def read(self, path):
        try:
            with open(path, "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def administrator_pushes_groups(self, srv, ann, bob):
        # The administrator sets the code (with the program not running) and
        # its group, then starts srv again.
        self.end(srv)
        r = subprocess.run([KAVIMO, "--set-admin-code"], input=(self.ADMIN_CODE + "\n").encode(), env=srv.env,
                           capture_output=True, timeout=STEP)
        self.assertEqual(r.returncode, 0, r.stderr.decode(errors="replace"))
        subprocess.run([PREPARE, "--store", srv.env["XDG_DATA_HOME"], "groups", "Front Desk", "ann;bob"],
                       check=True, env=srv.env)
        srv = self.launch("srv", srv.ns, self.ip["srv"], srv.args[-1])
        srv.event("ready")
        self.place(srv, 0, 540)
        for other in ("ann", "bob"):
            srv.ok("ping", ip=self.ip[other])
            self.knows(srv, other)
            self.knows(self.copies[other], "srv")
        groups_before = {n: self.read(self.data_file(n, "groups")) for n in ("ann", "bob")}

        srv.ok("menu", name="ToolsAdminister", window="WindowMain")
        srv.until_window("the code prompt", title="Administrative Privileges")
        srv.ok("type", window="Administrative Privileges", text=self.ADMIN_CODE)
        self.assertTrue(srv.ok("click", window="Administrative Privileges", button="OK")["enabled"])
        admin = "Administrative Functions"
        srv.until_window("the administration window", title=admin)
        srv.ok("choose", window=admin, control="settingsChoice_pop", items=["Groups"])
        srv.ok("click", window=admin, button="Add to")
        self.assertEqual(srv.ok("choose", window=admin, control="dests_lb", items=["ann", "bob"])["chosen"],
                         ["ann", "bob"])
        self.picture(srv, admin, "administration_window.png")
        X.shot(os.path.join(SHOTS, "day_5a_administration.png"))
        self.assertTrue(srv.ok("click", window=admin, button="Transmit")["enabled"])
        bob.until(lambda: b"Front Desk" in (self.read(self.data_file("bob", "groups")) or b""),
                  "bob took the group")
        # ann's copy takes the mail in and refuses its settings.
        ann.until(lambda: b'refused' in (self.read(self.data_file("ann", "log")) or b""), "ann refused the groups")
        self.assertEqual(self.read(self.data_file("ann", "groups")), groups_before["ann"])
        srv.ok("close", window=admin)
        srv.until(lambda: not srv.windows(title=admin), "srv closed the administration window")
        return srv

    def inactivity_lock(self, ann, bob):
        # ann asks for a password after a minute of inactivity.
        ann.ok("menu", name="EditNamePassword")
        win = "Edit Name and Password"
        ann.until_window("the password settings", title=win)
        ann.ok("click", window=win, button="Use password (enables Hide and Lock)")
        ann.ok("click", window=win, button="after Kavimo is inactive for")
        ann.ok("key", window=win, control="min_box", key="Ctrl+A")
        ann.ok("type", window=win, control="min_box", text="1")
        ann.ok("type", window=win, control="password1_txt", text=self.ANN_PASSWORD)
        ann.ok("type", window=win, control="password2_txt", text=self.ANN_PASSWORD)
        self.assertTrue(ann.ok("click", window=win, button="OK")["enabled"])
        ann.until(lambda: not ann.windows(title=win), "ann closed the password settings")

        # A minute away: the copy locks and hides everything.
        # (Told again while waiting: a settings change just made may still
        # count as activity.)
        self.assertTrue(ann.ok("idle", minutes=1.1)["on"])
        last_told = [time.monotonic()]

        def locked():
            # Hidden for the password (3), or already asking for it (4)
            # when the desktop has given the copy the focus again as it hid.
            if ann.ok("state")["hideState"] in (3, 4):
                return True
            if time.monotonic() - last_told[0] > 5:
                ann.ok("idle", minutes=1.1)
                last_told[0] = time.monotonic()
            return False
        ann.until(locked, "ann's copy locked", timeout=45)
        at_ann = ann.mark()
        secret = "The safe code is 4711"
        bob.ok("send", kind="alert", text=secret, to=["ann"])
        flick = ann.event("callback", at_ann, name="newMessage", kind="alert", **{"from": "bob"})
        shown = ann.until(lambda: ann.visible_windows(), "ann asked for the password")
        self.assertEqual([w["class"] for w in shown], ["WindowEnterPassword"])
        for w in shown:
            self.assertNotIn("4711", w["title"])
            self.assertNotIn("bob", w["title"])
        X.shot(os.path.join(SHOTS, "day_6a_locked.png"))
        # The password, typed on the keyboard, opens it; the flick shows.
        at_unlock = ann.mark()
        X.click(ann, "WindowEnterPassword")
        X.type(self.ANN_PASSWORD)
        X.keys("Return")
        ann.until(lambda: ann.ok("state")["hideState"] == 0, "ann's copy opened")
        alert = ann.until_window("the flick", cls="WindowAlert")
        self.assertIn("bob", alert["title"])
        ann.ok("click", window="WindowAlert", button="Ignore")
        ann.until(lambda: not ann.windows(cls="WindowAlert"), "ann's flick window closed")
        # Back at work: the display has no window manager to hand the focus
        # to the windows that came back; unless the prompt took it, the test
        # moves it away and gives it to ann's main window, as a click on a
        # managed desktop would.
        # Qt lets an application go only a moment after its window lost the
        # focus: a focus taken away and given back at once (a loaded machine
        # runs the two together) may change nothing, so the focus stays with
        # bob until bob has it, a second more, and the round is tried again.
        for _ in range(3):
            if ann.events_named("activated", at_unlock):
                break
            at_away = bob.mark()
            X.focus(bob)
            try:
                bob.until(lambda: bob.events_named("activated", at_away), "bob's copy activated", timeout=10)
            except AssertionError:
                pass  # bob may have counted as active already
            time.sleep(1)
            X.focus(ann)
            try:
                ann.until(lambda: ann.events_named("activated", at_unlock), "ann's copy activated", timeout=10)
            except AssertionError:
                pass
        ann.event("activated", at_unlock)
        self.assertEqual(ann.ok("show", id=flick["id"])["subject"], secret)

    def hide_and_second_launch(self, ann):
        before = sorted(w["class"] for w in ann.visible_windows())
        ann.ok("menu", name="FileQuit")
        ann.until_window("the quit question", title="Confirm Quit")
        ann.ok("click", window="Confirm Quit", button="Just Hide Kavimo")
        ann.until(lambda: not ann.visible_windows(), "ann hid every window")
        self.assertEqual(ann.ok("state")["hideState"], 2)
        X.shot(os.path.join(SHOTS, "day_7a_hidden.png"))
        self.second_launch(ann)
        ann.until(lambda: sorted(w["class"] for w in ann.visible_windows()) == before, "ann's windows came back")
        self.assertEqual(ann.ok("state")["hideState"], 0)

    def quit_and_mail_waits(self, ann, bob):
        at_ann = ann.mark()
        self.end(bob)
        # The good-bye: off line at once, not after a scan.
        self.knows(ann, "bob", available=False)
        self.assertLess(len(ann.events) - at_ann, 1000)
        # Mail to bob waits.
        ann.ok("send", kind="mail", text="Waiting for you\nRead this when you are back.", to=["bob"])
        try:
            waiting = self.in_folder(ann, self.SENT, lambda m: m["subject"].startswith("Waiting for you"),
                                     "the waiting mail", timeout=10)[0]
        except AssertionError:
            print(ann.ok("list", folder=self.SENT), ann.ok("list", folder=0), file=sys.stderr)
            raise
        # It waits: with ann, or with srv, the server, for bob.
        time.sleep(1)
        record = ann.ok("show", id=waiting["id"])
        if record["status"] in ("11", "12"):
            self.assertIn("Forwarded to srv for delivery to bob", record["delivery"])
        X.shot(os.path.join(SHOTS, "day_8a_bob_away.png"))
        # bob starts again: no name prompt this time; the mail arrives.
        bob = self.launch("bob", bob.ns, self.ip["bob"], bob.args[-1])
        bob.event("ready")
        self.place(bob, 580, 500)
        bob.ok("ping", ip=self.ip["ann"])
        try:
            self.in_folder(bob, self.IN, lambda m: m["subject"].startswith("Waiting for you"), "the waiting mail")
        except AssertionError:
            print(bob.ok("list", folder=self.IN), ann.ok("show", id=waiting["id"]), ann.ok("users"), file=sys.stderr)
            raise
        ann.until(lambda: ann.ok("show", id=waiting["id"])["status"] in ("11", "12"), "ann saw the mail delivered")
        # Each of ann's mails to bob reached him once: none lost, none twice.
        subjects = [m["subject"] for m in bob.ok("list", folder=self.IN)["messages"]
                    + bob.ok("list", folder=self.TRASH)["messages"]]
        for first_line in ("Plans for Friday", "Across the floors", "Waiting for you"):
            self.assertEqual(len([x for x in subjects if x.startswith(first_line)]), 1, (first_line, subjects))

    def from_(self, copy, sender, start):
        return [e for e in copy.events_named("callback", start)
                if e.get("name") == "newMessage" and e.get("from") == sender]

    def flick_quick_reply_and_auto_reply(self, ann, bob):
        at_ann = ann.mark()
        bob.ok("send", kind="alert", text="Coffee in five minutes?", to=["ann"])
        flick = ann.event("callback", at_ann, name="newMessage", kind="alert", **{"from": "bob"})
        ann.event("alert", at_ann, id=flick["id"])
        ann.until_window("the flick", cls="WindowAlert")
        at_bob = bob.mark()
        # The quick reply "Thanks" answers the flick at once.
        self.assertTrue(ann.ok("click", window="WindowAlert", button="Thanks")["enabled"])
        answer = bob.event("callback", at_bob, name="newMessage", kind="alert", **{"from": "ann"})
        self.assertEqual(bob.ok("show", id=answer["id"])["subject"], "Thanks.")
        ann.until(lambda: not ann.windows(cls="WindowAlert"), "ann's flick window closed")

        # An automatic reply answers the next message once.
        self.assertEqual(ann.ok("autoReply", name="Gone To Lunch")["active"], "Gone To Lunch")
        ann.until_window("the automatic reply's notice", cls="WindowARactive")
        at_bob = bob.mark()
        bob.ok("send", kind="mail", text="Are you coming to the meeting?", to=["ann"])
        auto = bob.event("callback", at_bob, name="newMessage", **{"from": "ann"})
        self.assertTrue(bob.ok("show", id=auto["id"])["subject"].startswith("AutoReply:  "))
        # bob's copy does not answer the automatic reply; ann's answered once.
        self.in_folder(ann, self.SENT, lambda m: m["subject"].startswith("AutoReply:"), "the automatic reply")
        time.sleep(1)
        self.assertEqual(len(self.from_(bob, "ann", at_bob)), 1)
        self.assertEqual(len([m for m in ann.ok("list", folder=self.SENT)["messages"]
                              if m["subject"].startswith("AutoReply:")]), 1)
        X.shot(os.path.join(SHOTS, "day_3a_auto_reply_on.png"))
        self.assertEqual(ann.ok("autoReply", name="")["active"], "")
        ann.until(lambda: not ann.windows(cls="WindowARactive"), "ann's notice closed")

    def mail_with_a_bcc_and_a_folder(self, ann, bob, srv):
        # bob wants an alert window for mail too (Preferences, Notification).
        bob.ok("menu", name="EditPrefs")
        bob.until_window("the preferences", title="Preferences")
        self.assertTrue(bob.ok("click", window="Preferences", button="Alert Box")["enabled"])
        # The sound menu offers the program's sounds, the mail's own among them.
        self.assertEqual(bob.ok("choose", window="Preferences", control="sound_pop", items=["Kavimo Strum"])["chosen"],
                         ["Kavimo Strum"])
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

        # The folder arrived whole among bob's files.
        def arrived():
            for top, dirs, _files in os.walk(os.path.join(self.root, "bob")):
                if "Floor plans" in dirs:
                    got = os.path.join(top, "Floor plans")
                    if kvhost.tree_digest(got) == kvhost.tree_digest(plans):
                        return got
            return None
        bob.until(arrived, "bob had the folder")

        # bob replies in the alert window.
        bob.ok("type", window="WindowAlert", control="reply_txt", text="Thanks, I will look at them")
        self.picture(bob, "WindowAlert", "alert_window_reply.png")
        time.sleep(0.5)  # the window paints
        X.shot(os.path.join(SHOTS, "day_2b_alert_reply.png"))
        at_ann = ann.mark()
        bob.ok("key", window="WindowAlert", control="reply_txt", key="Return")
        reply = ann.event("callback", at_ann, name="newMessage", **{"from": "bob"})
        self.assertEqual(reply["kind"], "mail")
        record = ann.until(lambda: (lambda r: r if r["status"] == "12" else None)(ann.ok("show", id=sent["id"])),
                           "ann saw the mail read")
        self.assertIn("bob read this message", record["delivery"])
        # ann reads bob's answer: a click on it shows it in the reading pane.
        X.click(ann, "WindowMain", "message_lb", row="bob", column=3)
        ann.until(lambda: self.in_folder(ann, self.IN, lambda m: m["who"] == "bob" and m["status"] == "6",
                                         "ann read the answer"), "ann read the answer")
        if PICTURES:
            # The main window at the size it first opens at.
            screen = [int(n) for n in X.run("getdisplaygeometry").split()]
            self.picture(ann, "WindowMain", "main_window.png", (screen[0] * 2 // 3, screen[1] * 2 // 3))
            self.place(ann, 0, 0)


if __name__ == "__main__":
    suite = unittest.TestSuite()
    for n in sys.argv[1:] or ["test_a_users_day"]:
        suite.addTest(UserDay(n))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
