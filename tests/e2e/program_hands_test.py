"""The program under a user's keys, through its test driver: the reading
pane keeps the message whatever is pasted, cut or typed into it, Tab in the
message list opens no other message, the toolbar has its help texts, and the
password prompt answers keys at once while the slow check runs beside the
event loop.

Root only (network namespaces); skipped otherwise. No fixed sleeps.
"""

import os
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from app_e2e_test import AppCase, User, run_cases  # noqa: E402


class HandsCase(AppCase):
    def pane(self, app):
        return app.read("WindowMain", "inBox")

    def test_the_pane_takes_no_edits_tab_opens_nothing_and_the_toolbar_has_its_help(self):
        app, peer = self.program_and_peer("Front Desk", "Back Office")
        for text in ("Budget\rThe figures are in.", "Lunch\rAt noon?", "Keys\rLeft at the desk."):
            peer.send(["Front Desk"], text)
        app.until(lambda: len(app.command("list", folder=1)["messages"]) == 3, "filed three mails")
        app.until(lambda: len(app.rows("WindowMain", "message_lb")["rows"]) == 3, "listed three mails")

        # Down in the list opens the first row, as a click would.
        app.command("key", window="WindowMain", control="message_lb", key="Down")
        shown = app.until(lambda: self.pane(app)["text"] or None, "showed a message")
        self.assertTrue(self.pane(app)["readOnly"])

        # Editing keys against the pane: the message stays as it came.
        # The message copied, the caret at its end: a paste would add it again.
        for keys in (["Ctrl+A", "Ctrl+C", "Ctrl+End", "Ctrl+V"], ["Ctrl+A", "Ctrl+X"], ["Ctrl+A", "Delete"],
                     ["Ctrl+A", "Backspace"], ["Ctrl+End", "x"], ["Ctrl+End", "Return"], ["Ctrl+Z"],
                     ["Ctrl+End", "Shift+Insert"]):
            for key in keys:
                app.command("key", window="WindowMain", control="inBox", key=key)
            self.assertEqual(self.pane(app)["text"], shown, keys)

        # Tab in the list, again and again, opens no other message and marks
        # none read (it used to walk the cells and open the next row).
        rows = app.rows("WindowMain", "message_lb")
        statuses = {m["id"]: m["status"] for m in app.command("list", folder=1)["messages"]}
        for _ in range(12):
            app.command("key", window="WindowMain", control="message_lb", key="Tab")
        app.command("key", window="WindowMain", control="message_lb", key="Shift+Tab")
        self.assertEqual(app.rows("WindowMain", "message_lb")["selected"], rows["selected"])
        self.assertEqual(self.pane(app)["text"], shown)
        self.assertEqual({m["id"]: m["status"] for m in app.command("list", folder=1)["messages"]}, statuses)

        # Tab and Shift+Tab move the focus out of the list to the pane and back.
        app.focus("WindowMain", "message_lb")
        app.command("key", window="WindowMain", control="message_lb", key="Tab")
        app.until(lambda: app.focused("WindowMain") == "inBox", "moved the focus to the pane")
        app.command("key", window="WindowMain", control="inBox", key="Shift+Tab")
        app.until(lambda: app.focused("WindowMain") == "message_lb", "moved the focus back to the list")

        # Select All in the list selects every row at once and opens nothing:
        # every message, made unread first, stays unread.
        for id in statuses:
            app.command("status", id=id, status="0")
        unread = {id: "0" for id in statuses}
        app.until(lambda: {m["id"]: m["status"] for m in app.command("list", folder=1)["messages"]} == unread,
                  "made every message unread")
        app.command("key", window="WindowMain", control="message_lb", key="Ctrl+A")
        app.until(lambda: len(app.rows("WindowMain", "message_lb")["selected"]) == 3, "selected every row")
        self.assertEqual({m["id"]: m["status"] for m in app.command("list", folder=1)["messages"]}, unread)

        # The toolbar's help texts.
        controls = app.read("WindowMain")
        for name, help_text in (("transfer_bvb", "Transfer selected messages to new folder"),
                                ("status_bvb", "Select status for selected messages"),
                                ("reply_but", "Reply to selected message"),
                                ("forward_but", "Forward selected message"),
                                ("print_but", "Print selected messages"),
                                ("find_but", "Open Find Window")):
            self.assertEqual(controls[name].get("toolTip"), help_text, name)
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_typing_the_password_never_waits_for_its_check(self):
        ns = self.one_namespace()
        user = User(self.root, "Front Desk", "Sesame plan 13")
        app = self.launch(ns, user, ["--bind", "127.0.0.1", "--broadcast", "127.255.255.255"])
        app.event("ready")
        app.command("menu", name="appHideLock")
        app.until(lambda: app.command("state")["hideState"] == 3, "locked")
        self.second_launch(ns, user)
        app.until(lambda: [w for w in app.visible_windows() if w["class"] == "WindowEnterPassword"],
                  "showed the prompt")

        # The keys' round trip is the loop's stall while typing; the wait for
        # OK after it is at least one check of the slow hash, in this run.
        t0 = time.monotonic()
        app.command("type", window="WindowEnterPassword", control="password_txt", text="Sesame plan 13")
        stall = time.monotonic() - t0
        self.assertFalse(app.read("WindowEnterPassword", "ok_but")["enabled"])
        t1 = time.monotonic()
        app.until(lambda: app.read("WindowEnterPassword", "ok_but")["enabled"], "checked the password")
        check = time.monotonic() - t1
        self.assertLess(stall, 0.5 * check, "typing took %.3f s, the check %.3f s" % (stall, check))
        # The loop kept serving meanwhile: the state answered at once and OK opens.
        app.command("key", window="WindowEnterPassword", control="password_txt", key="Return")
        app.until(lambda: not [w for w in app.visible_windows() if w["class"] == "WindowEnterPassword"],
                  "took the password")
        self.assertEqual(app.quit(), 0)


if __name__ == "__main__":
    sys.exit(run_cases(HandsCase, sys.argv[1:] or sorted(n for n in vars(HandsCase) if n.startswith("test_"))))
