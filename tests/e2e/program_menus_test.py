"""The real program's menu bar, offscreen, read back through its test driver:

  - every entry the bar promises is there with its key, enabled while the
    program is unlocked, and does its job: the Window menu shows and
    activates the log and main windows, zooms and minimizes the front one,
    File > Close closes the front window, the Edit entries open their windows;
  - File > Page Setup shows the stored page setup and keeps what the user
    chose, also after a restart;
  - in the Networking window, ticking "TCP/IP scanning" and "Edit Scan
    List..." open the scan list.

Root only (network namespaces); skipped otherwise. No fixed sleeps: every
wait is on the program's answers with a deadline.
"""

import os
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import app_e2e_test as app_e2e  # noqa: E402
from app_e2e_test import User  # noqa: E402

ARGS = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"]


class MenuCase(app_e2e.AppCase):
    def start(self, user=None):
        self.ns = getattr(self, "ns", None) or self.one_namespace()
        self.user = user or getattr(self, "user", None) or User(self.root, "Front Desk")
        app = self.launch(self.ns, self.user, ARGS)
        app.event("ready")
        return app

    @staticmethod
    def window(app, title):
        """A top-level window by title, object name (the main window's frame is "WindowMain") or class."""
        for w in app.command("windows")["windows"]:
            if title in (w["title"], w["name"], w["class"]):
                return w
        return None

    def until_window(self, app, title, **state):
        def check():
            w = self.window(app, title)
            return w if w and all(w.get(k) == v for k, v in state.items()) else None
        return app.until(check, "window %s %s" % (title, state))

    def until_closed(self, app, title):
        app.until(lambda: not (self.window(app, title) or {}).get("visible"), "%s closed" % title)

    @staticmethod
    def press(app, window, button):
        """Clicks the button, whose caption may carry its mnemonic mark."""
        for caption in (button, "&" + button):
            if app.command("click", window=window, button=caption).get("event") != "error":
                return
        raise AssertionError("no button %s in %s" % (button, window))

    def choose(self, app, menu, text):
        answer = app.command("menu", menu=menu, text=text)
        self.assertTrue(answer["enabled"], "%s > %s is disabled" % (menu, text))

    @staticmethod
    def entries(app, menu):
        return [e for e in app.menus()[menu]["entries"] if not e["separator"]]

    # ---- the bar --------------------------------------------------------------------

    def test_every_entry_is_there_enabled_with_its_key_and_does_its_job(self):
        app = self.start()
        bar = app.menus()
        # The Window menu's entries in order, each with its key.
        window = [(e["text"], e.get("keyText", ""), e["enabled"]) for e in self.entries(app, "theWindowMenu")]
        self.assertEqual(window, [("Minimize", "M", True), ("Zoom", "", True), ("Main Window", "", True),
                                  ("Log Window", "L", True), ("Bring All To Front", "", True)])
        self.assertEqual(len(app.menus()["theWindowMenu"]["entries"]), 7)
        # File starts with "Close" (its key W) and a separator, over the built entries.
        file_entries = bar["theFileMenu"]["entries"]
        self.assertEqual((file_entries[0]["text"], file_entries[0].get("keyText"), file_entries[0]["enabled"]),
                         ("Close", "W", True))
        self.assertTrue(file_entries[1]["separator"])
        # Their keys are live, and no other entry of the bar takes the same
        # key (Qt fires neither of two entries sharing one).
        keys = {}

        def walk(entries):
            for e in entries:
                if e["shortcut"]:
                    keys.setdefault(e["shortcut"], []).append(e["text"])
                walk(e.get("submenu", []))
        for m in app.menus().values():
            walk(m["entries"])
        for key, text in (("Ctrl+M", "Minimize"), ("Ctrl+L", "Log Window"), ("Ctrl+W", "Close")):
            with self.subTest(key=key):
                self.assertEqual(keys.get(key), [text])
        # The application's own entries, enabled while unlocked.
        named = {e["name"]: e for m in bar.values() for e in m["entries"] if e["name"]}
        for name in ("AppleAbout", "appHideLock", "EditPrefs", "EditNamePassword", "EditNetworking", "EditGroups",
                     "EditFlickbacks", "EditUsers", "FilePageSetup", "FileQuit", "AutoRepliesEdit"):
            with self.subTest(entry=name):
                self.assertIn(name, named)
                self.assertTrue(named[name]["enabled"])

        # Log Window shows the log in front; Main Window brings the main window back in front.
        self.choose(app, "theWindowMenu", "Log Window")
        self.until_window(app, "Log", visible=True, active=True)
        self.choose(app, "theWindowMenu", "Main Window")
        self.until_window(app, "WindowMain", visible=True, active=True)
        self.assertFalse(self.window(app, "Log")["active"])
        # File > Close closes the front window: the log, shown in front again.
        self.choose(app, "theWindowMenu", "Log Window")
        self.until_window(app, "Log", visible=True, active=True)
        self.choose(app, "theFileMenu", "Close")
        self.until_closed(app, "Log")
        # Bring All To Front leaves the visible windows on screen.
        self.choose(app, "theWindowMenu", "Bring All To Front")
        main_title = "WindowMain"
        self.until_window(app, main_title, visible=True)
        # Zoom makes the front window as large as it gets, and back; Minimize puts it away.
        self.choose(app, "theWindowMenu", "Zoom")
        self.until_window(app, main_title, maximized=True)
        self.choose(app, "theWindowMenu", "Zoom")
        self.until_window(app, main_title, maximized=False)
        self.choose(app, "theWindowMenu", "Minimize")
        self.until_window(app, main_title, minimized=True)

        # The application's entries open their windows.
        for name, title in (("AppleAbout", "windowAbout"), ("EditNamePassword", "Edit Name and Password"),
                            ("EditPrefs", "Preferences"), ("EditNetworking", "Networking"), ("EditUsers", "Users"),
                            ("EditGroups", "Groups"), ("EditFlickbacks", "Flickbacks"),
                            ("AutoRepliesEdit", "AutoReplies")):
            with self.subTest(entry=name):
                app.command("menu", name=name)
                self.until_window(app, title, visible=True)
                app.command("close", window=title)
                self.until_closed(app, title)
        self.assertEqual(app.quit(), 0)

    def test_while_the_password_prompt_is_up_only_help_stays_usable(self):
        self.ns = self.one_namespace()
        app = self.start(User(self.root, "Front Desk", password="Sesame"))
        app.command("menu", name="appHideLock")
        app.until(lambda: app.command("state")["hideState"] == 3, "locked")
        self.second_launch(self.ns, self.user)
        app.until(lambda: [w["class"] for w in app.visible_windows()] == ["WindowEnterPassword"], "the prompt")

        def usable():
            bar = app.menus()
            return {m: [e["name"] or e["text"] for e in bar[m]["entries"] if e["enabled"] and not e["separator"]]
                    for m in ("theWindowMenu", "UntitledMenu3", "Help")}
        locked = usable()
        self.assertEqual(locked["theWindowMenu"], [])
        self.assertFalse(self.choose_refused(app, "theWindowMenu", "Log Window"))
        self.assertTrue(locked["Help"])
        for name in ("EditPrefs", "EditNetworking", "EditGroups", "EditUsers"):
            self.assertNotIn(name, locked["UntitledMenu3"])
        app.command("type", window="WindowEnterPassword", text="Sesame")
        # OK comes on once the password's check, beside the loop, has answered.
        app.until(lambda: app.read("WindowEnterPassword", "ok_but")["enabled"], "checked the password")
        app.command("click", window="WindowEnterPassword", button="OK")
        app.until(lambda: usable()["theWindowMenu"], "the Window menu back")
        self.assertEqual(usable()["theWindowMenu"],
                         ["Minimize", "Zoom", "Main Window", "Log Window", "Bring All To Front"])
        self.assertEqual(app.quit(), 0)

    @staticmethod
    def choose_refused(app, menu, text):
        return app.command("menu", menu=menu, text=text)["enabled"]

    # ---- page setup -------------------------------------------------------------------

    def page_setup(self, app):
        app.command("menu", name="FilePageSetup")
        return self.until_window(app, "Page Setup", visible=True)

    def test_page_setup_shows_the_stored_setup_and_keeps_the_users_choice(self):
        app = self.start()
        self.page_setup(app)
        self.assertTrue(app.read("Page Setup", "portrait")["checked"])
        app.command("click", window="Page Setup", button="Landscape")
        app.until(lambda: app.read("Page Setup", "landscape")["checked"], "landscape chosen")
        self.press(app, "Page Setup", "OK")
        self.until_closed(app, "Page Setup")
        # Seeded with what was stored, in this run and the next.
        self.page_setup(app)
        self.assertTrue(app.read("Page Setup", "landscape")["checked"])
        self.press(app, "Page Setup", "Cancel")
        self.until_closed(app, "Page Setup")
        self.assertEqual(app.quit(), 0)
        again = self.start(self.user)
        self.page_setup(again)
        self.assertTrue(again.read("Page Setup", "landscape")["checked"])
        self.press(again, "Page Setup", "Cancel")
        self.until_closed(again, "Page Setup")
        self.assertEqual(again.quit(), 0)

    # ---- the scan list ----------------------------------------------------------------

    def test_ticking_tcpip_scanning_and_edit_scan_list_open_the_scan_list(self):
        app = self.start()
        app.command("menu", name="EditNetworking")
        self.until_window(app, "Networking", visible=True)
        self.assertFalse(app.read("Networking", "useIPscanning_chk")["checked"])
        self.assertFalse(app.read("Networking", "editScanList_but")["enabled"])
        # Ticking the box with no ranges yet opens the list at once.
        app.command("click", window="Networking", button="TCP/IP scanning")
        self.until_window(app, "TCP/IP Scanning Addresses", visible=True)
        self.assertIn("rows", app.rows("TCP/IP Scanning Addresses", "ranges"))
        app.command("click", window="TCP/IP Scanning Addresses", button="Cancel")
        self.until_closed(app, "TCP/IP Scanning Addresses")
        # Its button opens it again.
        app.until(lambda: app.read("Networking", "editScanList_but")["enabled"], "Edit Scan List enabled")
        app.command("click", window="Networking", button="Edit Scan List...")
        self.until_window(app, "TCP/IP Scanning Addresses", visible=True)
        app.command("click", window="TCP/IP Scanning Addresses", button="Cancel")
        self.until_closed(app, "TCP/IP Scanning Addresses")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    sys.exit(app_e2e.run_cases(MenuCase, sys.argv[1:] or sorted(n for n in vars(MenuCase) if n.startswith("test_"))))
