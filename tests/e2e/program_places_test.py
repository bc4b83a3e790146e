"""Where the real program's windows land on a desktop of the test's own
(Xvfb, openbox, a tray; see program_desktop_test.py), read back from the
display itself: each frame is the top-level window the window manager put
around the program's window, as xwininfo reports it.

  - on a fresh store, the first opening of Preferences, Networking, Groups,
    Templates, the Log and the first alert is on the screen and not pushed
    into a corner; the alerts after the first cascade from where it landed;
  - unlocking puts every window back at its place and stacking, and the
    flicks that came while locked come up above the main window in the
    order they came;
  - a command asked again brings its one window forward (Users on Ctrl+U,
    the settings and list editors); a menu reached from another by the keys
    shows the same enabling (Alt+W, Left: Find is on and Return opens it);
  - without a tray, closing the main window minimises it: the window
    manager's task list still lists it and brings it back;
  - a stored place that doesn't fit the screen (a start at another scale)
    is fitted to it.

Needs what program_desktop_test.py needs; skipped otherwise. Every wait is
on an event with a deadline.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import program_desktop_test as desk  # noqa: E402
from program_desktop_test import DesktopCase  # noqa: E402

ARGS = ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"]
# A frame this near two edges that meet sits in that corner.
CORNER = 12


class PlacesCase(DesktopCase):
    def frame(self, wid):
        """The frame of a client window: its top-level ancestor below the root."""
        info = self.desktop.info(wid)
        while info.get("parent") not in (None, info.get("root")):
            wid = info["parent"]
            info = self.desktop.info(wid)
        return info

    def shown_frame(self, app, title, skip=()):
        """The frame of the program's visible window (title, class or object
        name; not one of the ids to skip) once the window manager has framed
        it and stopped moving it."""
        last = [None]

        def look():
            ws = [w for w in app.visible_windows() if title in (w["title"], w["class"], w["name"]) and w["id"] and
                  int(w["id"]) not in skip]
            if not ws:
                return None
            f = self.frame(int(ws[0]["id"]))
            if f.get("map") != "IsViewable" or f.get("parent") != f.get("root"):
                return None
            now = (f["x"], f["y"], f["width"], f["height"])
            same, last[0] = now == last[0], now
            return dict(f, window=ws[0]) if same else None
        return app.until(look, "framed and placed " + title)

    def assert_on_screen(self, name, f):
        """The whole frame is on the screen."""
        width, height = self.SCREEN
        self.assertTrue(0 <= f["x"] and 0 <= f["y"] and f["x"] + f["width"] <= width and
                        f["y"] + f["height"] <= height, "%s off the screen: %s" % (name, f))

    def assert_fair_place(self, name, f):
        """On the screen, frame included, and not in one of its corners."""
        self.assert_on_screen(name, f)
        right, bottom = f["x"] + f["width"], f["y"] + f["height"]
        width, height = self.SCREEN
        near_x = f["x"] < CORNER or right > width - CORNER
        near_y = f["y"] < CORNER or bottom > height - CORNER
        self.assertFalse(near_x and near_y, "%s in a corner: %s" % (name, f))


    def stacking(self):
        """The managed windows' ids, bottom to top, as the window manager stacks them."""
        out = self.desktop.run("xprop", "-root", "_NET_CLIENT_LIST_STACKING")
        return [int(x.strip(), 16) for x in out.split("#", 1)[1].split(",")] if "#" in out else []

    def frames(self, app, titles):
        return {t: self.shown_frame(app, t) for t in titles}


class FirstPlaces(PlacesCase):
    def test_first_openings_land_on_the_screen_away_from_its_corners_and_alerts_cascade_from_the_first(self):
        app, peer, _, _ = self.program_and_peer("Front Desk", "Back Office")
        main = self.shown_frame(app, "WindowMain")
        self.assert_fair_place("the main window", main)
        openings = [
            ("Preferences", lambda: app.command("menu", name="EditPrefs"), "Preferences"),
            ("Networking", lambda: app.command("menu", name="EditNetworking"), "Networking"),
            ("Groups", lambda: app.command("menu", name="EditGroups"), "Groups"),
            ("Templates", lambda: app.command("menu", name="EditTemplates"), "Templates"),
            ("the Log", lambda: app.command("menu", menu="theWindowMenu", text="Log Window"), "Log"),
        ]
        for name, open_it, title in openings:
            with self.subTest(name):
                open_it()
                f = self.shown_frame(app, title)
                self.assert_fair_place(name, f)
                self.desktop.screenshot("places_first_%s.png" % title)
                app.command("close", window=f["window"]["title"] or title)
                app.until(lambda: not [w for w in app.visible_windows() if w["id"] == f["window"]["id"]],
                          "closed " + name)

        frames = []
        for n in range(3):
            start = app.mark()
            peer.send(["Front Desk"], "Flick %d" % n, kind="alert")
            flick = app.event("callback", start, name="newMessage", kind="alert")
            alert = app.event("alert", start, id=flick["id"])
            # Alerts of one second share their title.
            frames.append(self.shown_frame(app, alert["title"], skip=[int(f["window"]["id"]) for f in frames]))
        self.assert_fair_place("the first alert", frames[0])
        for before, after in zip(frames, frames[1:]):
            self.assertEqual((after["x"] - before["x"], after["y"] - before["y"]), (20, 20), (before, after))
        self.desktop.screenshot("places_alerts.png")
        self.assertEqual(app.quit(), 0)
        peer.quit()


class LockAndUnlock(PlacesCase):
    def test_unlocking_puts_every_window_back_and_a_flick_from_the_lock_comes_up_above_the_main_window(self):
        app, peer, ns, user = self.program_and_peer("Front Desk", "Back Office", desk.PASSWORD)
        app.command("menu", name="EditPrefs")
        self.shown_frame(app, "Preferences")
        # Places of the test's own, the main window in front. A window just
        # framed may still be placed by the window manager after a first
        # request: the move is asked again until it shows.
        def moved():
            if self.shown_frame(app, "WindowMain")["x"] == 167 and self.shown_frame(app, "Preferences")["x"] == 640:
                return True
            app.command("move", window="WindowMain", x=167, y=161)
            app.command("move", window="Preferences", x=640, y=90)
            return False
        app.until(moved, "moved the windows")
        main_id = int(self.shown_frame(app, "WindowMain")["window"]["id"])
        self.desktop.xdotool("windowactivate", "--sync", main_id)
        app.until(lambda: self.shown_frame(app, "WindowMain")["window"]["active"], "brought the main window forward")
        before = self.frames(app, ["WindowMain", "Preferences"])
        ids = {t: int(f["window"]["id"]) for t, f in before.items()}
        order = [i for i in self.stacking() if i in ids.values()]

        app.command("menu", name="appHideLock")
        app.until(lambda: app.command("state")["hideState"] == 3, "locked")
        app.until(lambda: not [w for w in app.visible_windows() if w["class"] != "QSystemTrayIconSys" and
                               w["class"] != "WindowEnterPassword"], "hid every window")
        for n in range(2):
            start = app.mark()
            peer.send(["Front Desk"], "While away %d" % n, kind="alert")
            flick = app.event("callback", start, name="newMessage", kind="alert")
            app.event("alert", start, id=flick["id"])
        # Nothing of them shows while locked.
        self.assertFalse([w for w in app.visible_windows() if w["class"] == "WindowAlert"])

        self.second_launch(ns, user)
        app.until(lambda: [w for w in app.visible_windows() if w["class"] == "WindowEnterPassword"],
                  "asked for the password")
        app.command("type", window="WindowEnterPassword", text=desk.PASSWORD)
        app.until(lambda: app.read("WindowEnterPassword", "ok_but")["enabled"], "checked the password")
        app.command("click", window="WindowEnterPassword", button="OK")
        after = self.frames(app, ["WindowMain", "Preferences"])
        flicks = []
        for n in range(2):
            flicks.append(self.shown_frame(app, "WindowAlert", skip=[int(f["window"]["id"]) for f in flicks]))
        # In the order they came (the display numbers a program's windows
        # as it makes them), the second cascaded from the first.
        flicks.sort(key=lambda f: int(f["window"]["id"]))
        self.assertEqual((flicks[1]["x"] - flicks[0]["x"], flicks[1]["y"] - flicks[0]["y"]), (20, 20))
        self.assert_fair_place("the first flick", flicks[0])
        self.desktop.screenshot("places_after_unlock.png")
        for t in ("WindowMain", "Preferences"):
            for k in ("x", "y", "width", "height"):
                self.assertLessEqual(abs(after[t][k] - before[t][k]), 2, "%s %s: %s -> %s" % (t, k, before[t],
                                                                                             after[t]))
        # The window manager takes the raises in its own time: the stacking
        # is read once it settles.
        stacks = []

        def put_back():
            stacks.append([i for i in self.stacking() if i in ids.values()])
            return stacks[-1] == order

        deadline = time.monotonic() + 10
        while not put_back() and time.monotonic() < deadline:
            time.sleep(0.1)
        self.assertEqual(stacks[-1], order, "the stacking of the windows put back")
        stack = self.stacking()
        alerts = [stack.index(int(f["window"]["id"])) for f in flicks]
        self.assertGreater(min(alerts), stack.index(ids["WindowMain"]), "the flicks above the main window")
        self.assertEqual(alerts, sorted(alerts), "the flicks in the order they came")
        self.assertEqual(app.quit(), 0)
        peer.quit()


class Commands(PlacesCase):
    def test_a_command_asked_again_brings_its_one_window_forward_and_a_menu_reached_from_another_is_enabled_alike(self):
        app, peer, _, _ = self.program_and_peer("Front Desk", "Back Office")
        main = self.shown_frame(app, "WindowMain")
        self.desktop.xdotool("windowactivate", "--sync", int(main["window"]["id"]))
        app.until(lambda: self.shown_frame(app, "WindowMain")["window"]["active"], "activated the main window")

        def shown(title):
            return [w for w in app.visible_windows() if w["title"] == title]
        # Real keys: Ctrl+U three times, the first window in front after the first.
        self.desktop.xdotool("key", "ctrl+u")
        users = self.shown_frame(app, "Users")
        for _ in range(2):
            self.desktop.xdotool("key", "--window", int(users["window"]["id"]), "ctrl+u")
        # Every key answered: the driver's answer comes after the keys' events.
        app.until(lambda: len(shown("Users")) >= 1 and app.command("state"), "took the keys")
        self.assertEqual(len([w for w in app.command("windows")["windows"] if w["title"] == "Users"]), 1)
        for cmd, title in (("EditPrefs", "Preferences"), ("EditNetworking", "Networking"), ("EditGroups", "Groups"),
                           ("EditTemplates", "Templates"), ("EditFlickbacks", "Flickbacks")):
            with self.subTest(title):
                for _ in range(2):
                    app.command("menu", name=cmd)
                    self.shown_frame(app, title)
                self.assertEqual(len([w for w in app.command("windows")["windows"] if w["title"] == title]), 1)
                app.command("close", window=title)
                app.until(lambda: not shown(title), "closed " + title)
        app.command("close", window="Users")
        app.until(lambda: not shown("Users"), "closed Users")

        # The Window menu from the keyboard, then Left to Tools: its first
        # entry, Find, is on, and Return opens it.
        main = self.shown_frame(app, "WindowMain")
        self.desktop.xdotool("windowactivate", "--sync", int(main["window"]["id"]))
        app.until(lambda: self.shown_frame(app, "WindowMain")["window"]["active"], "activated the main window")
        self.desktop.xdotool("key", "alt+w")
        app.until(lambda: app.command("state")["popup"] == "theWindowMenu", "opened the Window menu")
        self.desktop.xdotool("key", "Left")
        tools = app.until(lambda: (lambda s: s if s["popup"] == "Tools" else None)(app.command("state")),
                          "moved to the Tools menu")
        entries = {e["text"]: e["enabled"] for e in tools["popupEntries"]}
        self.assertTrue(entries["&Find..."], entries)
        self.desktop.xdotool("key", "Return")
        self.shown_frame(app, "Find")
        self.assertFalse(shown("Administrative Privileges") or shown("Administrative Functions"))
        self.desktop.screenshot("places_find_from_the_menus.png")
        app.command("close", window="Find")
        self.assertEqual(app.quit(), 0)
        peer.quit()


class NoTray(PlacesCase):
    TRAY = False

    def test_without_a_tray_closing_the_main_window_minimises_it_to_the_task_list(self):
        ns = self.one_namespace()
        app = self.launch(ns, self.user("Front Desk"), ARGS)
        app.event("ready")
        main = self.shown_frame(app, "WindowMain")
        wid = int(main["window"]["id"])
        self.assertFalse([w for w in app.command("windows")["windows"] if w["class"] == "QSystemTrayIconSys"])
        # The close box, as the window manager asks it.
        app.command("close", window="WindowMain")

        def listed():
            clients = self.desktop.run("xprop", "-root", "_NET_CLIENT_LIST")
            state = self.desktop.run("xprop", "-id", str(wid), "_NET_WM_STATE", "WM_STATE")
            return "0x%x" % wid in clients and "_NET_WM_STATE_HIDDEN" in state and "Iconic" in state
        app.until(listed, "minimised the main window to the task list")
        self.desktop.screenshot("places_no_tray_minimised.png")
        self.assertEqual(app.command("state")["hideState"], 1)
        # Chosen from the task list: the window manager activates it.
        self.desktop.xdotool("windowactivate", wid)
        back = app.until(lambda: [w for w in app.visible_windows() if w["name"] == "WindowMain" and
                                  not w["minimized"] and w["active"]], "came back from the task list")[0]
        self.assertEqual((back["frameX"], back["frameY"]), (main["window"]["frameX"], main["window"]["frameY"]))
        self.assertEqual(app.command("state")["hideState"], 0)
        self.assertEqual(app.quit(), 0)


class ScaledStart(PlacesCase):
    # The screen of a laptop that the user runs at twice the scale: 800x500 for the program.
    SCREEN = (1600, 1000)
    def test_a_stored_place_too_big_for_the_screen_at_another_scale_is_fitted_to_it(self):
        ns = self.one_namespace()
        user = self.user("Front Desk")
        app = self.launch(ns, user, ARGS)
        app.event("ready")
        self.shown_frame(app, "WindowMain")
        # Most of the screen at scale 1: twice that is far more than the screen.
        main = [w for w in app.visible_windows() if w["name"] == "WindowMain"][0]
        app.command("move", window="WindowMain", x=60, y=60)
        self.desktop.xdotool("windowsize", "--sync", int(main["id"]), 1000, 800)
        app.until(lambda: (lambda w: w["width"] == 1000 and w["height"] == 800 and w["frameX"] == 60)(
            [w for w in app.visible_windows() if w["name"] == "WindowMain"][0]), "took the new size")
        self.assertEqual(app.quit(), 0)

        user.env["QT_SCALE_FACTOR"] = "2"
        app = self.launch(ns, user, ARGS)
        app.event("ready")
        f = self.shown_frame(app, "WindowMain")
        self.desktop.screenshot("places_scaled_start.png")
        # As big as the screen lets it be, the frame on the screen.
        self.assert_on_screen("the main window at scale 2", f)
        self.assertGreater(f["width"], self.SCREEN[0] * 3 // 4, f)
        self.assertEqual(app.quit(), 0)


CASES = (FirstPlaces, LockAndUnlock, Commands, NoTray, ScaledStart)

if __name__ == "__main__":
    desk.CASES = CASES
    suite = unittest.TestSuite()
    names = sys.argv[1:] or [n for c in CASES for n in dir(c) if n.startswith("test_")]
    for n in names:
        suite.addTests(c(n) for c in CASES if hasattr(c, n))
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if result.wasSuccessful() and result.testsRun and len(result.skipped) == result.testsRun:
        sys.exit(77)
    sys.exit(0 if result.wasSuccessful() and result.testsRun else 1)
