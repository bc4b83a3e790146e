"""The real program on a Linux desktop of the test's own: Xvfb on a free
display, the openbox window manager, a system tray (trayer) and a private
session bus with a notification service that records what it is asked to
show (notice_service.py). The program is driven through its test driver;
positions are read from the driver's window list, frame included, and the
tray icon's place from the display (xwininfo).

  - Just Hide, minimising and locking, each undone by a second launch or
    the tray icon's click (the password first when locked), leave the tray
    icon in the tray and every window at its place;
  - five flicks open five alerts that cascade 20/20 by their frames and all
    stay on screen;
  - with no tray, a mail arriving in the background shows one notification
    and the launcher count; coming back withdraws both; while locked the
    notification names neither sender nor text;
  - the tray icon's menu names the program: its Show entry brings the
    hidden windows back, its Quit quits;
  - a mail arriving while the program hides is a notification; clicking it
    brings the program back with that mail selected in In, and a click on
    another program's notification does nothing;
  - started again, the main window opens where it was, frame included; an
    alert whose kept place is off the screen comes back on it;
  - an idle program costs no more CPU than an idle kvnode, whatever its
    windows show (a selected mail with an attachment, an alert open, in the
    background, hidden, locked), and none of its own timers wakes it;
  - the inactivity lock comes after its minutes though the window manager
    minimised and activated the main window meanwhile, and not while the
    user keeps typing;
  - a networking file cut inside its pass phrase keeps the copy off the
    network (no TCP or UDP socket, a peer's ping unanswered) while its
    alert asks for the pass phrase; the phrase entered, the copy listens
    and the peer's mail under that phrase arrives.

Root (network namespaces), Xvfb, openbox, trayer, xwininfo, xdotool,
dbus-daemon and the system's python3 with python3-dbus and python3-gi are
needed (scripts/deps.sh --tests); it is skipped otherwise. No fixed sleeps
but the CPU sampling spans: every wait is on an event with a deadline.
"""

import json
import os
import shutil
import subprocess
import sys
import threading
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_e2e_test as appe2e  # noqa: E402
from kvhost import Host, TIMEOUT  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
NOTICE_SERVICE = os.path.join(HERE, "notice_service.py")
SYSTEM_PYTHON = "/usr/bin/python3"
SCREEN = (1280, 1024)
PASSWORD = "Sesame"
# The CPU sampling span, in seconds, of each window state.
IDLE_SPAN = float(os.environ.get("KV_IDLE_SPAN", "3"))


def skip_reason():
    why = appe2e.Network.skip_reason()
    if why:
        return why
    for tool, package in (("Xvfb", "xvfb"), ("openbox", "openbox"), ("trayer", "trayer"),
                          ("xwininfo", "x11-utils"), ("xdotool", "xdotool"), ("dbus-daemon", "dbus")):
        if not shutil.which(tool):
            return "needs %s (Debian package %s)" % (tool, package)
    if subprocess.run([SYSTEM_PYTHON, "-c", "import dbus, gi"], capture_output=True).returncode != 0:
        return "needs python3-dbus and python3-gi for %s" % SYSTEM_PYTHON
    return None


def until(check, what, timeout=TIMEOUT):
    end = time.time() + timeout
    while True:
        value = check()
        if value:
            return value
        if time.time() > end:
            raise AssertionError("never " + what)
        time.sleep(0.05)


class Desktop:
    """A display with a window manager, a tray when asked, and a session bus
    whose notification service is the test's."""

    def __init__(self, root, tray=True, screen=SCREEN):
        self.procs = []
        self.screen = screen
        try:
            self._start(root, tray)
        except BaseException:
            self.close()
            raise

    def _start(self, root, tray):
        self.notices, self.cond = [], threading.Condition()
        read_fd, write_fd = os.pipe()
        # -noreset: without it the server starts over whenever its last client
        # leaves (each xwininfo and xprop below), and a client that connects
        # meanwhile, the tray or the window manager at their start, is turned
        # away ("cannot open display").
        xvfb = subprocess.Popen(["Xvfb", "-displayfd", str(write_fd), "-screen", "0", "%dx%dx24" % self.screen,
                                 "-nolisten", "tcp", "-noreset"], pass_fds=(write_fd,), stderr=subprocess.DEVNULL)
        self.procs.append(xvfb)
        os.close(write_fd)
        number = b""
        with os.fdopen(read_fd, "rb") as f:
            number = f.readline().strip()
        if not number:
            raise AssertionError("Xvfb gave no display")
        self.display = ":" + number.decode()
        self.env = dict(os.environ, DISPLAY=self.display)
        self.env.pop("QT_QPA_OFFSCREEN_NO_GLX", None)
        bus = subprocess.Popen(["dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address",
                                "--address", "unix:path=" + os.path.join(root, "bus")],
                               stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        self.procs.append(bus)
        self.env["DBUS_SESSION_BUS_ADDRESS"] = bus.stdout.readline().decode().strip()
        service = subprocess.Popen([SYSTEM_PYTHON, NOTICE_SERVICE], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   env=self.env)
        self.procs.append(service)
        self.service = service
        threading.Thread(target=self._read, args=(service,), daemon=True).start()
        self.wait_notice(lambda n: n.get("ready"), "the notification service ready")
        # The tray first: the window manager takes it into its dock as it starts.
        self.tray = None
        if tray:
            self.procs.append(subprocess.Popen(
                ["trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "96",
                 "--heighttype", "pixel", "--height", "32", "--SetDockType", "true", "--transparent", "false"],
                env=self.env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
            until(lambda: self.window_named("panel"), "saw the tray")
        self.procs.append(subprocess.Popen(["openbox", "--sm-disable"], env=self.env,
                                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL))
        until(lambda: "_NET_SUPPORTING_WM_CHECK(WINDOW)" in self.run("xprop", "-root"), "saw the window manager")
        if tray:
            self.tray = until(lambda: (lambda wid: wid if wid and self.info(wid).get("map") == "IsViewable" else None)(
                self.window_named("panel")), "saw the tray in the dock")

    def close(self):
        for p in reversed(self.procs):
            if p.poll() is None:
                p.terminate()
                try:
                    p.wait(5)
                except subprocess.TimeoutExpired:
                    p.kill()
                    p.wait()

    def run(self, *args):
        r = subprocess.run(list(args), capture_output=True, text=True, env=self.env, timeout=30)
        return r.stdout if r.returncode == 0 else ""

    def _read(self, proc):
        for line in proc.stdout:
            try:
                record = json.loads(line)
            except ValueError:
                continue
            with self.cond:
                self.notices.append(record)
                self.cond.notify_all()

    def mark(self):
        with self.cond:
            return len(self.notices)

    def click_notice(self, nid, action="default"):
        """The user clicks notification nid (its default action) or chooses one of its actions."""
        start = self.mark()
        self.service.stdin.write((json.dumps({"invoke": nid, "action": action}) + "\n").encode())
        self.service.stdin.flush()
        self.wait_notice(lambda n: n.get("invoked") == nid, "the action invoked", start)

    def calls(self, start=0, call=None):
        with self.cond:
            return [n for n in self.notices[start:] if call is None or n.get("call") == call]

    def wait_notice(self, pred, what, start=0, timeout=TIMEOUT):
        end = time.time() + timeout
        with self.cond:
            while True:
                for n in self.notices[start:]:
                    if pred(n):
                        return n
                left = end - time.time()
                if left <= 0:
                    raise AssertionError("no %s: %s" % (what, self.notices[start:]))
                self.cond.wait(min(left, 0.5))

    # ---- the display, as xwininfo reads it --------------------------------------------------

    def window_named(self, name):
        for line in self.run("xwininfo", "-root", "-tree").splitlines():
            parts = line.split()
            if parts and parts[0].startswith("0x") and '"%s"' % name in line:
                return int(parts[0], 16)
        return None

    def info(self, wid):
        """Map state, absolute place and parent window of a window."""
        out = self.run("xwininfo", "-children", "-id", str(wid)) + self.run("xwininfo", "-id", str(wid))
        info = {}
        for line in out.splitlines():
            line = line.strip()
            if line.startswith("Parent window id:"):
                info["parent"] = int(line.split()[3], 16)
            elif line.startswith("Root window id:"):
                info["root"] = int(line.split()[3], 16)
            elif line.startswith("Map State:"):
                info["map"] = line.split()[2]
            elif line.startswith("Absolute upper-left X:"):
                info["x"] = int(line.split()[3])
            elif line.startswith("Absolute upper-left Y:"):
                info["y"] = int(line.split()[3])
            elif line.startswith("Width:"):
                info["width"] = int(line.split()[1])
            elif line.startswith("Height:"):
                info["height"] = int(line.split()[1])
        return info

    def screenshot(self, name):
        """The whole display, frames and tray included, as SHOTS/name."""
        os.makedirs(appe2e.SHOTS, exist_ok=True)
        path = os.path.join(appe2e.SHOTS, name)
        subprocess.run([sys.executable, os.path.join(HERE, "..", "..", "scripts", "xshot.py"), path,
                        "--display", self.display], check=True, env=self.env, capture_output=True)
        return path

    def xdotool(self, *args):
        r = subprocess.run(["xdotool"] + [str(a) for a in args], capture_output=True, text=True, env=self.env,
                           timeout=30)
        if r.returncode != 0:
            raise AssertionError("xdotool %s: %s" % (" ".join(map(str, args)), r.stderr))
        return r.stdout


class DesktopCase(appe2e.AppCase):
    TRAY = True
    SCREEN = SCREEN

    def setUp(self):
        why = skip_reason()
        if why:
            self.skipTest(why)
        super().setUp()
        self.desktop = Desktop(self.root, tray=self.TRAY, screen=self.SCREEN)
        self.addCleanup(self.desktop.close)

    def user(self, name, password=None):
        user = appe2e.User(self.root, name, password)
        user.env.update(self.desktop.env, QT_QPA_PLATFORM="xcb")
        user.env.pop("QT_QPA_OFFSCREEN_NO_GLX", None)
        return user

    def program_and_peer(self, name, peer_name, password=None):
        """The program and a kvnode peer on machines of their own on one segment."""
        net = appe2e.Network()
        self.addCleanup(net.close)
        ns_app, ns_peer = net.machine(1), net.machine(2)
        ip_app, ip_peer = appe2e.Network.SUBNET + "1", appe2e.Network.SUBNET + "2"
        user = self.user(name, password)
        app = self.launch(ns_app, user, ["--bind", ip_app, "--broadcast", appe2e.Network.SUBNET + "255"])
        app.event("ready")
        peer = Host(peer_name, os.path.join(self.root, "peer"), 3762, bind=ip_peer, udp=True,
                    broadcast=appe2e.Network.SUBNET + "255", netns=ns_peer, passphrase="lemontig")
        self.addCleanup(peer.kill)
        peer.command("ping", ip=ip_app)
        peer.wait_status(name, True)
        app.until(lambda: any(u["name"] == peer_name and u["available"] for u in app.command("users")["users"]),
                  "learned of the peer")
        return app, peer, ns_app, user

    # ---- what the display shows of the program ---------------------------------------------------

    @staticmethod
    def framed(app):
        """The program's visible windows (not its tray icon) by class, once
        the window manager has framed each of them."""
        def look():
            shown = {w["name"] or w["title"]: w for w in app.visible_windows() if w["class"] != "QSystemTrayIconSys"}
            if shown and all(w["frameY"] < w["y"] for w in shown.values()):
                return shown
            return None
        return app.until(look, "framed its windows")

    def settled(self, app):
        """The framed windows once the window manager has stopped placing
        them: two reads a moment apart agree."""
        last = [None]

        def look():
            now = {k: self.place(w) for k, w in self.framed(app).items()}
            same, last[0] = now == last[0], now
            return same
        app.until(look, "settled its windows' places")
        return self.framed(app)

    def assert_on_screen(self, w):
        """The whole window, frame and title bar included, is on the screen."""
        self.assertGreaterEqual(w["frameX"], 0, w)
        self.assertGreaterEqual(w["frameY"], 0, w)
        self.assertLessEqual(w["frameX"] + w["frameWidth"], SCREEN[0], w)
        self.assertLessEqual(w["frameY"] + w["frameHeight"], SCREEN[1], w)

    @staticmethod
    def place(w):
        return (w["frameX"], w["frameY"], w["width"], w["height"])

    def just_hide(self, app):
        """Quit's Just Hide, as the user chooses it with the program in front."""
        app.command("activate")  # in the background Quit quits without asking
        app.command("menu", name="FileQuit")
        app.until(lambda: [w for w in app.visible_windows() if w["title"] == "Confirm Quit"], "asked")
        app.command("click", window="Confirm Quit", button="Just Hide Kavimo")
        app.until(lambda: not TrayAndPlaces.shown(app), "hid every window")

    def tray_icon(self, app):
        """The tray icon's window on the display, once it sits in the tray."""
        def look():
            icons = [w for w in app.command("windows")["windows"] if w["class"] == "QSystemTrayIconSys"]
            if not icons or not icons[0]["id"]:
                return None
            info = self.desktop.info(int(icons[0]["id"]))
            if info.get("map") == "IsViewable" and info.get("parent") not in (None, info.get("root")):
                return info
            return None
        return app.until(look, "put its icon in the tray")

    def assert_in_tray(self, app, icon):
        now = self.tray_icon(app)
        self.assertEqual((now["x"], now["y"], now["width"], now["height"]),
                         (icon["x"], icon["y"], icon["width"], icon["height"]))
        # Inside the tray's own window.
        tray = self.desktop.info(self.desktop.tray)
        self.assertTrue(tray["x"] <= now["x"] < tray["x"] + tray["width"], (now, tray))
        self.assertTrue(tray["y"] <= now["y"] < tray["y"] + tray["height"], (now, tray))


class TrayAndPlaces(DesktopCase):
    def test_hiding_minimising_and_locking_leave_the_tray_icon_and_every_window_in_place(self):
        ns = self.one_namespace()
        user = self.user("Front Desk", PASSWORD)
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        icon = self.tray_icon(app)
        app.command("menu", name="EditPrefs")
        before = app.until(lambda: (lambda f: f if len(f) == 2 else None)(self.framed(app)), "opened the preferences")
        self.assertEqual(sorted(before), ["Preferences", "WindowMain"])
        # A place of the test's own, away from where the window manager put it.
        app.command("move", window="WindowMain", x=140, y=90)
        app.command("move", window="Preferences", x=700, y=200)
        app.until(lambda: (lambda f: f if f["WindowMain"]["frameX"] == 140 and f["Preferences"]["frameX"] == 700
                           else None)(self.framed(app)), "moved the windows")
        before = self.settled(app)

        def just_hide():
            self.just_hide(app)

        def lock():
            app.command("menu", name="appHideLock")
            app.until(lambda: app.command("state")["hideState"] == 3, "locked")
            app.until(lambda: not self.shown(app), "hid every window")

        def minimise():
            for w in before.values():
                self.desktop.xdotool("windowminimize", "--sync", int(w["id"]))
            app.until(lambda: all(w["minimized"] for w in self.shown(app)), "was minimised")

        def second_launch():
            self.second_launch(ns, user)

        def tray_click():
            now = self.tray_icon(app)
            self.desktop.xdotool("mousemove", "--sync", now["x"] + now["width"] // 2, now["y"] + now["height"] // 2)
            self.desktop.xdotool("click", 1)

        cases = [
            ("Just Hide, then a second launch", just_hide, second_launch, False),
            ("Just Hide, then the tray icon's click", just_hide, tray_click, False),
            ("minimised, then the tray icon's click", minimise, tray_click, False),
            ("minimised, then a second launch", minimise, second_launch, False),
            ("Hide and lock, then a second launch", lock, second_launch, True),
            ("Hide and lock, then the tray icon's click", lock, tray_click, True),
        ]
        for name, away, back, locked in cases:
            started = time.monotonic()
            with self.subTest(name):
                away()
                self.assert_in_tray(app, icon)
                back()
                if locked:
                    prompt = app.until(lambda: [w for w in self.shown(app)], "asked for the password")
                    self.assertEqual([w["class"] for w in prompt], ["WindowEnterPassword"])
                    self.assert_in_tray(app, icon)
                    app.command("type", window="WindowEnterPassword", text=PASSWORD)
                    # OK comes on once the check beside the loop has answered.
                    app.until(lambda: app.read("WindowEnterPassword", "ok_but")["enabled"], "checked the password")
                    app.command("click", window="WindowEnterPassword", button="OK")
                after = app.until(lambda: (lambda f: f if sorted(f) == sorted(before) and
                                           not any(w["minimized"] for w in f.values()) else None)(self.framed(app)),
                                  "brought every window back")
                for cls, w in before.items():
                    self.assertEqual(self.place(after[cls]), self.place(w), "%s: %s" % (name, cls))
                    self.assertEqual((after[cls]["x"], after[cls]["y"]), (w["x"], w["y"]), "%s: %s" % (name, cls))
                self.assert_in_tray(app, icon)
                self.assertEqual(app.command("state")["hideState"], 0)
            sys.stderr.write("%s: %.1f s\n" % (name, time.monotonic() - started))
        # What the user has in front of them after the last case.
        self.desktop.screenshot("desktop_windows_back_in_place.png")
        self.assertEqual(app.quit(), 0)

        # Started again, the main window opens where it was, frame included.
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        again = self.settled(app)
        self.assertEqual(self.place(again["WindowMain"]), self.place(before["WindowMain"]))
        self.assertEqual(app.quit(), 0)

    def test_the_tray_icons_menu_names_the_program_and_brings_its_windows_back(self):
        ns = self.one_namespace()
        user = self.user("Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        before = self.settled(app)
        self.just_hide(app)
        icon = self.tray_icon(app)
        self.desktop.xdotool("mousemove", "--sync", icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2)

        def tray_menu():
            state = app.command("state")
            return state if state["popup"] == "trayMenu" else None
        def within(seconds):
            try:
                return app.until(tray_menu, "opened the tray icon's menu", timeout=seconds)
            except AssertionError:
                return None
        def open_menu():
            # A user whose press goes unanswered presses again: on a loaded
            # machine a press now and then never reaches the icon's window.
            menu = None
            for attempt in range(3):
                self.desktop.xdotool("mousedown", 3)
                try:
                    menu = within(5)
                finally:
                    self.desktop.xdotool("mouseup", 3)
                # A press answered late opens the menu after the release.
                menu = menu or within(2)
                if menu:
                    break
                sys.stderr.write("the tray icon's menu did not open on press %d\n" % (attempt + 1))
            self.assertIsNotNone(menu, "the tray icon's menu never opened")
            return menu
        menu = open_menu()
        self.assertEqual([(e["text"], e["enabled"]) for e in menu["popupEntries"]],
                         [("Show Kavimo", True), ("Quit Kavimo", True)])
        # The entry chosen from the keyboard, as in any open menu.
        self.desktop.xdotool("key", "--delay", "100", "Down", "Return")
        after = app.until(lambda: (lambda f: f if sorted(f) == sorted(before) else None)(self.framed(app)),
                          "brought its windows back")
        self.assertEqual(self.place(after["WindowMain"]), self.place(before["WindowMain"]))
        self.assertEqual(app.command("state")["popup"], "")
        self.assert_in_tray(app, icon)
        # Quit: the program's own quit, which asks as File › Quit does when
        # the program is in front, and the program ends.
        self.desktop.xdotool("mousemove", "--sync", icon["x"] + icon["width"] // 2, icon["y"] + icon["height"] // 2)
        open_menu()
        self.desktop.xdotool("key", "--delay", "100", "Down", "Down", "Return")

        def asked_or_ended():
            if app.proc.poll() is not None:
                return "ended"
            try:
                asked = [w for w in app.visible_windows() if w["title"] == "Confirm Quit"]
            except (AssertionError, OSError, ValueError):
                return "ended" if app.proc.poll() is not None else None
            return "asked" if asked else None
        if app.until(asked_or_ended, "quit or asked to") == "asked":
            app.command("click", window="Confirm Quit", button="Quit")
        self.assertEqual(app.proc.wait(TIMEOUT), 0)

    @staticmethod
    def shown(app):
        return [w for w in app.visible_windows() if w["class"] != "QSystemTrayIconSys"]

    def test_f1_opens_the_manual_as_the_help_menu_does_and_without_a_browser_says_so(self):
        ns = self.one_namespace()
        user = self.user("Front Desk")
        # A system with neither xdg-open nor a browser: the PATH holds ip alone.
        bare = os.path.join(self.root, "bare-bin")
        os.makedirs(bare)
        os.symlink(shutil.which("ip"), os.path.join(bare, "ip"))
        user.env["PATH"] = bare
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        self.framed(app)
        manual = os.path.join(os.path.dirname(appe2e.KAVIMO), "help", "index.html")

        def told():
            box = app.until(lambda: [w for w in app.visible_windows() if w["class"] == "QMessageBox"],
                            "told the user")
            said = (app.read("QMessageBox", "qt_msgbox_label")["text"],
                    app.read("QMessageBox", "qt_msgbox_informativelabel")["text"])
            app.command("click", window="QMessageBox", button="OK")
            app.until(lambda: not [w for w in app.visible_windows() if w["class"] == "QMessageBox"],
                      "closed the alert")
            return box, said

        # F1 from the keyboard, in the main window.
        at = app.command("where", window="WindowMain", control="outBox")
        self.desktop.xdotool("mousemove", "--sync", at["x"] + 20, at["y"] + 10)
        self.desktop.xdotool("click", 1)
        app.until(lambda: app.focused("WindowMain") == "outBox", "focused the new message")
        self.desktop.xdotool("key", "F1")
        _, by_key = told()
        self.assertEqual(by_key[0], "Kavimo can't open its manual.")
        self.assertIn("xdg-utils", by_key[1])
        self.assertTrue(by_key[1].endswith("\n" + manual), by_key[1])
        # Help > Kavimo Help says the same.
        app.command("menu", name="HelpLocal")
        self.assertEqual(told()[1], by_key)
        self.assertEqual(app.quit(), 0)

    def test_clicking_the_notification_of_a_mail_shows_that_mail(self):
        app, peer, _, _ = self.program_and_peer("Front Desk", "Back Office")
        early = peer.send(["Front Desk"], "An earlier note", kind="mail")
        peer.wait_delivered(early)
        self.just_hide(app)
        start = self.desktop.mark()
        peer.send(["Front Desk"], "The report is on your desk", kind="mail")
        shown = self.desktop.wait_notice(lambda n: n.get("call") == "Notify", "notification", start)
        self.assertEqual(shown["summary"], "Mail from Back Office")
        self.assertEqual(shown["actions"][:1], ["default"])
        self.assertFalse(self.shown(app), "the mail alone brings no window")

        # Another program's notification clicked first: it brings nothing up
        # (the service's signals arrive in the order sent).
        opened = app.mark()
        self.desktop.click_notice(shown["id"] + 100)
        self.desktop.click_notice(shown["id"])
        told = app.event("noticeOpened", opened)
        self.assertTrue(told["shown"], told)
        self.assertEqual(len(app.events_named("noticeOpened", opened)), 1)
        main = app.until(lambda: (lambda w: w if w and w["visible"] else None)(app.command("mainWindow")),
                         "showed the main window")
        self.assertEqual(main["folder"], "In")
        rows = app.rows("WindowMain", "message_lb")
        self.assertEqual(len(rows["selected"]), 1, rows)
        self.assertIn("The report is on your desk", json.dumps(rows["rows"][rows["selected"][0]]))
        report = [m for m in app.command("list", folder=1)["messages"] if m["subject"].startswith("The report")]
        self.assertEqual([m["id"] for m in report], [told["id"]])
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_five_alerts_cascade_by_their_frames_and_stay_on_screen(self):
        app, peer, _, _ = self.program_and_peer("Front Desk", "Back Office")
        for n in range(5):
            start = app.mark()
            peer.send(["Front Desk"], "Flick %d" % n, kind="alert")
            flick = app.event("callback", start, name="newMessage", kind="alert")
            alert = app.event("alert", start, id=flick["id"])
            if n == 0:
                # The first where five fit below it, low on the screen.
                first = app.until(lambda: [w for w in app.visible_windows() if w["title"] == alert["title"] and
                                           w["frameY"] < w["y"]], "showed the first alert")[0]
                app.command("move", window=alert["title"], x=300, y=SCREEN[1] - 120 - first["frameHeight"] - 4 * 20)

        def alerts():
            shown = [w for w in app.visible_windows() if w["class"] == "WindowAlert"]
            if len(shown) == 5 and all(w["frameY"] < w["y"] for w in shown):
                return shown
            return None
        shown = app.until(alerts, "showed five framed alerts")
        # In the order they opened: each 20 right of and 20 below the one before.
        shown.sort(key=lambda w: (w["frameY"], w["frameX"]))
        for before, after in zip(shown, shown[1:]):
            self.assertEqual((after["frameX"] - before["frameX"], after["frameY"] - before["frameY"]), (20, 20))
        for w in shown:
            self.assert_on_screen(w)

        # Dragged as far off the screen as the window manager lets it, the
        # alerts' place is kept; the next alert comes back on the screen with
        # its title bar in sight and in reach.
        last = shown[-1]
        # How far that is is the window manager's choice (openbox keeps a
        # part in sight): wait for the move, not for a place. The move is
        # asked again while it hasn't shown, as a window just framed may still
        # be placed by the window manager after the first request.
        def moved():
            if [w for w in app.visible_windows() if w["title"] == last["title"] and
                    w["frameX"] > last["frameX"] + 100]:
                return True
            app.command("move", window=last["title"], x=SCREEN[0] + 400, y=200)
            return False
        app.until(moved, "moved the alert towards the right edge")
        for w in shown:
            app.command("close", window=w["title"])
        app.until(lambda: not [w for w in app.visible_windows() if w["class"] == "WindowAlert"], "closed the alerts")
        start = app.mark()
        peer.send(["Front Desk"], "Flick again", kind="alert")
        flick = app.event("callback", start, name="newMessage", kind="alert")
        alert = app.event("alert", start, id=flick["id"])
        back = app.until(lambda: [w for w in app.visible_windows() if w["title"] == alert["title"] and
                                  w["frameY"] < w["y"]], "showed the alert again")[0]
        self.assertTrue(0 <= back["frameX"] and back["frameX"] + 64 <= SCREEN[0], back)
        self.assertTrue(0 <= back["frameY"] and back["y"] + 27 <= SCREEN[1], back)

        self.assertEqual(app.quit(), 0)
        peer.quit()


class NoticesWithoutTray(DesktopCase):
    TRAY = False

    def test_mail_in_the_background_is_one_notice_and_a_count_withdrawn_on_return_and_private_while_locked(self):
        app, peer, ns, user = self.program_and_peer("Front Desk", "Back Office", PASSWORD)
        self.assertFalse([w for w in app.command("windows")["windows"] if w["class"] == "QSystemTrayIconSys"])
        app.command("deactivate")
        self.assertEqual(app.command("state")["hideState"], 1)
        start = self.desktop.mark()
        peer.send(["Front Desk"], "The report is on your desk\nSecond line", kind="mail")
        shown = self.desktop.wait_notice(lambda n: n.get("call") == "Notify", "notification", start)
        self.assertEqual((shown["app"], shown["summary"], shown["body"]),
                         ("Kavimo", "Mail from Back Office", "The report is on your desk"))
        self.assertEqual(shown["hints"].get("desktop-entry"), "kavimo")
        count = self.desktop.wait_notice(lambda n: n.get("call") == "Update", "launcher count", start)
        self.assertEqual((count["uri"], count["count"], count["visible"]), ("application://kavimo.desktop", 1, True))
        self.assertEqual(len(self.desktop.calls(start, "Notify")), 1)

        # Coming back (a second launch: there is no tray) withdraws both.
        back = self.desktop.mark()
        self.second_launch(ns, user)
        closed = self.desktop.wait_notice(lambda n: n.get("call") == "CloseNotification", "withdrawal", back)
        self.assertEqual(closed["id"], shown["id"])
        count = self.desktop.wait_notice(lambda n: n.get("call") == "Update", "count taken off", back)
        self.assertEqual((count["count"], count["visible"]), (0, False))
        self.assertEqual(app.command("state")["hideState"], 0)

        # Locked: a mail is announced, but not from whom nor what it says.
        app.command("menu", name="appHideLock")
        app.until(lambda: app.command("state")["hideState"] == 3, "locked")
        locked = self.desktop.mark()
        peer.send(["Front Desk"], "Secret lunch plan", kind="mail")
        private = self.desktop.wait_notice(lambda n: n.get("call") == "Notify", "notification while locked", locked)
        text = json.dumps(private)
        for secret in ("Back Office", "Secret", "lunch"):
            self.assertNotIn(secret, text)
        self.assertEqual(private["summary"], "New messages")
        self.assertEqual(self.desktop.wait_notice(lambda n: n.get("call") == "Update", "count", locked)["count"], 1)
        self.assertEqual(app.quit(), 0)
        peer.quit()


class Idle(DesktopCase):
    TRAY = True

    def test_an_idle_program_costs_no_more_than_an_idle_kvnode_in_every_window_state(self):
        app, peer, ns, user = self.program_and_peer("Front Desk", "Back Office", PASSWORD)
        # A selected message with attachments: the main window's well shows it.
        folder = os.path.join(self.root, "attached")
        os.makedirs(folder)
        with open(os.path.join(folder, "notes.txt"), "w") as f:
            f.write("notes\n")
        start = app.mark()
        peer.send(["Front Desk"], "With a file", attachments=[os.path.join(folder, "notes.txt")])
        mail = app.event("callback", start, name="newMessage", kind="mail")
        self.framed(app)
        app.until(lambda: app.command("mainWindow")["rows"] == 1, "listed the mail")
        at = app.command("where", window="WindowMain", control="message_lb", row="Back Office", column=3)
        self.assertNotEqual(at.get("event"), "error", at)
        self.desktop.xdotool("mousemove", "--sync", at["x"] + at["width"] // 2, at["y"] + at["height"] // 2)
        self.desktop.xdotool("click", 1)
        app.until(lambda: app.command("mainWindow")["current"] == 0, "selected the mail")
        self.assertTrue(mail["id"])

        def ticks(pid):
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            return int(fields[11]) + int(fields[12])  # utime + stime, clock ticks

        def cost():
            """Clock ticks of the program and of the kvnode over the same span."""
            a, p = ticks(self.pid(app)), ticks(peer.proc.pid)
            time.sleep(IDLE_SPAN)
            return ticks(self.pid(app)) - a, ticks(peer.proc.pid) - p

        def hide():
            self.just_hide(app)

        def lock():
            self.second_launch(ns, user)
            app.until(lambda: TrayAndPlaces.shown(app), "came back")
            app.command("menu", name="appHideLock")
            app.until(lambda: app.command("state")["hideState"] == 3, "locked")
            app.until(lambda: not TrayAndPlaces.shown(app), "hid every window")

        def alert():
            start = app.mark()
            peer.send(["Front Desk"], "A flick", kind="alert")
            flick = app.event("callback", start, name="newMessage", kind="alert")
            shown = app.event("alert", start, id=flick["id"])
            app.until(lambda: [w for w in app.visible_windows() if w["title"] == shown["title"]],
                      "showed the alert")

        # Each state, what entering it starts (the well's pulse, a read
        # receipt, the alert's opening and sound) given some seconds to end.
        # The alert, its reply field holding the focus, stays open in the
        # states after its own.
        states = [("a mail with an attachment selected", lambda: None, 3),
                  ("an alert open in front", alert, 3),
                  ("in the background", lambda: app.command("deactivate"), 0.5),
                  ("hidden", hide, 0.5),
                  ("locked", lock, 0.5)]
        # A tick is 10 ms, so 0.1% of one processor is a tenth of a tick a
        # second: 3 ticks over 30 s. Over short spans a tick's rounding
        # decides, so never less than 2.
        allowance = max(2, int(IDLE_SPAN / 10))
        # Settled: half a second in which none of the program's own timers
        # fired (what entering the state started has ended, however slowly
        # a loaded machine ran it). From then on none fires over the span:
        # whatever still wakes the program is the desktop's or the peer's.
        def settled():
            app.command("wakeups")
            time.sleep(0.5)
            return app.command("wakeups")["ours"] == 0

        for name, enter, settle in states:
            with self.subTest(name):
                enter()
                time.sleep(settle)
                app.until(settled, "settled after entering the state")
                app.command("wakeups")  # counts from here
                program, node = cost()
                woke = app.command("wakeups")
                sys.stderr.write("%s: program %d ticks, kvnode %d ticks in %.1f s; %d wake-ups, timers %s\n" %
                                 (name, program, node, IDLE_SPAN, woke["awake"],
                                  ", ".join("%s %d" % (t["what"], t["count"]) for t in woke["timers"]) or "none"))
                self.assertLessEqual(program, node + allowance, name)
                self.assertEqual(woke["ours"], 0, woke["timers"])
        self.assertEqual(app.quit(), 0)
        peer.quit()

    @staticmethod
    def pid(app):
        """The program's own process (under ip netns exec, which execs it)."""
        return app.proc.pid


class InactivityLock(DesktopCase):
    TRAY = False

    def test_the_window_manager_is_no_activity_and_typing_is(self):
        ns = self.one_namespace()
        user = self.user("Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        self.framed(app)
        # A password, and a minute of inactivity locks, set as the user sets them.
        win = "Edit Name and Password"
        app.command("menu", name="EditNamePassword")
        app.until(lambda: [w for w in app.visible_windows() if w["title"] == win], "opened the password settings")
        app.command("click", window=win, button="Use password (enables Hide and Lock)")
        app.command("click", window=win, button="after Kavimo is inactive for")
        # The box has the focus the check box gave it once the window is
        # active; a focus that comes after the selection would end it.
        app.focus(win, "min_box")
        app.command("key", window=win, control="min_box", key="Ctrl+A")
        app.command("type", window=win, control="min_box", text="1")
        self.assertEqual(app.read(win, "min_box")["text"], "1")
        app.command("type", window=win, control="password1_txt", text=PASSWORD)
        app.command("type", window=win, control="password2_txt", text=PASSWORD)
        self.assertTrue(app.command("click", window=win, button="OK")["enabled"])
        app.until(lambda: not [w for w in app.visible_windows() if w["title"] == win], "closed the password settings")

        # The user types into the new message, most of a minute apart each
        # time (the driver's "idle" moves the last activity back): no lock.
        at = app.command("where", window="WindowMain", control="outBox")
        self.desktop.xdotool("mousemove", "--sync", at["x"] + 20, at["y"] + 10)
        self.desktop.xdotool("click", 1)
        app.until(lambda: app.focused("WindowMain") == "outBox", "focused the new message")
        for word in ("one", "two", "three"):
            self.assertTrue(app.command("idle", minutes=0.7)["on"])
            self.desktop.xdotool("type", "--delay", 20, word + " ")
            app.until(lambda: word + " " in app.read("WindowMain", "outBox")["text"], "typed " + word)
            self.assertEqual(app.command("state")["hideState"], 0)

        # Most of a minute away; then the window manager minimises the main
        # window and activates it again (focus, exposure, activation: none
        # of it the user's); the rest of the minute passes: locked at once.
        self.assertTrue(app.command("idle", minutes=0.7)["on"])
        def main_window():
            return [w for w in app.visible_windows() if w["name"] == "WindowMain"][0]
        wid = main_window()["id"]
        self.desktop.xdotool("windowminimize", "--sync", wid)
        app.until(lambda: main_window()["minimized"] and not main_window()["active"], "minimised")
        self.desktop.xdotool("windowactivate", "--sync", wid)
        app.until(lambda: main_window()["active"] and not main_window()["minimized"] and
                  app.focused("WindowMain") == "outBox", "activated the main window again")
        self.assertNotEqual(app.command("state")["hideState"], 3)
        # The minutes away still count from the last key: neither the
        # minimising nor the activation was the user's. (Were they counted,
        # the lock would still come, a real minute later.)
        self.assertGreaterEqual(app.command("idle", minutes=0)["away"], 0.7)
        app.command("idle", minutes=0.4)
        app.until(lambda: app.command("state")["hideState"] == 3, "locked")
        self.assertEqual(app.quit(), 0)


class DamagedNetworking(DesktopCase):
    PHRASE = "Blue Harbor"

    @staticmethod
    def sockets(ns):
        """The listening TCP and bound UDP sockets of the namespace, as (kind, port)."""
        found = set()
        for kind, flag in (("tcp", "-ltnH"), ("udp", "-lunH")):
            out = subprocess.run(["ip", "netns", "exec", ns, "ss", flag], capture_output=True, text=True,
                                 check=True).stdout
            found |= {(kind, int(line.split()[3].rsplit(":", 1)[1])) for line in out.splitlines() if line.strip()}
        return found

    def boxes(self, app):
        return [w for w in app.visible_windows() if w["class"] == "QMessageBox"]

    def test_a_damaged_networking_file_keeps_the_copy_off_the_network_until_the_user_enters_the_phrase(self):
        net = appe2e.Network()
        self.addCleanup(net.close)
        ns_app, ns_peer = net.machine(1), net.machine(2)
        ip_app, ip_peer = appe2e.Network.SUBNET + "1", appe2e.Network.SUBNET + "2"
        user = self.user("Front Desk")
        subprocess.run([appe2e.PREPARE, "--store", user.path("data"), "networking", "netPass", self.PHRASE],
                       check=True, env=user.env)
        networking = user.path("data", "Kavimo 5", "Data", "networking")
        with open(networking, "rb") as f:
            text = f.read()
        with open(networking, "wb") as f:
            f.write(text[:text.index(self.PHRASE.encode()) + 2])
        peer = Host("Back Office", os.path.join(self.root, "peer"), 3762, bind=ip_peer, udp=True,
                    broadcast=appe2e.Network.SUBNET + "255", netns=ns_peer, passphrase=self.PHRASE)
        self.addCleanup(peer.kill)

        app = self.launch(ns_app, user, ["--bind", ip_app, "--broadcast", appe2e.Network.SUBNET + "255"])
        box = app.until(lambda: self.boxes(app), "asked for the pass phrase")[0]
        self.assertEqual(box["text"], "Your networking settings could not be read.")
        self.assertIn("The network pass phrase is the built-in one", box["informativeText"])
        self.assertIn("This copy stays off the network until you choose.", box["informativeText"])
        # Framed by the window manager, as a rule within a moment; on a busy
        # machine Qt may not have heard of the frame yet, and the alert's own
        # place must then be on the screen.
        deadline = time.monotonic() + 20
        framed = []
        while not framed and time.monotonic() < deadline:
            framed = [w for w in self.boxes(app) if w["frameY"] < w["y"]]
            if not framed:
                time.sleep(0.1)
        self.assert_on_screen(framed[0] if framed else self.boxes(app)[0])
        self.desktop.screenshot("damaged_networking_choice.png")

        # Off the network while it asks: no socket, a connection from the
        # peer's machine refused, the peer's ping and hello unanswered.
        self.assertEqual(self.sockets(ns_app), set())
        peer.command("ping", ip=ip_app)
        peer.command("hello")
        probe = subprocess.run(["ip", "netns", "exec", ns_peer, sys.executable, "-c",
                                "import socket\ntry:\n    socket.create_connection(('%s', 3762), 5)\n"
                                "    print('connected')\nexcept ConnectionRefusedError:\n    print('refused')\n"
                                % ip_app], capture_output=True, text=True, timeout=30)
        self.assertEqual(probe.stdout.strip(), "refused", probe.stderr)
        self.assertEqual(self.sockets(ns_app), set())
        self.assertEqual([e for e in app.events if e.get("event") == "ready"], [])

        # The user enters the office's phrase.
        app.command("click", window="QMessageBox", button="Enter Pass Phrase\u2026")
        prompt = app.until(lambda: [w for w in app.visible_windows() if w["class"] == "QInputDialog"],
                           "asked for the phrase")[0]
        self.assertEqual(app.read("QInputDialog", "message_st")["text"],
                         "Enter your office's network pass phrase.\n\nEvery copy in your office uses the same one.")
        self.assertEqual(self.sockets(ns_app), set())
        app.command("type", window="QInputDialog", control="text_txt", text=self.PHRASE)
        # Typed whole; on the screen it shows as dots.
        self.assertEqual(app.read("QInputDialog", "text_txt")["text"], self.PHRASE)
        self.desktop.screenshot("damaged_networking_prompt.png")
        # Nothing heard of the copy until the answer.
        self.assertEqual([e for e in peer.events if e["event"] == "status"], [])
        app.command("click", window="QInputDialog", button="OK")
        app.event("ready")
        app.until(lambda: ("tcp", 3762) in self.sockets(ns_app), "listened")

        start = peer.mark()
        peer.command("ping", ip=ip_app)
        peer.wait_status("Front Desk", True, start=start)
        sent = peer.send(["Front Desk"], "Under the office's phrase")
        peer.wait_delivered(sent)
        inbox = app.until(lambda: app.command("list", folder=1)["messages"], "filed the mail")
        self.assertEqual([(m["who"], m["subject"]) for m in inbox], [("Back Office", "Under the office's phrase")])
        self.assertEqual(app.quit(), 0)
        with open(networking, "rb") as f:
            self.assertIn(b"netPass\r\ns" + self.PHRASE.encode() + b"\r\n", f.read())
        peer.quit()


CASES = (TrayAndPlaces, NoticesWithoutTray, Idle, InactivityLock, DamagedNetworking)

if __name__ == "__main__":
    suite = unittest.TestSuite()
    names = sys.argv[1:] or [n for c in CASES for n in dir(c) if n.startswith("test_")]
    for n in names:
        suite.addTests(c(n) for c in CASES if hasattr(c, n))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
