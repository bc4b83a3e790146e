"""Everyday paths of the real program that once failed without a word, each
driven as a user would through the test driver, with copies on machines of
their own (network namespaces on a private bridge) where the path crosses
copies:

  - Users > Delete takes the user out of the deleting copy's own list;
  - Networking > a new port is listened on at once, and Factory Defaults
    puts the default pass phrase in force at once;
  - a relay forwards to the good names of a forward entry and returns the
    message to its writer for a name no user can have;
  - Save As to a place that can't be written shows the alert and leaves the
    old file as it was;
  - the log file holds one entry a line.

Root only (network namespaces); skipped otherwise. No fixed sleeps: every
wait is on the program's events with a deadline.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import Host, TIMEOUT  # noqa: E402
from e2e_test import Network  # noqa: E402
from app_e2e_test import AppCase, User, PREPARE, run_cases  # noqa: E402

BCAST = ["--broadcast", Network.SUBNET + "255"]


def ip(n):
    return Network.SUBNET + str(n)


class ProgramFaults(AppCase):
    def network(self):
        net = Network()
        self.addCleanup(net.close)
        return net

    def store_networking(self, user, *pairs):
        subprocess.run([PREPARE, "--store", user.path("data"), "networking"] + list(pairs), check=True, env=user.env)

    def data_file(self, user, name):
        return user.path("data", "Kavimo 5", "Data", name)

    def peer(self, name, ns, n, passphrase="lemontig"):
        h = Host(name, os.path.join(self.root, name), 3762, bind=ip(n), udp=True, broadcast=ip(255), netns=ns,
                 passphrase=passphrase)
        self.addCleanup(h.kill)
        return h

    def knows(self, app, name, available=None):
        return any(u["name"] == name and (available is None or u["available"] == available)
                   for u in app.command("users")["users"])

    def shown(self, app, title):
        return app.until(lambda: [w for w in app.visible_windows() if w["title"] == title], "showed " + title)

    # ---- Users > Delete ---------------------------------------------------------------

    def test_users_delete_takes_the_user_out_of_the_deleting_copy(self):
        net = self.network()
        ns_a, ns_b = net.machine(1), net.machine(2)
        a_user = User(self.root, "A")
        a = self.launch(ns_a, a_user, ["--bind", ip(1)] + BCAST)
        b = self.launch(ns_b, User(self.root, "B"), ["--bind", ip(2)] + BCAST)
        a.event("ready")
        b.event("ready")
        a.command("ping", ip=ip(2))
        a.until(lambda: self.knows(a, "B", True), "learned of B")
        # Only a user that is off can be deleted.
        self.assertEqual(b.quit(), 0)
        a.until(lambda: self.knows(a, "B", False), "saw B go")

        a.command("menu", name="EditUsers")
        self.shown(a, "Users")
        self.assertIn(["B"], [r[:1] for r in a.rows("Users", "users")["rows"]])
        self.assertEqual(a.command("choose", window="Users", control="users", items=["B"])["chosen"], ["B"])
        self.assertTrue(a.command("click", window="Users", button="Delete")["enabled"])
        a.until(lambda: ["B"] not in [r[:1] for r in a.rows("Users", "users")["rows"]], "took B's row out")
        a.command("click", window="Users", button="OK")
        # This copy's own "delName" reaches it and is taken.
        a.until(lambda: not self.knows(a, "B"), "deleted B")
        a.command("menu", name="EditUsers")
        self.shown(a, "Users")
        self.assertEqual([r[0] for r in a.rows("Users", "users")["rows"]], ["A"])
        self.assertEqual(a.quit(), 0)
        with open(self.data_file(a_user, "log"), encoding="utf-8", errors="replace") as f:
            self.assertNotIn("refused the deletion", f.read())

    # ---- Networking -------------------------------------------------------------------

    def listening(self, ns):
        out = subprocess.run(["ip", "netns", "exec", ns, "ss", "-ltnH"], capture_output=True, text=True,
                             check=True).stdout
        return {int(line.split()[3].rsplit(":", 1)[1]) for line in out.splitlines() if line.strip()}

    def test_a_new_port_and_factory_defaults_take_effect_at_once(self):
        net = self.network()
        ns_app, ns_peer = net.machine(1), net.machine(2)
        user = User(self.root, "Front Desk")
        # A pass phrase of this office's own: the peer speaks the default one.
        self.store_networking(user, "netPass", "Blue Harbor")
        launched = time.monotonic()
        app = self.launch(ns_app, user, ["--bind", ip(1)] + BCAST)
        app.event("ready")
        # The baseline of this run: a whole start, listening included.
        launched = time.monotonic() - launched
        self.assertIn(3762, self.listening(ns_app))

        app.command("menu", name="EditNetworking")
        self.shown(app, "Networking")
        self.assertEqual(app.read("Networking", "listenPort_txt")["text"], "3762")
        app.command("type", window="Networking", control="listenPort_txt", text="4000")
        self.assertEqual(app.read("Networking", "listenPort_txt")["text"], "4000")
        app.command("click", window="Networking", button="OK")
        # At once: within a second, or within a start of the program where the machine is slower than that.
        clicked, bound = time.monotonic(), max(1.0, launched)
        while 4000 not in self.listening(ns_app):
            self.assertLess(time.monotonic() - clicked, bound, "not listening on 4000 %.1f s after OK" % bound)
            time.sleep(0.02)
        self.assertNotIn(3762, self.listening(ns_app))
        self.assertEqual(app.command("state")["port"], 4000)
        with open(self.data_file(user, "networking"), "rb") as f:
            stored = f.read()
        self.assertIn(b"listenPort\r\ni4000\r\n", stored)

        # Factory Defaults: the default port and pass phrase, in force at once.
        app.command("menu", name="EditNetworking")
        self.shown(app, "Networking")
        app.command("click", window="Networking", button="Factory Defaults")
        app.until(lambda: app.read("Networking", "listenPort_txt")["text"] == "3762", "showed the default port")
        app.command("click", window="Networking", button="OK")
        app.until(lambda: 3762 in self.listening(ns_app), "listened on 3762 again")

        peer = self.peer("Back Office", ns_peer, 2)
        peer.command("ping", ip=ip(1))
        peer.wait_status("Front Desk", True)
        sent = peer.send(["Front Desk"], "Under the default phrase")
        peer.wait_delivered(sent)
        inbox = app.until(lambda: app.command("list", folder=1)["messages"], "filed the mail")
        self.assertEqual([m["who"] for m in inbox], ["Back Office"])
        self.assertEqual(app.quit(), 0)
        with open(self.data_file(user, "log"), encoding="utf-8", errors="replace") as f:
            self.assertNotIn("wrong kind", f.read())
        peer.quit()

    # ---- a relay's forward entry --------------------------------------------------------

    def test_a_relay_forwards_to_the_good_names_and_returns_the_bad_one(self):
        net = self.network()
        ns_s, ns_a, ns_b = net.machine(1), net.machine(2), net.machine(3)
        s_user = User(self.root, "S")
        self.store_networking(s_user, "server", "true")
        s = self.launch(ns_s, s_user, ["--bind", ip(1)] + BCAST)
        s.event("ready")
        a = self.peer("A", ns_a, 2)
        b = self.peer("B", ns_b, 3)
        for p in (a, b):
            p.command("ping", ip=ip(1))
            p.wait_status("S", True)
        s.until(lambda: self.knows(s, "A", True) and self.knows(s, "B", True), "learned of A and B")

        at_a, at_b = a.mark(), b.mark()
        a.send(["S"], "For B through S", forward="S:B;a:b")
        got = b.wait_new(lambda e: e.get("text") == "For B through S", start=at_b)
        self.assertEqual(got["kind"], "mail")
        ret = a.wait_new(lambda e: e.get("kind") == "ret", start=at_a)
        self.assertEqual((ret["from"], ret["to"]), ("S", "A"))
        self.assertEqual(ret["text"], "Delivery Failed\rMessage to a:b returned: unknown recipient\r"
                                      "Original message:\rFor B through S")
        # One mail for B, one return for A.
        self.assertEqual(len([e for e in b.events[at_b:] if e["event"] == "newMessage"]), 1)
        self.assertEqual(s.quit(), 0)
        a.quit()
        b.quit()

    # ---- Save As --------------------------------------------------------------------------

    def mount_tmpfs(self, path, size):
        os.makedirs(path)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "none", path], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", path], capture_output=True)

    def save_as(self, app, path):
        """Save As of the selected mail to path, as the user picks it in the
        save dialog (and agrees to replace a file that is there)."""
        app.command("menu", name="FileSaveAs", window="WindowMain")
        app.until(lambda: [w for w in app.visible_windows() if w["class"] == "QFileDialog"], "asked where")
        app.command("type", window="QFileDialog", control="fileNameEdit", text=path)
        app.command("key", window="QFileDialog", control="fileNameEdit", key="Return")
        if os.path.exists(path):
            app.until(lambda: self.box_text(app) and "already exists" in self.box_text(app), "asked to replace")
            # The toolkit's own box: its button is "&Yes" or "Yes" as the style has it.
            if app.command("click", window="QMessageBox", button="&Yes")["event"] == "error":
                app.command("click", window="QMessageBox", button="Yes")

    def box_text(self, app):
        if not [w for w in app.visible_windows() if w["class"] == "QMessageBox"]:
            return None
        return app.read("QMessageBox", "qt_msgbox_label")["text"]

    def test_save_as_writes_lines_for_people_and_tells_when_it_cannot_write(self):
        # A folder that can't be written and a full disk, each holding a file
        # to replace; made before the program starts, which sees the mounts
        # as they were then.
        read_only, full = os.path.join(self.root, "ro"), os.path.join(self.root, "full")
        self.mount_tmpfs(read_only, "256k")
        self.mount_tmpfs(full, "256k")
        for folder in (read_only, full):
            with open(os.path.join(folder, "old.txt"), "wb") as f:
                f.write(b"old bytes\n")
        subprocess.run(["mount", "-o", "remount,ro", read_only], check=True)
        fd = os.open(os.path.join(full, "filler"), os.O_WRONLY | os.O_CREAT)
        try:
            while os.write(fd, b"x" * 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(fd)

        ns = self.one_namespace()
        app = self.launch(ns, User(self.root, "Front Desk"), ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        start = app.mark()
        app.command("send", kind="mail", text="Minutes of Monday\rSecond line", to=["Front Desk"])
        app.event("callback", start, name="newMessage", kind="mail")
        app.until(lambda: app.command("choose", window="WindowMain", control="message_lb",
                                      items=["Minutes of Monday"], column=4).get("chosen"), "selected the mail")

        # Written: one line a line, with line feeds.
        saved = os.path.join(self.root, "minutes.txt")
        self.save_as(app, saved)
        app.until(lambda: os.path.exists(saved), "saved the file")
        with open(saved, "rb") as f:
            text = f.read()
        self.assertTrue(text.startswith(b"Minutes of Monday\nSecond line\n\nMail From: Front Desk at "), text)
        self.assertNotIn(b"\r", text)

        # Replacing a file and creating one: the alert, and the old bytes kept.
        for folder in (read_only, full):
            for name, before in (("old.txt", b"old bytes\n"), ("new.txt", None)):
                target = os.path.join(folder, name)
                self.save_as(app, target)
                said = app.until(lambda: (lambda t: t if t and "Couldn't open" in t else None)(
                    self.box_text(app)), "told the write to %s failed" % target, timeout=20)
                self.assertIn(name, said)
                app.command("click", window="QMessageBox", button="OK")
                app.until(lambda: not self.box_text(app), "closed the alert")
                if before is None:
                    self.assertFalse(os.path.exists(target))
                else:
                    with open(target, "rb") as f:
                        self.assertEqual(f.read(), before)
        self.assertEqual(app.quit(), 0)

    # ---- the log file ---------------------------------------------------------------------

    def test_the_log_file_holds_one_entry_a_line(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        # A mail to itself: its sending and arrival are logged.
        start = app.mark()
        app.command("send", kind="mail", text="Note to self", to=["Front Desk"])
        app.event("callback", start, name="newMessage", kind="mail")
        self.assertEqual(app.quit(), 0)
        shown = subprocess.run(["cat", self.data_file(user, "log")], capture_output=True, check=True).stdout
        self.assertNotIn(b"\r", shown)
        lines = shown.decode("utf-8").splitlines()
        self.assertGreater(len(lines), 2, shown)
        # Each line is one entry, which starts with its date and time.
        for line in lines:
            self.assertRegex(line[:40], r"\d\d:\d\d:\d\d")
        self.assertEqual(len([line for line in lines if "Kavimo starting up" in line]), 1)

    # ---- small controls ---------------------------------------------------------------------

    def test_the_text_styles_font_box_shows_the_font_the_text_is_drawn_with(self):
        ns = self.one_namespace()
        app = self.launch(ns, User(self.root, "Front Desk"), ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        app.command("menu", name="EditPrefs")
        self.shown(app, "Preferences")
        # The stored font is "Geneva", which this system lacks: the box names
        # the font drawn instead, and the stored style keeps its name.
        drawn = subprocess.run(["fc-match", "-f", "%{family[0]}", "Geneva"], capture_output=True,
                               text=True).stdout.strip()
        shown = app.read("Preferences", "textFont_pop")["text"]
        self.assertNotEqual(shown, "")
        if drawn:
            self.assertEqual(shown, drawn)
        app.command("click", window="Preferences", button="Cancel")
        self.assertEqual(app.quit(), 0)

    # ---- the manual -----------------------------------------------------------------------

    def test_the_manual_describes_the_controls_the_program_shows(self):
        ns = self.one_namespace()
        app = self.launch(ns, User(self.root, "Front Desk"), ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        # No priority button on screen; Scan Network on Ctrl+K, ready to use.
        self.assertFalse(app.read("WindowMain", "priority_bvb")["visible"])
        scan = app.menu_entry("Tools", "ToolsScanNetwork")
        self.assertEqual((scan["shortcut"], scan["enabled"]), ("Ctrl+K", True))
        self.assertEqual(app.quit(), 0)

        help_folder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "resources", "help")
        with open(os.path.join(help_folder, "sending.html"), encoding="utf-8") as f:
            sending = f.read()
        self.assertNotIn('<span class="control">P</span>', sending)
        with open(os.path.join(help_folder, "getting-started.html"), encoding="utf-8") as f:
            started = f.read()
        self.assertIn("<kbd>Ctrl</kbd>+<kbd>K</kbd>", started)
        self.assertIn("TCP/IP\nscanning off, as it is at first", started)


if __name__ == "__main__":
    # Only the cases of this file (the program cases it builds on run from their own).
    sys.exit(run_cases(ProgramFaults, sys.argv[1:] or sorted(n for n in vars(ProgramFaults) if n.startswith("test_"))))
