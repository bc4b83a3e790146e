"""The program's stores on a disk that fails and under kills, as the user
meets them: the real kavimo with its test driver, its storage folder on a
small file system of its own (tmpfs) where a disk must fill up or turn read
only, and a kvnode peer on a machine of its own (network namespaces) where
mail must arrive.

  - on a full and on a read-only disk, Preferences OK and Networking OK keep
    the window open and say so, and the settings files keep their bytes;
    once the disk can be written again, OK saves and closes;
  - a burst of mail from a peer into a full store: the mail is refused to
    the sender, the user sees one alert, and once there is room again every
    mail the peer was told had arrived is in In, once;
  - Empty Trash killed half way leaves no message file without its
    envelope once the program is back;
  - the program killed in the middle of bursts, again and again: after each
    restart In holds every mail the peer was told had arrived.

Root only (namespaces and mounts); skipped otherwise. No fixed sleeps:
every wait is on what the program or its peer shows, with a deadline.
"""

import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import Host, TIMEOUT  # noqa: E402
from e2e_test import Network  # noqa: E402
from app_e2e_test import AppCase, User, PREPARE, run_cases  # noqa: E402

MAIN = "WindowMain"
NOTICE = "Kavimo could not save its data."


class StoresCase(AppCase):
    # ---- the disk -------------------------------------------------------------------------

    def data_on_tmpfs(self, user, size="48m"):
        """Moves the user's prepared data folder onto a tmpfs of its own."""
        data = user.path("data")
        prepared = data + ".prepared"
        os.rename(data, prepared)
        os.makedirs(data, mode=0o700)
        subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s,mode=0700" % size, "none", data], check=True)
        self.addCleanup(subprocess.run, ["umount", "-l", data], capture_output=True)
        shutil.copytree(prepared, data, dirs_exist_ok=True, symlinks=True)
        return data

    def fill(self, mount):
        """Fills the file system to its last page."""
        filler = os.path.join(mount, "filler")
        fd = os.open(filler, os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(fd, b"x" * 65536):
                pass
        except OSError:
            pass
        try:
            while os.write(fd, b"x"):
                pass
        except OSError:
            pass
        finally:
            os.close(fd)
        return filler

    def break_disk(self, mount, how, app):
        """A full disk, or read-only storage folders: each bound over itself
        read only in the program's own mounts (its namespace's), which its
        open files don't hinder."""
        if how == "full":
            return self.fill(mount)
        inside = ["nsenter", "--mount", "--target", str(app.proc.pid)]
        folders = [os.path.join(mount, "Kavimo 5", sub) for sub in ("Preferences", "Data")]
        for folder in folders:
            subprocess.run(inside + ["mount", "--bind", folder, folder], check=True)
            subprocess.run(inside + ["mount", "-o", "remount,bind,ro", folder], check=True)
        return (inside, folders)

    def mend_disk(self, mount, how, broken):
        if how == "full":
            os.remove(broken)
        else:
            inside, folders = broken
            for folder in folders:
                subprocess.run(inside + ["umount", folder], check=True)

    @staticmethod
    def read(path):
        with open(path, "rb") as f:
            return f.read()

    # ---- what the user sees ---------------------------------------------------------------

    def boxes(self, app):
        """The texts of the message boxes on screen."""
        return [app.read(w["name"] or "QMessageBox", "qt_msgbox_label")["text"]
                for w in app.visible_windows() if w["class"] == "QMessageBox"]

    def shown(self, app, title):
        return app.until(lambda: [w for w in app.visible_windows() if w["title"] == title], "showed " + title)

    def is_shown(self, app, title):
        return bool([w for w in app.visible_windows() if w["title"] == title])

    def box_saying(self, app, words):
        """Waits for a box holding the words; another box on the way (the
        notice of a failed write the window did not make) is closed."""
        def seen():
            texts = self.boxes(app)
            if any(words in t for t in texts):
                return [t for t in texts if words in t]
            if texts:
                app.command("click", window="QMessageBox", button="OK")
            return None
        return app.until(seen, "showed \"%s\"" % words)

    def close_box(self, app):
        """Closes the boxes on screen, the front one first."""
        while self.boxes(app):
            shown = len(self.boxes(app))
            app.command("click", window="QMessageBox", button="OK")
            app.until(lambda: len(self.boxes(app)) < shown, "closed the box")

    def in_subjects(self, app):
        """What In lists in the main window: the subject column of its rows."""
        rows = app.rows(MAIN, "message_lb")["rows"]
        return [cell for r in rows for cell in r if isinstance(cell, str) and cell.startswith("burst ")]

    # ---- the program and its peer ---------------------------------------------------------

    def pair(self, name, tmpfs=False, retry_wait=None, prepare=None):
        net = Network()
        self.addCleanup(net.close)
        self.ns_app, ns_peer = net.machine(1), net.machine(2)
        self.ip_app, self.ip_peer = Network.SUBNET + "1", Network.SUBNET + "2"
        self.user = User(self.root, name)
        if prepare:
            prepare(self.user)
        self.mount = self.data_on_tmpfs(self.user) if tmpfs else None
        app = self.relaunch()
        peer = Host("Back Office", os.path.join(self.root, "peer"), 3762, bind=self.ip_peer, udp=True,
                    broadcast=Network.SUBNET + "255", netns=ns_peer, passphrase="lemontig", retry_wait=retry_wait)
        self.addCleanup(peer.kill)
        self.meet(app, peer)
        return app, peer

    def relaunch(self):
        app = self.launch(self.ns_app, self.user, ["--bind", self.ip_app, "--broadcast", Network.SUBNET + "255"])
        app.event("ready")
        return app

    def meet(self, app, peer):
        """The peer asks the program's address and sees the copy on line
        there. Read from the peer's list, not waited for as a change: the
        copy's own hello a moment after its start makes the peer ask it too,
        and when that answer came first (a slow start, a busy machine) the
        peer already sees it on line and the ping changes nothing."""
        peer.command("ping", ip=self.ip_app)
        name = self.user_name().lower()
        peer.until(lambda: any(u["name"].lower() == name and u["available"] and u["ip"] == self.ip_app
                               for u in peer.command("users")["users"]),
                   "saw %s on line at %s" % (self.user_name(), self.ip_app))

    def user_name(self):
        return os.path.basename(self.user.root).replace("_", " ")

    def data_file(self, *parts):
        return self.user.path("data", "Kavimo 5", *parts)

    # ---- a window's OK on a disk that can't be written ----------------------------------------

    def test_preferences_and_networking_ok_stay_open_on_a_full_and_a_read_only_disk(self):
        ns = self.one_namespace()
        for how in ("full", "read-only"):
            with self.subTest(how=how):
                self.user = User(self.root, "Desk " + how.replace("-", " ").title().replace(" ", ""))
                mount = self.data_on_tmpfs(self.user, "16m")
                app = self.launch(ns, self.user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
                app.event("ready")
                prefs_file = self.data_file("Preferences", "preferences")
                net_file = self.data_file("Data", "networking")
                before = {f: self.read(f) for f in (prefs_file, net_file)}
                filler = self.break_disk(mount, how, app)

                # Preferences: an edit, OK; the window stays and says why.
                app.command("menu", name="EditPrefs")
                self.shown(app, "Preferences")
                was = app.read("Preferences", "icon_chk")["checked"]
                app.command("click", window="Preferences", control="icon_chk")
                app.until(lambda: app.read("Preferences", "icon_chk")["checked"] != was, "ticked the box")
                app.command("click", window="Preferences", button="OK")
                # (The notice of an earlier failed write, a window's place, may stand behind it.)
                self.box_saying(app, "Your preferences could not be saved.")
                self.close_box(app)
                self.assertTrue(self.is_shown(app, "Preferences"))
                self.assertEqual(self.read(prefs_file), before[prefs_file])

                # Networking: a new port, OK; the same.
                app.command("menu", name="EditNetworking")
                self.shown(app, "Networking")
                app.command("type", window="Networking", control="listenPort_txt", text="4000")
                app.command("click", window="Networking", button="OK")
                self.box_saying(app, "The networking settings could not be saved.")
                self.close_box(app)
                self.assertTrue(self.is_shown(app, "Networking"))
                self.assertEqual(self.read(net_file), before[net_file])
                # Nothing else waits to pop up.
                self.assertEqual(self.boxes(app), [])

                # Room again: the same OKs save and close.
                self.mend_disk(mount, how, filler)
                app.command("click", window="Networking", button="OK")
                app.until(lambda: not self.is_shown(app, "Networking"), "closed Networking")
                self.assertIn(b"listenPort\r\ni4000\r\n", self.read(net_file))
                app.command("click", window="Preferences", button="OK")
                app.until(lambda: not self.is_shown(app, "Preferences"), "closed Preferences")
                self.assertNotEqual(self.read(prefs_file), before[prefs_file])
                self.assertEqual(self.boxes(app), [])
                self.assertEqual(app.quit(), 0)

    def test_quitting_leaves_an_unchanged_preferences_file_as_it_was(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        self.assertEqual(app.quit(), 0)
        files = [user.path("data", "Kavimo 5", "Preferences", n) for n in ("preferences", "window states")]
        before = {f: os.stat(f) for f in files}
        # A second run that changes nothing writes neither file.
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        self.assertEqual(app.quit(), 0)
        for f in files:
            after = os.stat(f)
            self.assertEqual((after.st_ino, after.st_mtime_ns), (before[f].st_ino, before[f].st_mtime_ns), f)

    # ---- a burst into a full store ------------------------------------------------------------

    def test_a_burst_into_a_full_store_shows_one_alert_and_keeps_every_acknowledged_mail(self):
        app, peer = self.pair("Front Desk", tmpfs=True, retry_wait=1)
        start = peer.mark()
        first = [peer.send(["Front Desk"], "burst before %d" % i) for i in range(3)]
        for id in first:
            peer.wait_delivered(id, start=start)

        filler = self.fill(self.mount)
        refused = peer.mark()
        ids = [peer.send(["Front Desk"], "burst full %d" % i) for i in range(20)]
        said = self.box_saying(app, NOTICE)
        self.assertEqual(len(said), 1)
        # The peer keeps trying: refused each time, and no second alert,
        # neither beside the first nor after it is closed.
        peer.until(lambda: len([e for e in peer.events[refused:] if e.get("event") == "log"
                                and "unable to store" in e.get("text", "")]) >= 20, "was refused 20 times")
        self.assertEqual(len(self.boxes(app)), 1)
        self.close_box(app)
        again = len([e for e in peer.events if e.get("event") == "log" and "unable to store" in e.get("text", "")])
        peer.until(lambda: len([e for e in peer.events if e.get("event") == "log"
                                and "unable to store" in e.get("text", "")]) >= again + 10, "was refused again")
        self.assertEqual(self.boxes(app), [])

        # Room again: everything arrives, and the peer was told of each.
        os.remove(filler)
        for id in ids:
            peer.wait_delivered(id, start=refused, timeout=2 * TIMEOUT)
        texts = ["burst before %d" % i for i in range(3)] + ["burst full %d" % i for i in range(20)]
        listed = app.until(lambda: (lambda s: s if len(s) >= len(texts) else None)(
            [m["subject"] for m in app.command("list", folder=1)["messages"]]), "filed every mail")
        self.assertEqual(sorted(listed), sorted(texts))
        shown = app.until(lambda: (lambda s: s if len(s) >= len(texts) else None)(self.in_subjects(app)),
                          "listed every mail in In")
        self.assertEqual(sorted(shown), sorted(texts))
        self.assertEqual(self.boxes(app), [])
        self.assertEqual(app.quit(), 0)

    # ---- kills ---------------------------------------------------------------------------------

    def store_files(self):
        data = self.data_file("Data")
        messages = {n for n in os.listdir(os.path.join(data, "messages")) if not n.startswith(".")}
        envelopes = {n for n in os.listdir(os.path.join(data, "envelopes")) if not n.startswith(".")}
        return messages, envelopes

    def test_a_kill_during_empty_trash_leaves_no_message_without_its_envelope(self):
        ns = self.one_namespace()
        count = 1500
        for run in range(3):
            with self.subTest(run=run):
                self.user = User(self.root, "Desk %d" % run)
                subprocess.run([PREPARE, "--fill", self.user.path("data"), str(count), "3"], check=True,
                               env=self.user.env)
                app = self.launch(ns, self.user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
                app.event("ready")
                app.command("pick", menu="theFolderMenu", entry="Trash")
                app.until(lambda: app.rows(MAIN, "message_lb")["rows"], "listed the Trash")
                app.command("pick", menu="theFolderMenu", entry="Empty Trash")
                self.shown(app, "Confirm")
                app.command("click", window="Confirm", button="OK")
                # Killed once part of the Trash is gone (at a point of its own each run).
                left = count - 100 - 400 * run
                deadline = time.monotonic() + TIMEOUT
                while len(self.store_files()[0]) > left:
                    self.assertLess(time.monotonic(), deadline, "the Trash was never emptied")
                    time.sleep(0.002)
                app.proc.kill()
                app.proc.wait()
                messages, envelopes = self.store_files()
                self.assertGreater(len(messages), 0, "the kill came after the Trash was empty")

                app = self.launch(ns, self.user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
                app.event("ready")
                messages, envelopes = self.store_files()
                self.assertEqual(sorted(messages - envelopes), [])
                self.assertEqual(app.quit(), 0)

    def test_kills_mid_burst_leave_every_acknowledged_mail_in_in(self):
        app, peer = self.pair("Front Desk")
        acknowledged = set()
        sent = {}
        for round in range(6):
            with self.subTest(round=round):
                start = peer.mark()
                for i in range(30):
                    text = "burst %d-%d" % (round, i)
                    sent[peer.send(["Front Desk"], text)] = text
                # Killed once a few of this round are in: 1, 6 or 11, a point of its own each round.
                wanted = 1 + 5 * (round % 3)
                peer.until(lambda: len({e["id"] for e in peer.events[start:] if e.get("event") == "messageChanged"
                                        and e.get("status") == "11" and e["id"] in sent}) >= wanted,
                           "delivered %d of round %d" % (wanted, round))
                app.proc.kill()
                app.proc.wait()
                acknowledged |= {sent[e["id"]] for e in list(peer.events) if e.get("event") == "messageChanged"
                                 and e.get("status") == "11" and e["id"] in sent}

                app = self.relaunch()
                # What was acknowledged is in In at once, before anything is sent again.
                stored = {m["subject"] for m in app.command("list", folder=1)["messages"]}
                self.assertEqual(sorted(acknowledged - stored), [])
                # And the main window lists what the store holds, before and
                # after the mail sent again comes in.
                self.window_lists_the_store(app, "after restart %d" % round)
                self.meet(app, peer)
                self.window_lists_the_store(app, "after meeting the peer in round %d" % round)
        # In the end every mail is in, once, in the store and in the window.
        for id in sent:
            peer.wait_delivered(id, timeout=2 * TIMEOUT)
        listed = lambda: [m["subject"] for m in app.command("list", folder=1)["messages"]]
        try:
            stored = app.until(lambda: (lambda s: s if len(s) >= len(sent) else None)(listed()), "filed every mail")
        except AssertionError:
            # Which mail, and whether its files are there while the list lacks it.
            messages, envelopes = self.store_files()
            self.fail("In lists %d of %d mails, lacking %s; the store folder holds %d envelopes and %d messages" % (
                len(listed()), len(sent), sorted(set(sent.values()) - set(listed())), len(envelopes), len(messages)))
        self.assertEqual(sorted(stored), sorted(sent.values()))
        self.assertEqual(sorted(self.window_lists_the_store(app, "at the end")), sorted(sent.values()))
        self.assertEqual(app.quit(), 0)

    def window_lists_the_store(self, app, when):
        """The burst mail the main window's In rows show, once they are the
        mail the store lists in In (mail may arrive between the two reads:
        both are read again until they agree, and a lasting gap fails)."""
        seen = {}

        def agree():
            stored = sorted(m["subject"] for m in app.command("list", folder=1)["messages"]
                            if m["subject"].startswith("burst "))
            shown = sorted(self.in_subjects(app))
            seen.update(stored=stored, shown=shown)
            return [shown] if shown == stored else None
        try:
            return app.until(agree, "the window's In rows agree with the store " + when)[0]
        except AssertionError:
            self.fail("%s: the store lists %s that the window lacks; the window shows %s the store lacks" % (
                when, sorted(set(seen["stored"]) - set(seen["shown"])),
                sorted(set(seen["shown"]) - set(seen["stored"]))))


if __name__ == "__main__":
    sys.exit(run_cases(StoresCase, sys.argv[1:] or sorted(n for n in vars(StoresCase) if n.startswith("test_"))))
