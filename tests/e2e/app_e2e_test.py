"""The real program, offscreen, driven by its test driver: two copies on
machines of their own (network namespaces joined by a private bridge), or one
copy with a kvnode peer in one namespace. Each copy has its own folders (XDG)
in a temporary folder, prepared by kavimo_prepare.

  - mail and a flick from A reach B in the background: B's sounds, its mark,
    its alert window; activating B takes the mark down; B reads the mail and
    A's record turns "12" with B's read note;
  - quitting says good-bye: the peer sees the copy go, the program ends 0;
  - Just Hide leaves no window on screen; a second launch brings them back;
  - Hide and lock hides everything; a second launch shows the password prompt
    first, the password brings the windows back; a relaunch asks first;
  - the sound list starts with the built-in sounds, the built-in templates
    have their pictures;
  - a flick from a kvnode peer opens the alert window; a reply typed into it
    and Return go back to the peer as a flick answering it, and the flick
    goes to the Trash, read; with an auto reply on and its text edited in
    its notice, a flick brings back an automatic reply with the edited text.
  - the administration window, opened with the administrator code, pushes
    "Flickbacks" (Replace) and "Groups" (Add to) to a kvnode copy: one that
    lists the administrator in its "controlSenders" takes both, another takes
    the mail in but changes neither file.

Root only (network namespaces); skipped otherwise. No fixed sleeps: every
wait is on the program's events with a deadline.
"""

import json
import os
import pwd
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import Host, TIMEOUT  # noqa: E402
from e2e_test import Network  # noqa: E402
import kavimo_e2e_test as real  # noqa: E402

KAVIMO = os.environ.get("KAVIMO", "kavimo")
PREPARE = os.environ.get("KAVIMO_PREPARE", "kavimo_prepare")
SHOTS = os.environ.get("KAVIMO_SHOTS", tempfile.gettempdir())


def run_cases(case, names):
    """Runs the named cases of the class; the exit status: 77 when all were skipped."""
    suite = unittest.TestSuite()
    for n in names:
        suite.addTest(case(n))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        return 77
    return 0 if result.wasSuccessful() and result.testsRun else 1


class Program(real.Program):
    def mark(self):
        with self.cond:
            return len(self.events)

    def event(self, event_name, start=0, **fields):
        """The first event of that name from start on whose fields match."""
        def match(e):
            return e.get("event") == event_name and all(e.get(k) == v for k, v in fields.items())
        return self.wait_for(match, "%s %s" % (event_name, fields), start)

    def events_named(self, name, start=0):
        with self.cond:
            return [e for e in self.events[start:] if e.get("event") == name]

    def visible_windows(self):
        return [w for w in self.command("windows")["windows"] if w["visible"]]

    # ---- what the user sees (the driver's read-back) ----
    def read(self, window, control=None):
        """A window's named controls by object name, or the one control."""
        if control is not None:
            return self.command("read", window=window, control=control)["control"]
        return {c["name"]: c for c in self.command("read", window=window)["controls"]}

    def focused(self, window):
        """The object name of the window's control that has the focus ("" when none)."""
        return self.command("read", window=window)["focus"]

    def focus(self, window, control):
        """Gives the control the focus, as a click would, and waits until it has it."""
        self.command("focus", window=window, control=control)
        return self.until(lambda: self.focused(window) == control, "focused " + control)

    def rows(self, window, control):
        """The rows of a list, table or pop-up (with "selected", "current")."""
        return self.command("rows", window=window, control=control)

    def menus(self):
        """The menu bar after its enabling: menu name -> entries by name."""
        return {m["name"]: m for m in self.command("menus")["menus"]}

    def menu_entry(self, menu, name):
        for e in self.menus()[menu]["entries"]:
            if e["name"] == name:
                return e
        raise AssertionError("no entry %s in %s" % (name, menu))

    def until(self, check, what, timeout=TIMEOUT):
        """Polls a driver query until check holds (each poll waits for the answer)."""
        end = time.time() + timeout
        while True:
            value = check()
            if value:
                return value
            if time.time() > end:
                raise AssertionError("kavimo: never %s\n%s" % (what, "\n".join(self.stderr[-30:])))
            time.sleep(0.05)


class User:
    """One user's folders under the test's root."""

    def __init__(self, root, name, password=None):
        self.root = os.path.join(root, name.replace(" ", "_"))
        for d in ("data", "config", "run"):
            os.makedirs(os.path.join(self.root, d), mode=0o700)
        self.env = dict(os.environ, XDG_DATA_HOME=self.path("data"), XDG_CONFIG_HOME=self.path("config"),
                        XDG_RUNTIME_DIR=self.path("run"), HOME=self.root, QT_QPA_PLATFORM="offscreen",
                        KAVIMO_TEST_DRIVER="1")
        args = [PREPARE, self.path("data"), self.path("config"), name] + ([password] if password else [])
        subprocess.run(args, check=True, env=self.env)

    def path(self, *parts):
        return os.path.join(self.root, *parts)


class AppCase(unittest.TestCase):
    def setUp(self):
        why = Network.skip_reason()
        if why:
            self.skipTest(why)
        self.root = tempfile.mkdtemp(prefix="kavimo-app-e2e-")
        self.addCleanup(shutil.rmtree, self.root, True)
        self.programs = []
        self.addCleanup(self._stop_all)
        os.makedirs(SHOTS, exist_ok=True)

    def _stop_all(self):
        for p in self.programs:
            if p.proc.poll() is None:
                p.proc.kill()
                p.proc.wait()

    def launch(self, ns, user, args=()):
        p = Program(ns, user.env, list(args))
        self.programs.append(p)
        return p

    def one_namespace(self):
        ns = "kv%d-app" % os.getpid()
        subprocess.run(["ip", "netns", "add", ns], check=True, capture_output=True)
        self.addCleanup(subprocess.run, ["ip", "netns", "del", ns], capture_output=True)
        subprocess.run(["ip", "-n", ns, "link", "set", "lo", "up"], check=True)
        return ns

    def second_launch(self, ns, user):
        second = subprocess.run(["ip", "netns", "exec", ns, KAVIMO], env=user.env, capture_output=True,
                                timeout=TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))

    # ---- two copies ------------------------------------------------------------------

    def test_mail_and_a_flick_are_announced_in_the_background_and_reading_sends_a_receipt(self):
        net = Network()
        self.addCleanup(net.close)
        ns_a, ns_b = net.machine(1), net.machine(2)
        ip_a, ip_b = Network.SUBNET + "1", Network.SUBNET + "2"
        a_user, b_user = User(self.root, "A"), User(self.root, "B")
        bcast = ["--broadcast", Network.SUBNET + "255"]
        a = self.launch(ns_a, a_user, ["--bind", ip_a] + bcast)
        b = self.launch(ns_b, b_user, ["--bind", ip_b] + bcast)
        a.event("ready")
        b.event("ready")

        # They learn of each other.
        a.command("ping", ip=ip_b)
        a.until(lambda: any(u["name"] == "B" and u["available"] for u in a.command("users")["users"]),
                "learned of B")
        b.until(lambda: any(u["name"] == "A" and u["available"] for u in b.command("users")["users"]),
                "learned of A")

        # B goes to the background; a mail, then a flick.
        b.command("deactivate")
        self.assertEqual(b.command("state")["hideState"], 1)
        start = b.mark()
        a.command("send", kind="mail", text="The report is on your desk", to=["B"])
        mail = b.event("callback", start, name="newMessage", kind="mail", **{"from": "A"})
        b.event("sound", start, name="Kavimo Strum", volume=75)
        b.event("mark", start, up=True)
        flick_start = b.mark()
        a.command("send", kind="alert", text="Lunch at noon?", to=["B"])
        flick = b.event("callback", flick_start, name="newMessage", kind="alert", **{"from": "A"})
        b.event("sound", flick_start, name="Kavimo Bing!", volume=90)
        alert = b.event("alert", flick_start, id=flick["id"])
        self.assertIn("A", alert["title"])
        # One mark for the two, the alert window on screen.
        self.assertEqual([e["up"] for e in b.events_named("mark", start)], [True])
        shown = b.until(lambda: [w for w in b.visible_windows() if w["class"] == "WindowAlert"],
                        "showed the alert window")
        self.assertEqual(len(shown), 1)
        shot = os.path.join(SHOTS, "program_alert_window.png")
        self.assertTrue(b.command("screenshot", window="WindowAlert", file=shot)["saved"])
        # No alert window for the mail.
        self.assertEqual([e["id"] for e in b.events_named("alert", start)], [flick["id"]])

        # Coming back takes the mark down.
        down = b.mark()
        b.command("activate")
        b.event("mark", down, up=False)
        self.assertEqual(b.command("state")["hideState"], 0)

        # B reads the mail: A's record of it turns read, with B's note.
        sent = a.until(lambda: [m for m in a.command("list", folder=2)["messages"]
                                if m["subject"].startswith("The report")], "listed the sent mail")
        b.command("status", id=mail["id"], status="6")
        record = a.until(lambda: (lambda r: r if r.get("status") == "12" else None)(
            a.command("show", id=sent[0]["id"])), "saw the mail read")
        self.assertIn("B read this message", record["delivery"])

        self.assertEqual(a.quit(), 0)
        self.assertEqual(b.quit(), 0)

    def test_a_flick_arriving_while_locked_shows_nothing_until_the_password(self):
        net = Network()
        self.addCleanup(net.close)
        ns_a, ns_b = net.machine(1), net.machine(2)
        ip_a, ip_b = Network.SUBNET + "1", Network.SUBNET + "2"
        a_user, b_user = User(self.root, "Ann Lee"), User(self.root, "Bob Ray", password="Sesame")
        bcast = ["--broadcast", Network.SUBNET + "255"]
        a = self.launch(ns_a, a_user, ["--bind", ip_a] + bcast)
        b = self.launch(ns_b, b_user, ["--bind", ip_b] + bcast)
        a.event("ready")
        b.event("ready")
        a.command("ping", ip=ip_b)
        a.until(lambda: any(u["name"] == "Bob Ray" and u["available"] for u in a.command("users")["users"]),
                "learned of Bob Ray")
        before = {w["class"]: w for w in b.visible_windows()}

        b.command("menu", name="appHideLock")
        b.until(lambda: b.command("state")["hideState"] == 3, "locked")
        start = b.mark()
        a.command("send", kind="alert", text="Secret lunch plan", to=["Bob Ray"])
        flick = b.event("callback", start, name="newMessage", kind="alert")
        b.event("alert", start, id=flick["id"])
        # The program asks for the password; nothing else shows, and nothing
        # on screen names the sender or holds the text.
        shown = b.until(lambda: b.visible_windows(), "asked for the password")
        self.assertEqual([w["class"] for w in shown], ["WindowEnterPassword"])
        for w in shown:
            self.assertNotIn("Ann", w["title"])
            self.assertNotIn("Secret", w["title"])
        self.assertEqual(b.events_named("mark", start), [])

        # The password brings back the windows and the alert.
        b.command("type", window="WindowEnterPassword", text="Sesame")
        b.command("key", window="WindowEnterPassword", control="password_txt", key="Return")
        after = b.until(lambda: {w["class"]: w for w in b.visible_windows()} if
                        "WindowAlert" in [w["class"] for w in b.visible_windows()] else None,
                        "brought the alert back")
        self.assertIn("Ann Lee", after["WindowAlert"]["title"])
        for name in before:
            self.assertIn(name, after)
        self.assertEqual(b.command("state")["hideState"], 0)
        self.assertEqual(a.quit(), 0)
        self.assertEqual(b.quit(), 0)

    # ---- one copy ---------------------------------------------------------------------

    def test_quitting_says_good_bye_and_ends_with_0(self):
        # The program and a kvnode peer on machines of their own on one segment.
        # The program enciphers with its network pass phrase (the default one
        # here) and registers no plain sender, so the peer uses the same phrase.
        net = Network()
        self.addCleanup(net.close)
        ns_app, ns_peer = net.machine(1), net.machine(2)
        ip_app, ip_peer = Network.SUBNET + "1", Network.SUBNET + "2"
        user = User(self.root, "Front Desk")
        launched = time.monotonic()
        app = self.launch(ns_app, user, ["--bind", ip_app, "--broadcast", Network.SUBNET + "255"])
        app.event("ready")
        # The baseline for the quit, on this machine under its present load.
        launched = time.monotonic() - launched
        peer = Host("Back Office", os.path.join(self.root, "peer"), 3762, bind=ip_peer, udp=True,
                    broadcast=Network.SUBNET + "255", netns=ns_peer, passphrase="lemontig")
        try:
            peer.command("ping", ip=ip_app)
            peer.wait_status("Front Desk", True)
            app.until(lambda: any(u["name"] == "Back Office" for u in app.command("users")["users"]),
                      "learned of the peer")
            start = peer.mark()
            started = time.monotonic()
            self.assertEqual(app.quit(), 0)
            # The peer answers at once: nothing is waited out.
            self.assertLess(time.monotonic() - started, 3 * launched)
            peer.wait_status("Front Desk", False, start=start, timeout=10)
        finally:
            peer.quit()

    def test_just_hide_then_a_second_launch_shows_the_windows(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        before = app.visible_windows()
        self.assertTrue(before)
        # Quit asks first (the default); Just Hide keeps the program running.
        app.command("menu", name="FileQuit")
        app.until(lambda: [w for w in app.visible_windows() if w["title"] == "Confirm Quit"], "asked")
        app.command("click", window="Confirm Quit", button="Just Hide Kavimo")
        app.until(lambda: not app.visible_windows(), "hid every window")
        self.assertIsNone(app.proc.poll())
        # Hidden without the lock.
        self.assertEqual(app.command("state")["hideState"], 2)
        self.second_launch(ns, user)
        back = app.until(lambda: app.visible_windows(), "showed the windows again")
        self.assertEqual(sorted(w["class"] for w in back), sorted(w["class"] for w in before))
        self.assertEqual(app.command("state")["hideState"], 0)
        self.assertEqual(app.quit(), 0)

    def test_hide_and_lock_then_a_second_launch_shows_the_prompt_and_a_relaunch_asks_first(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk", password="Sesame")
        args = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"]
        app = self.launch(ns, user, args)
        app.event("ready")
        before = {w["class"]: w for w in app.visible_windows()}
        app.command("menu", name="appHideLock")
        app.until(lambda: app.command("state")["hideState"] == 3, "locked")
        self.assertEqual(app.visible_windows(), [])
        self.assertTrue(app.command("state")["onLaunchOnce"])

        # The second launch brings the prompt, and only the prompt.
        self.second_launch(ns, user)
        shown = app.until(lambda: app.visible_windows(), "showed the prompt")
        self.assertEqual([w["class"] for w in shown], ["WindowEnterPassword"])
        # A wrong letter case does not open; the password does.
        app.command("type", window="WindowEnterPassword", text="sesame")
        self.assertFalse(app.command("click", window="WindowEnterPassword", button="OK")["enabled"])
        app.command("click", window="WindowEnterPassword", button="Cancel")
        app.until(lambda: app.command("state")["hideState"] == 3, "locked again")
        self.assertEqual(app.visible_windows(), [])
        self.second_launch(ns, user)
        app.until(lambda: app.visible_windows(), "showed the prompt again")
        app.command("type", window="WindowEnterPassword", text="Sesame")
        app.until(lambda: app.read("WindowEnterPassword", "ok_but")["enabled"], "checked the password")
        self.assertTrue(app.command("click", window="WindowEnterPassword", button="OK")["enabled"])
        after = app.until(lambda: {w["class"]: w for w in app.visible_windows()
                                   if w["class"] != "WindowEnterPassword"} or None, "brought the windows back")
        self.assertEqual(sorted(after), sorted(before))
        for name, w in before.items():
            self.assertEqual((after[name]["x"], after[name]["y"], after[name]["width"], after[name]["height"]),
                             (w["x"], w["y"], w["width"], w["height"]), name)
        self.assertFalse(app.command("state")["onLaunchOnce"])

        # Locked when it ends: the next launch asks before anything shows.
        app.command("menu", name="appHideLock")
        app.until(lambda: app.command("state")["onLaunchOnce"], "locked again")
        self.assertEqual(app.quit(), 0)
        again = self.launch(ns, user, args)
        again.until(lambda: [w["class"] for w in again.visible_windows()] == ["WindowEnterPassword"],
                    "asked at launch")
        self.assertFalse(again.events_named("ready"))
        again.command("type", window="WindowEnterPassword", text="Sesame")
        again.command("key", window="WindowEnterPassword", control="password_txt", key="Return")
        again.event("ready")
        self.assertFalse(again.command("state")["onLaunchOnce"])
        self.assertEqual(again.quit(), 0)

    def program_and_peer(self, app_name, peer_name):
        """The program and a kvnode peer on machines of their own on one
        segment, each knowing the other."""
        net = Network()
        self.addCleanup(net.close)
        ns_app, ns_peer = net.machine(1), net.machine(2)
        ip_app, ip_peer = Network.SUBNET + "1", Network.SUBNET + "2"
        app = self.launch(ns_app, User(self.root, app_name), ["--bind", ip_app, "--broadcast", Network.SUBNET + "255"])
        app.event("ready")
        # The program enciphers what it sends with its network password
        # ("netPass", "lemontig" until changed): the peer holds the same.
        peer = Host(peer_name, os.path.join(self.root, "peer"), 3762, bind=ip_peer, udp=True,
                    broadcast=Network.SUBNET + "255", netns=ns_peer, passphrase="lemontig")
        self.addCleanup(peer.kill)
        peer.command("ping", ip=ip_app)
        peer.wait_status(app_name, True)
        app.until(lambda: any(u["name"] == peer_name and u["available"] for u in app.command("users")["users"]),
                  "learned of the peer")
        return app, peer

    def test_a_reply_typed_into_the_alert_goes_back_as_a_flick_and_the_flick_goes_to_the_trash(self):
        app, peer = self.program_and_peer("Front Desk", "Back Office")
        start = app.mark()
        sent_id = peer.send(["Front Desk"], "Lunch at noon?", kind="alert")
        flick = app.event("callback", start, name="newMessage", kind="alert", **{"from": "Back Office"})
        alert = app.event("alert", start, id=flick["id"])
        self.assertIn("Back Office", alert["title"])
        app.until(lambda: [w for w in app.visible_windows() if w["class"] == "WindowAlert"], "showed the alert")
        self.assertEqual([m["id"] for m in app.command("list", folder=1)["messages"]], [flick["id"]])

        reply = "Yes, at the corner table"
        app.command("type", window="WindowAlert", control="reply_txt", text=reply)
        shot = os.path.join(SHOTS, "program_alert_reply.png")
        self.assertTrue(app.command("screenshot", window="WindowAlert", file=shot)["saved"])
        at = peer.mark()
        self.assertEqual(app.command("key", window="WindowAlert", control="reply_txt", key="Return")["key"], "Return")

        # The peer gets the reply: a flick, the typed text, answering the flick.
        answer = peer.wait_new(lambda e: e.get("from") == "Front Desk", start=at)
        self.assertEqual((answer["kind"], answer["text"], answer["inReplyTo"], answer["isAutoReply"]),
                         ("alert", reply, sent_id, False))
        # The alert is gone; the flick is in the Trash, read.
        app.until(lambda: not [w for w in app.visible_windows() if w["class"] == "WindowAlert"], "closed the alert")
        trash = app.until(lambda: app.command("list", folder=3)["messages"], "trashed the flick")
        self.assertEqual([(m["id"], m["status"]) for m in trash], [(flick["id"], "6")])
        self.assertEqual(app.command("list", folder=1)["messages"], [])
        self.assertEqual(app.command("show", id=flick["id"])["status"], "6")
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_an_auto_reply_edited_in_its_notice_answers_a_flick_with_the_edited_text(self):
        """The edited text answers the flick; the sender's next mail, its
        automatic reply and its receipt draw nothing more."""
        app, peer = self.program_and_peer("Front Desk", "Back Office")
        self.assertEqual(app.command("autoReply", name="Gone To Lunch")["active"], "Gone To Lunch")
        app.until(lambda: [w for w in app.visible_windows() if w["class"] == "WindowARactive"], "showed the notice")
        # The whole text replaced in the notice's field.
        app.command("key", window="WindowARactive", control="reply", key="Ctrl+A")
        edited = "Back at two, leave it on my desk."
        app.command("type", window="WindowARactive", control="reply", text=edited)
        shot = os.path.join(SHOTS, "program_auto_reply_notice.png")
        self.assertTrue(app.command("screenshot", window="WindowARactive", file=shot)["saved"])

        at = peer.mark()
        sent_id = peer.send(["Front Desk"], "Lunch at noon?", kind="alert")
        answer = peer.wait_new(lambda e: e.get("from") == "Front Desk", start=at)
        self.assertEqual((answer["text"], answer["inReplyTo"], answer["isAutoReply"]),
                         ("AutoReply:  " + edited, sent_id, True))
        # One automatic reply, and the flick is announced as ever.
        app.event("alert", 0, id=sent_id)
        # The same sender's next mail, its automatic reply and its read
        # receipt draw no more replies while the same reply stays on.
        later = [peer.send(["Front Desk"], "One more thing"),
                 peer.send(["Front Desk"], "AutoReply:  I am out too", auto_reply=True),
                 peer.send(["Front Desk"], "", kind="rr")]
        for id in later:
            peer.wait_delivered(id, start=at)
        for id in later[:2]:
            app.event("callback", at, name="newMessage", id=id)
        time.sleep(2)
        self.assertEqual(app.quit(), 0)
        self.assertEqual([e["text"] for e in peer.events[at:] if e["event"] == "newMessage"], [answer["text"]])
        peer.quit()

    def test_the_sound_list_and_the_template_pictures(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        self.assertEqual(app.command("sounds")["names"][:3], ["Kavimo Bing!", "Kavimo Strum", "Kavimo Zoom"])
        templates = {t["name"]: t["picture"] for t in app.command("templates")["templates"]}
        self.assertTrue(templates.get("Phone"))
        self.assertTrue(templates.get("Broadcast"))
        self.assertEqual(app.quit(), 0)

    def test_the_driver_reads_back_what_the_main_window_and_its_menus_show(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        controls = app.read("WindowMain")
        self.assertTrue(controls["WindowMain"]["visible"])
        self.assertIn("Front Desk", controls["WindowMain"]["text"])
        self.assertEqual(app.read("WindowMain", "message_lb")["class"], controls["message_lb"]["class"])
        self.assertIn("rows", app.rows("WindowMain", "message_lb"))
        bar = app.menus()
        self.assertIn("theFileMenu", bar)
        quit_entry = app.menu_entry("theFileMenu", "FileQuit")
        self.assertTrue(quit_entry["enabled"])
        self.assertEqual(app.quit(), 0)


    # ---- the administration push --------------------------------------------------------

    ADMIN_CODE = "Blue Door 42"
    ADMIN_GROUPS = {"Team": "Admin;Desk"}
    ADMIN_FLICKBACKS = [["Lunch", "Out to lunch, back at two."], ["Call", "Please call me back."]]

    def push_from_the_administration_window(self, trusted):
        net = Network()
        self.addCleanup(net.close)
        ns_app, ns_peer = net.machine(1), net.machine(2)
        ip_app, ip_peer = Network.SUBNET + "1", Network.SUBNET + "2"
        user = User(self.root, "Admin")
        # The administrator's own groups and quick replies, and its code.
        subprocess.run([PREPARE, "--store", user.path("data"), "groups"]
                       + [x for kv in self.ADMIN_GROUPS.items() for x in kv], check=True, env=user.env)
        subprocess.run([PREPARE, "--store", user.path("data"), "Flickbacks"]
                       + [x for kv in self.ADMIN_FLICKBACKS for x in kv], check=True, env=user.env)
        code = subprocess.run([KAVIMO, "--set-admin-code"], input=(self.ADMIN_CODE + "\n").encode(), env=user.env,
                              capture_output=True, timeout=TIMEOUT)
        self.assertEqual(code.returncode, 0, code.stderr.decode(errors="replace"))

        app = self.launch(ns_app, user, ["--bind", ip_app, "--broadcast", Network.SUBNET + "255"])
        app.event("ready")
        folder = os.path.join(self.root, "desk")
        # The client speaks the program's default pass phrase, as a fresh copy would.
        peer = Host("Desk", folder, 3762, bind=ip_peer, udp=True, broadcast=Network.SUBNET + "255", netns=ns_peer,
                    passphrase="lemontig",
                    extra=["--control-senders", "Admin"] if trusted else [])
        self.addCleanup(peer.kill)
        # The client's own group, and its quick replies as they came.
        peer.command("setGroup", name="Front", members="Desk;Cy")
        own_flickbacks = peer.command("flickbacks")["items"]
        self.assertTrue(own_flickbacks)
        self.assertNotIn(self.ADMIN_FLICKBACKS[0], own_flickbacks)

        def stored():
            out = {}
            for name in ("Flickbacks", "groups"):
                with open(os.path.join(folder, "Data", name), "rb") as f:
                    out[name] = f.read()
            return out
        files_before = stored()

        peer.command("ping", ip=ip_app)
        peer.wait_status("Admin", True)
        app.until(lambda: any(u["name"] == "Desk" for u in app.command("users")["users"]), "learned of Desk")

        # Administration asks for the code, then opens the window.
        app.command("menu", name="ToolsAdminister", window="WindowMain")
        app.until(lambda: [w for w in app.visible_windows() if w["title"] == "Administrative Privileges"],
                  "asked for the administrator code")
        app.command("type", window="Administrative Privileges", text=self.ADMIN_CODE)
        self.assertTrue(app.command("click", window="Administrative Privileges", button="OK")["enabled"])
        app.until(lambda: [w for w in app.visible_windows() if w["title"] == "Administrative Functions"],
                  "opened the administration window")
        admin = "Administrative Functions"
        start = peer.mark()
        for kind, mode in (("Flickbacks", "Replace"), ("Groups", "Add to")):
            app.command("choose", window=admin, control="settingsChoice_pop", items=[kind])
            app.command("click", window=admin, button=mode)
            self.assertEqual(app.command("choose", window=admin, control="dests_lb", items=["Desk"])["chosen"],
                             ["Desk"])
            if kind == "Groups":
                shot = os.path.join(SHOTS, "program_admin_window.png")
                self.assertTrue(app.command("screenshot", window=admin, file=shot)["saved"])
            self.assertTrue(app.command("click", window=admin, button="Transmit")["enabled"], kind)
            # No office setting names the administrator on this machine: the
            # window says who takes the push.
            note = app.read(admin, "trustNote_stxt")
            self.assertTrue(note["visible"])
            self.assertIn("This office trusts nobody's control mail", note["text"])
            self.assertIn("Admin", note["text"])

        if trusted:
            # Replace: the client's quick replies are the administrator's alone;
            # Add to: the client keeps its group beside the pushed one.
            self.until_peer(peer, lambda: peer.command("flickbacks")["items"] == self.ADMIN_FLICKBACKS,
                            "the administrator's quick replies")
            self.until_peer(peer, lambda: peer.command("groups")["groups"] == dict(self.ADMIN_GROUPS,
                                                                                  Front="Desk;Cy"),
                            "both groups")
        else:
            # Each mail is taken in and its settings refused, and logged so.
            # A mail sent again because its answer came late is refused again.
            def refused():
                with peer.cond:
                    texts = [e["text"] for e in peer.events[start:] if e["event"] == "log" and e["level"] == 4
                             and "refused" in e["text"] and '"Admin"' in e["text"]]
                return {k for k in ("KVflickbacks", "KVgroups") if any('"%s"' % k in t for t in texts)}
            self.until_peer(peer, lambda: refused() == {"KVflickbacks", "KVgroups"}, "both kinds refused")
            self.assertEqual(stored(), files_before)
            self.assertEqual(peer.command("flickbacks")["items"], own_flickbacks)
            self.assertEqual(peer.command("groups")["groups"], {"Front": "Desk;Cy"})
        # Control mail is consumed, never filed.
        self.assertEqual([m for m in peer.listing(0) if m["subject"] == "< control message >"], [])
        peer.quit()
        self.assertEqual(app.quit(), 0)

    def until_peer(self, peer, check, what):
        deadline = time.monotonic() + TIMEOUT
        while not check():
            if time.monotonic() > deadline:
                raise AssertionError("Desk: no %s within %ss\n%s" % (what, TIMEOUT, peer.dump()))
            time.sleep(0.1)

    def test_a_trusted_administrator_replaces_the_flickbacks_and_adds_to_the_groups(self):
        self.push_from_the_administration_window(trusted=True)

    def test_an_administrator_not_in_control_senders_changes_neither_file(self):
        self.push_from_the_administration_window(trusted=False)

    def test_a_server_that_answered_first_changes_nothing_and_the_offices_administrator_does(self):
        """The program's machine names "Boss" for every account (the office
        file under XDG_CONFIG_DIRS). M, a kvnode in server mode, says hello:
        the program pings it and M is the first server to answer. M's
        deletion of Boss and its groups are taken in and change nothing;
        Boss's groups replace the program's."""
        net = Network()
        self.addCleanup(net.close)
        ns_app, ns_boss, ns_m = net.machine(1), net.machine(2), net.machine(3)
        ip_app = Network.SUBNET + "1"
        office = os.path.join(self.root, "office")
        os.makedirs(os.path.join(office, "Kavimo"))
        with open(os.path.join(office, "Kavimo", "networking.conf"), "w") as f:
            f.write("controlSenders = Boss\n")
        user = User(self.root, "Front Desk")
        user.env["XDG_CONFIG_DIRS"] = office
        app = self.launch(ns_app, user, ["--bind", ip_app, "--broadcast", Network.SUBNET + "255"])
        app.event("ready")
        hosts = {}
        for name, ns, n, extra in (("Boss", ns_boss, 2, []), ("M", ns_m, 3, ["--server"])):
            hosts[name] = Host(name, os.path.join(self.root, name), 3762, bind=Network.SUBNET + str(n), udp=True,
                               broadcast=Network.SUBNET + "255", netns=ns, passphrase="lemontig", extra=extra)
            self.addCleanup(hosts[name].kill)
        boss, m = hosts["Boss"], hosts["M"]
        boss.command("ping", ip=ip_app)
        boss.wait_status("Front Desk", True)
        m.command("hello")  # the program pings M, which answers with the flag "s"
        m.wait_status("Front Desk", True)
        known = lambda: {u["name"]: u["available"] for u in app.command("users")["users"]}
        app.until(lambda: known().get("M") and known().get("Boss"), "learned of M and Boss")

        def groups_file():
            for folder, _dirs, files in os.walk(user.path("data", "Kavimo 5")):
                if "groups" in files and os.path.basename(folder) == "Data":
                    with open(os.path.join(folder, "groups"), "rb") as f:
                        return f.read()
            return b""
        before = groups_file()
        for n, (cmd, kw) in enumerate((("deleteUsers", {"names": ["Boss"]}),
                                       ("setGroup", {"name": "Take over", "members": "M;Front Desk"}),
                                       ("push", {"label": "Groups", "to": ["Front Desk"], "add": False}))):
            start = m.mark()
            m.command(cmd, **kw)
            if cmd != "setGroup":
                m.wait_for(lambda e: e["event"] == "log" and e["text"] == "Message to Front Desk delivered",
                           what="delivered to the program", start=start)
        self.assertTrue(known().get("Boss"))
        self.assertEqual(groups_file(), before)

        boss.command("setGroup", name="Office", members="Boss;Front Desk")
        start = boss.mark()
        boss.command("push", label="Groups", to=["Front Desk"], add=False)
        boss.wait_for(lambda e: e["event"] == "log" and e["text"] == "Message to Front Desk delivered",
                      what="delivered to the program", start=start)
        app.until(lambda: b"Office" in groups_file() and b"Take over" not in groups_file(), "Boss's groups")
        boss.quit()
        m.quit()
        self.assertEqual(app.quit(), 0)

    # ---- stored settings and the store ------------------------------------------------------

    ARGS = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"]

    def alerts_until_ready(self, app, count, buttons=("OK",)):
        """The alert boxes shown before the program is ready, each closed
        with the first of buttons it has (OK) as the user would: their words, in order."""
        seen = []

        def closed(words):
            # The last alert may end the program (a refused start): gone counts as closed.
            try:
                return not [w for w in app.visible_windows() if w["class"] == "QMessageBox"
                            and (w["text"], w["informativeText"]) == words]
            except AssertionError:
                if app.proc.poll() is None:
                    raise
                return True

        for _ in range(count):
            box = app.until(lambda: [w for w in app.visible_windows() if w["class"] == "QMessageBox"],
                            "showed an alert")[0]
            seen.append((box["text"], box["informativeText"]))
            for button in buttons:
                if app.command("click", window="QMessageBox", button=button).get("event") != "error":
                    break
            app.until(lambda: closed(seen[-1]), "closed the alert")
        return seen

    def test_damaged_settings_files_are_kept_aside_and_the_user_told(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, self.ARGS)
        app.event("ready")
        self.assertEqual(app.quit(), 0)
        store = user.path("data", "Kavimo 5")
        networking = os.path.join(store, "Data", "networking")
        prefs = os.path.join(store, "Preferences", "preferences")
        damaged = {}
        for path, cut in ((networking, b"netPass"), (prefs, None)):
            with open(path, "rb") as f:
                text = f.read()
            damaged[path] = text[:text.index(cut) + 3] if cut else text[:len(text) // 2] + b"\x00\xff garbled"
            with open(path, "wb") as f:
                f.write(damaged[path])

        app = self.launch(ns, user, self.ARGS)
        # The pass phrase was lost: the user keeps the built-in one.
        seen = self.alerts_until_ready(app, 2, buttons=("OK", "Use Built-in Phrase"))
        app.event("ready")
        self.assertEqual([t for t, _ in seen], ["Your Kavimo settings could not be read.",
                                                 "Your networking settings could not be read."])
        self.assertIn('kept as "preferences.unreadable"', seen[0][1])
        self.assertIn('kept as "networking.unreadable"', seen[1][1])
        self.assertIn("The network pass phrase is the built-in one", seen[1][1])
        self.assertIn("No control senders are set", seen[1][1])
        self.assertEqual(app.quit(), 0)
        # Kept as they were, also past the quit, which writes the settings anew.
        for path, text in damaged.items():
            with open(path + ".unreadable", "rb") as f:
                self.assertEqual(f.read(), text)
            self.assertFalse(os.path.exists(path + ".unreadable 2"))
        # Sound files now: the next start says nothing.
        app = self.launch(ns, user, self.ARGS)
        app.event("ready")
        self.assertEqual([w for w in app.visible_windows() if w["class"] == "QMessageBox"], [])
        self.assertEqual(app.quit(), 0)

    def store_snapshot(self, store):
        """Every file of the store but those the running copy writes as it
        goes (its log and its window layout)."""
        files = {}
        for dirpath, _, filenames in os.walk(store):
            for name in filenames:
                path = os.path.join(dirpath, name)
                if name not in ("log", "window states"):
                    with open(path, "rb") as f:
                        files[os.path.relpath(path, store)] = f.read()
        return files

    def test_a_second_copy_on_the_same_store_quits_and_says_why(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, self.ARGS)
        app.event("ready")
        store = user.path("data", "Kavimo 5")
        before = self.store_snapshot(store)
        # Another runtime folder: the instance socket can't tell it of the first.
        os.makedirs(user.path("run2"), mode=0o700)
        other = type("Other", (), {"env": dict(user.env, XDG_RUNTIME_DIR=user.path("run2"))})()
        second = self.launch(ns, other, self.ARGS)
        seen = self.alerts_until_ready(second, 1)
        self.assertEqual(seen[0][0], "Kavimo is already running with this storage folder.")
        self.assertEqual(second.proc.wait(TIMEOUT), 1)
        self.assertEqual([e for e in second.events if e.get("event") == "ready"], [])
        after = self.store_snapshot(store)
        self.assertEqual([k for k in set(before) | set(after) if before.get(k) != after.get(k)], [])
        # The first copy goes on; once it has quit, the store opens again.
        self.assertIn("hideState", app.command("state"))
        self.assertEqual(app.quit(), 0)
        again = self.launch(ns, other, self.ARGS)
        again.event("ready")
        self.assertEqual(again.quit(), 0)

    def test_without_a_runtime_folder_a_socket_in_the_shared_temporary_folder_stops_nothing(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        shared = user.path("tmp")
        os.makedirs(shared)
        os.chmod(shared, 0o1777)
        env = dict(user.env, TMPDIR=shared)
        del env["XDG_RUNTIME_DIR"]
        # Another account took the stand-in runtime folder's name, and
        # listens where a copy without a runtime folder looked for the first.
        stand_in = os.path.join(shared, "runtime-" + pwd.getpwuid(os.getuid()).pw_name)
        os.makedirs(stand_in)
        os.chown(stand_in, 65534, 65534)
        trap_path = os.path.join(shared, "kavimo-BKWK-%d" % os.getuid())
        trap = socket.socket(socket.AF_UNIX, socket.SOCK_STREAM)
        self.addCleanup(trap.close)
        trap.bind(trap_path)
        trap.listen(4)
        os.chown(trap_path, 65534, 65534)
        trap.setblocking(False)

        app = self.launch(ns, type("Env", (), {"env": env})(), self.ARGS)
        app.event("ready")
        with self.assertRaises(BlockingIOError):
            trap.accept()
        folder = user.path(".cache", "kavimo")
        self.assertEqual(os.stat(folder).st_mode & 0o777, 0o700)
        self.assertIn("kavimo-BKWK-%d" % os.getuid(), os.listdir(folder))
        # A later launch finds this copy there and hands over to it.
        second = subprocess.run(["ip", "netns", "exec", ns, KAVIMO], env=env, capture_output=True, timeout=TIMEOUT)
        self.assertEqual(second.returncode, 0, second.stderr.decode(errors="replace"))
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    sys.exit(run_cases(AppCase, sys.argv[1:] or [n for n in dir(AppCase) if n.startswith("test_")]))
