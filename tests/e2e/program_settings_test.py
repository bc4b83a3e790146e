"""The settings and the stores as the running program shows them: the real
kavimo offscreen with its test driver and a kvnode peer, each on a machine
of its own (network namespaces). Every check reads back what the user sees
(the driver's read, rows and menus), never the program's internals.

  - each display setting of the Preferences window, changed there, changes
    the open windows at once (the open message, the lists, the compose
    field, its spelling marks, the Tools menu), and again after a restart on
    the same folders;
  - what the stores change reaches the open windows within a second: a
    group pushed by an administrator in the groups pop-up, new mail, a
    status change and a deletion in "All", a read receipt in the open Sent
    list; a template edited and one deleted in the editor in the Templates
    menu and the compose area; a user arriving in the recipients lists of
    the template and groups editors;
  - a large In (2,100 messages) shown again after another folder lists
    what came and what went meanwhile;
  - the administrator's push plays the send sound once per transmission.

Root only (network namespaces); skipped otherwise. No fixed sleeps: every
wait is on what the program shows, with a deadline.
"""

import os
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from kvhost import Host, TIMEOUT  # noqa: E402
from e2e_test import Network  # noqa: E402
from app_e2e_test import AppCase, User, PREPARE, SHOTS, run_cases  # noqa: E402

# How long a change may take to show in the open windows.
AT_ONCE = 1.0

MAIN = "WindowMain"
PREFS = "WindowPrefs"
COLOURS = "Select Color"
LINK_MAIL = "Plans are at www.example.com/plan today"
MISSPELLED = "Thees wrods ar mispeld "
SPELL_MARK = "#c800c8"


class SettingsCase(AppCase):
    # ---- the program and its peer --------------------------------------------------------

    def start_pair(self, app_name, peer_name, prepare=None, meet=True):
        """The program and a kvnode peer on machines of their own, each
        knowing the other unless meet is false; prepare(user) runs before
        the program starts."""
        net = Network()
        self.addCleanup(net.close)
        self.ns_app, ns_peer = net.machine(1), net.machine(2)
        self.ip_app, ip_peer = Network.SUBNET + "1", Network.SUBNET + "2"
        self.user = User(self.root, app_name)
        if prepare:
            prepare(self.user)
        app = self.relaunch()
        self.peer = Host(peer_name, os.path.join(self.root, "peer"), 3762, bind=ip_peer, udp=True,
                         broadcast=Network.SUBNET + "255", netns=ns_peer, passphrase="lemontig")
        self.addCleanup(self.peer.kill)
        if meet:
            self.meet(app)
        return app, self.peer

    def relaunch(self):
        app = self.launch(self.ns_app, self.user, ["--bind", self.ip_app, "--broadcast", Network.SUBNET + "255"])
        app.event("ready")
        return app

    def meet(self, app):
        self.peer.command("ping", ip=self.ip_app)
        app.until(lambda: any(u["name"] == self.peer.name and u["available"] for u in app.command("users")["users"]),
                  "learned of the peer")

    # ---- the driver, checked ----------------------------------------------------------------

    def do(self, app, cmd, **kw):
        answer = app.command(cmd, **kw)
        self.assertNotEqual(answer.get("event"), "error", "%s %s: %s" % (cmd, kw, answer))
        return answer

    def soon(self, app, check, what, timeout=AT_ONCE):
        """check holds within timeout, polled through the driver."""
        return app.until(check, what, timeout)

    def window_shown(self, app, name):
        return app.until(lambda: [w for w in app.visible_windows() if name in (w["class"], w["name"], w["title"])],
                         "showed " + name)

    def open_message(self, app, text):
        """Clicks the row whose subject is the message's text, and waits for the pane.

        Not any row of the peer's: the read receipt a status change sends back
        is listed in All while it is delivered, and goes once it is."""
        def columns():
            return [c for r in app.rows(MAIN, "message_lb")["rows"] for c, cell in enumerate(r) if cell == text]
        column = app.until(columns, "listed the message")[0]
        self.do(app, "clickRow", window=MAIN, control="message_lb", row=text, column=column)
        app.until(lambda: text in app.read(MAIN, "inBox")["text"], "opened the message")

    def names(self, app):
        return [r[0] for r in app.rows(MAIN, "dests_lb")["rows"]]

    # ---- what each setting shows --------------------------------------------------------------

    @staticmethod
    def colours(app, control):
        return {run["color"] for run in app.read(MAIN, control).get("runs", [])}

    @staticmethod
    def marks(app):
        """The compose field's underlined stretches (the spelling marks), by colour."""
        return {run["color"] for run in app.read(MAIN, "outBox").get("runs", []) if run["font"]["underline"]}

    def tools_spelling_item_shown(self, app):
        for menu in app.menus().values():
            for e in menu["entries"]:
                if e["name"] == "ToolsCheckSpelling":
                    return e["visible"]
        raise AssertionError("no ToolsCheckSpelling in the menu bar")

    def other_choice_kept(self, app):
        """A click on one user keeps the other user's choice as it was."""
        me = app.command("state")["name"]
        self.do(app, "clickRow", window=MAIN, control="dests_lb", row=self.peer.name)
        rows = app.rows(MAIN, "dests_lb")
        peer_row = [r[0] for r in rows["rows"]].index(self.peer.name)
        before = peer_row in rows["selected"]
        self.do(app, "clickRow", window=MAIN, control="dests_lb", row=me)
        rows = app.rows(MAIN, "dests_lb")
        peer_row = [r[0] for r in rows["rows"]].index(self.peer.name)
        return before == (peer_row in rows["selected"])

    # ---- the Preferences window ------------------------------------------------------------------

    def in_preferences(self, app, *steps):
        """Opens Preferences, runs each step (a driver command and its fields), then OK."""
        self.do(app, "menu", name="EditPrefs")
        self.window_shown(app, PREFS)
        for cmd, kw in steps:
            if cmd == "colour":
                self.pick_colour(app, kw)
            else:
                self.do(app, cmd, window=PREFS, **kw)
        self.do(app, "click", window=PREFS, control="ok_but")
        app.until(lambda: not [w for w in app.visible_windows() if w["class"] == PREFS], "closed Preferences")

    def pick_colour(self, app, kw):
        """Presses a "Set..." button and picks the colour in the platform's colour picker."""
        self.do(app, "click", window=PREFS, control=kw["button"])
        self.window_shown(app, COLOURS)
        self.do(app, "key", window=COLOURS, control="HTML:", key="Ctrl+A")
        self.do(app, "type", window=COLOURS, control="HTML:", text=kw["colour"])
        self.do(app, "click", window=COLOURS, button="OK")
        app.until(lambda: not [w for w in app.visible_windows() if w["title"] == COLOURS], "closed the colours")

    # ---- the table ---------------------------------------------------------------------------------

    def display_settings(self):
        """Each key: the steps in Preferences that change it, and what the open
        windows show once it changed (false before, with the defaults)."""
        me_first = lambda app: self.names(app).index(app.command("state")["name"]) < \
            self.names(app).index(self.peer.name)  # noqa: E731
        return [
            ("styleMessageText",
             [("choose", dict(control="textStyleSelect_pop", items=["Message Body"])),
              ("click", dict(control="bold_chk"))],
             lambda app: app.read(MAIN, "outBox")["documentFont"]["bold"]
             and app.read(MAIN, "inBox")["documentFont"]["bold"]),
            ("styleMessageList",
             [("choose", dict(control="textStyleSelect_pop", items=["Message List"])),
              ("click", dict(control="italic_chk"))],
             lambda app: app.rows(MAIN, "message_lb")["font"]["italic"]),
            ("styleDestList",
             [("choose", dict(control="textStyleSelect_pop", items=["User List"])),
              ("click", dict(control="bold_chk"))],
             lambda app: app.rows(MAIN, "dests_lb")["font"]["bold"]),
            ("styleHeader", [("colour", dict(button="PushButton1", colour="#ff0000"))],
             lambda app: "#ff0000" in self.colours(app, "inBox")),
            ("styleWebLink", [("colour", dict(button="PushButton3", colour="#008800"))],
             lambda app: "#008800" in self.colours(app, "inBox")),
            ("styleSpellError", [("colour", dict(button="PushButton2", colour="#0000c0"))],
             lambda app: self.marks(app) == {"#0000c0"}),
            ("headerAtBottom", [("click", dict(control="header_chk"))],
             lambda app: not app.read(MAIN, "inBox")["text"].startswith(LINK_MAIL)),
            ("showDestOnOff", [("click", dict(control="destOnOff_chk"))],
             lambda app: all(app.rows(MAIN, "dests_lb")["pictures"])),
            ("sortlast", [("click", dict(control="sortDests_chk"))], me_first),
            ("requireCmdKey", [("click", dict(control="requireCmd_chk"))], self.other_choice_kept),
            ("autoSpell", [("click", dict(control="autoSpell_chk"))],
             lambda app: self.tools_spelling_item_shown(app) and not self.marks(app)),
        ]

    def prepare_the_windows(self, app):
        """A received message with a link open in the pane, misspelled words in the compose field."""
        self.open_message(app, LINK_MAIL)
        # Word by word, as a user types (each word checked as the next begins).
        for word in MISSPELLED.split():
            self.do(app, "type", window=MAIN, control="outBox", text=word + " ")

    def test_each_display_setting_changes_the_open_windows_at_once_and_after_a_restart(self):
        # Names whose order by last name is the other way round.
        app, peer = self.start_pair("Zed Adams", "Amy Brown")
        start = app.mark()
        peer.send([app.command("state")["name"]], LINK_MAIL)
        app.event("callback", start, name="newMessage")
        self.prepare_the_windows(app)
        app.until(lambda: self.marks(app) == {SPELL_MARK}, "marked the misspelled words")
        table = self.display_settings()
        for key, steps, shows in table:
            with self.subTest(key=key, when="before"):
                self.assertFalse(shows(app), key)
        for key, steps, shows in table:
            with self.subTest(key=key, when="changed"):
                self.in_preferences(app, *steps)
                self.soon(app, lambda: shows(app), "showed " + key)
        self.assertEqual(app.quit(), 0)

        # The same folders again: every setting shows from the start. The
        # spelling marks are off now, so their colour has nothing to show on.
        again = self.relaunch()
        self.meet(again)
        self.prepare_the_windows(again)
        for key, steps, shows in table:
            if key == "styleSpellError":
                continue
            with self.subTest(key=key, when="restarted"):
                self.assertTrue(shows(again), key)
        self.assertEqual(again.quit(), 0)
        peer.quit()

    # ---- the stores ---------------------------------------------------------------------------------

    def test_store_changes_show_in_the_open_windows_within_a_second(self):
        def trust_the_peer(user):
            subprocess.run([PREPARE, "--store", user.path("data"), "networking", "controlSenders", "Back Office"],
                           check=True, env=user.env)
        app, peer = self.start_pair("Front Desk", "Back Office", trust_the_peer)

        # "All" lists new mail as it arrives, shows its status change, and
        # loses it when it goes to the Trash.
        self.do(app, "pick", menu="theFolderMenu", entry="All")
        app.until(lambda: app.command("mainWindow")["folder"] == "All", "showed All")
        start = app.mark()
        mail_id = peer.send(["Front Desk"], "Stock count at four")
        app.event("callback", start, name="addedToFolder", id=mail_id)
        rows = self.soon(app, lambda: app.rows(MAIN, "message_lb")["rows"], "listed the new mail in All")
        self.assertEqual([r[4] for r in rows], ["Stock count at four"])
        # The rows' last cell is the status; the read receipt the change sends
        # back is listed in All beside the mail until it is delivered.
        def statuses(subject):
            return [r[-1] for r in app.rows(MAIN, "message_lb")["rows"] if r[4] == subject]
        start = app.mark()
        self.do(app, "status", id=mail_id, status="6")
        app.event("callback", start, name="messageChanged", id=mail_id)
        self.soon(app, lambda: statuses("Stock count at four") == ["6"], "redrew the changed row in All")
        self.open_message(app, "Stock count at four")
        self.do(app, "menu", name="MailDelete", window=MAIN)
        self.soon(app, lambda: not statuses("Stock count at four"), "took the mail out of All")

        # The open Sent list shows the peer's read receipt.
        self.do(app, "pick", menu="theFolderMenu", entry="Sent")
        app.until(lambda: app.command("mainWindow")["folder"] == "Sent", "showed Sent")
        at = peer.mark()
        self.do(app, "send", text="Inventory done", to=["Back Office"])
        sent = peer.wait_new(lambda e: e.get("from") == "Front Desk", start=at)
        app.until(lambda: statuses("Inventory done"), "listed the sent mail")
        # The receipt changes the delivery record and the row, with no
        # callback of its own: its delivery at the peer is the moment it came.
        at = peer.mark()
        peer.command("read", id=sent["id"])
        peer.wait_for(lambda e: e["event"] == "messageChanged" and e.get("subject") == "< return-reciept >" and
                      e.get("status") == "11", start=at, what="the read receipt delivered")
        self.soon(app, lambda: statuses("Inventory done") == ["12"], "showed the read receipt on the sent mail's row")

        # A group pushed by a trusted administrator shows in the groups pop-up.
        peer.command("setGroup", name="Night Shift", members="Back Office;Front Desk")
        peer.command("push", label="Groups", to=["Front Desk"], add=True)

        def groups():
            return [r[0] for r in app.rows(MAIN, "groups_bvb")["rows"]]
        app.until(lambda: "Night Shift" in groups(), "offered the pushed group")
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_a_large_folder_shown_again_lists_what_changed_meanwhile(self):
        # In holds 2,100 messages: enough for the list to keep its rows while
        # another folder is shown, and take them back when In is shown again.
        def fill_in(user):
            subprocess.run([PREPARE, "--fill", user.path("data"), "2100"], check=True, env=user.env)
        app, peer = self.start_pair("Front Desk", "Back Office", fill_in)

        def shown(folder, rows):
            app.until(lambda: app.command("mainWindow")["folder"] == folder, "showed " + folder)
            app.until(lambda: app.command("mainWindow")["rows"] == rows, "listed %d rows in %s" % (rows, folder))
            count = app.until(lambda: app.read(MAIN, "messageCount_txt")["text"], "counted the rows")
            self.assertIn(str(rows), count.replace(",", "").replace(".", ""))
            # A folder just shown has no message open: the pane is empty and
            # the count is of the rows, not "Message 0 of".
            self.assertTrue(count.startswith("Messages:"), count)
            self.assertEqual(app.read(MAIN, "inBox")["text"], "")

        shown("In", 2100)
        # Away and back with nothing changed: the same rows.
        self.do(app, "pick", menu="theFolderMenu", entry="Sent")
        shown("Sent", 0)
        self.do(app, "pick", menu="theFolderMenu", entry="In")
        shown("In", 2100)
        # Mail that comes while Sent is shown is in In when In is shown again.
        self.do(app, "pick", menu="theFolderMenu", entry="Sent")
        shown("Sent", 0)
        start = app.mark()
        mail_id = peer.send(["Front Desk"], "Came while Sent was shown")
        app.event("callback", start, name="addedToFolder", id=mail_id)
        self.do(app, "pick", menu="theFolderMenu", entry="In")
        shown("In", 2101)
        rows = app.rows(MAIN, "message_lb")["rows"]
        self.assertIn("Came while Sent was shown", [cell for r in rows for cell in r])
        # And a message moved to the Trash from In is gone from In after a look at the Trash.
        self.open_message(app, "Came while Sent was shown")
        self.do(app, "menu", name="MailDelete", window=MAIN)
        self.soon(app, lambda: app.command("mainWindow")["rows"] == 2100, "took the mail out of In")
        # The row after it is open now; showing another folder closes it.
        app.until(lambda: app.read(MAIN, "inBox")["text"], "opened the next message")
        self.do(app, "pick", menu="theFolderMenu", entry="Trash")
        shown("Trash", 1)
        self.do(app, "pick", menu="theFolderMenu", entry="In")
        shown("In", 2100)
        shot = os.path.join(SHOTS, "program_large_in_shown_again.png")
        self.assertTrue(app.command("screenshot", window=MAIN, file=shot)["saved"])
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_find_walks_a_large_folder_to_the_text_only_its_last_message_shows(self):
        # In holds 2,100 messages; the text searched for is the header time and
        # date of the oldest (the last row), which no other message shows. Find
        # starts at the first row, so it reads every message on its way there,
        # as the pane would show it.
        def fill_in(user):
            subprocess.run([PREPARE, "--fill", user.path("data"), "2100"], check=True, env=user.env)
        app, peer = self.start_pair("Front Desk", "Back Office", fill_in, meet=False)
        app.until(lambda: app.command("mainWindow")["rows"] == 2100, "listed 2100 rows in In")
        rows = app.rows(MAIN, "message_lb")["rows"]
        date_column = 5
        first, last = rows[0][date_column], rows[-1][date_column]
        self.do(app, "clickRow", window=MAIN, control="message_lb", row=last, column=date_column)
        header = app.until(lambda: [line for line in app.read(MAIN, "inBox")["text"].split("\n")
                                    if line.startswith("Mail From:")], "opened the last message")[0]
        wanted = header.split(" at ", 1)[1]
        self.do(app, "clickRow", window=MAIN, control="message_lb", row=first, column=date_column)
        app.until(lambda: app.command("mainWindow")["current"] == 0, "went back to the first row")

        self.do(app, "menu", name="ToolsFind", window=MAIN)
        self.window_shown(app, "Find")
        app.command("type", window="Find", control="find_txt", text=wanted)
        self.do(app, "click", window="Find", control="ok_but")
        app.until(lambda: app.command("mainWindow")["current"] == 2099, "found the last message")
        self.assertEqual(app.rows(MAIN, "message_lb")["selected"], [2099])
        self.assertIn(wanted, app.read(MAIN, "inBox")["text"])
        self.assertEqual(app.command("mainWindow")["folder"], "In")
        shot = os.path.join(SHOTS, "program_find_in_a_large_folder.png")
        self.assertTrue(app.command("screenshot", window=MAIN, file=shot)["saved"])
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_template_edits_reach_the_open_windows_and_the_editors_lists_follow_users(self):
        app, peer = self.start_pair("Front Desk", "Back Office", meet=False)
        editor, dialog = "Templates", "Edit Template"

        def templates_menu():
            return [e["text"] for e in app.menus()["theTemplateMenu"]["entries"] if not e["separator"]]
        # The groups editor open meanwhile, its users with check boxes.
        self.do(app, "menu", name="EditGroups")
        self.window_shown(app, "Groups")
        self.assertNotIn(peer.name, [r[0] for r in app.rows("Groups", "dests")["rows"]])
        self.do(app, "menu", name="EditTemplates")
        self.window_shown(app, editor)
        names = [r[0] for r in app.rows(editor, "QRlist")["rows"]]
        self.assertEqual(templates_menu()[:len(names)], names)
        first, last = names[0], names[-1]

        # The first template (the one the compose area is filled from), edited:
        # its recipients list takes in the user who arrives meanwhile.
        self.do(app, "clickRow", window=editor, control="QRlist", row=first)
        self.do(app, "click", window=editor, control="Edit_but")
        self.window_shown(app, dialog)
        self.assertNotIn(peer.name, [r[0] for r in app.rows(dialog, "dests_lb")["rows"]])
        self.meet(app)
        self.soon(app, lambda: peer.name in [r[0] for r in app.rows(dialog, "dests_lb")["rows"]],
                  "listed the arriving user in the template's recipients")
        self.soon(app, lambda: peer.name in [r[0] for r in app.rows("Groups", "dests")["rows"]],
                  "listed the arriving user in the groups editor")
        self.do(app, "type", window=dialog, control="text", text="Back at two ")
        self.do(app, "click", window=dialog, control="OK_but")
        app.until(lambda: not [w for w in app.visible_windows() if w["title"] == dialog], "closed the template")

        # The last one deleted; OK stores both changes and the windows follow.
        self.do(app, "clickRow", window=editor, control="QRlist", row=last)
        self.do(app, "click", window=editor, control="Delete_but")
        self.do(app, "click", window=editor, control="OK_but")
        self.soon(app, lambda: last not in templates_menu(), "took the deleted template out of the Templates menu")
        self.soon(app, lambda: "Back at two" in app.read(MAIN, "outBox")["text"], "filled the compose area anew")
        self.assertEqual(templates_menu(), names[:-1] + ["Edit..."])
        self.assertEqual(app.quit(), 0)
        peer.quit()

    def test_an_administrators_push_plays_the_send_sound_once_per_transmission(self):
        # Two transmissions from the administration window (quick replies, then groups).
        self.push_from_the_administration_window(trusted=True)
        admin = self.programs[0]
        self.assertEqual([e["name"] for e in admin.events_named("sound")], ["Kavimo Zoom"] * 2)


if __name__ == "__main__":
    # Only the cases of this file (the program cases it builds on run from their own).
    sys.exit(run_cases(SettingsCase, sys.argv[1:] or sorted(n for n in vars(SettingsCase) if n.startswith("test_"))))
