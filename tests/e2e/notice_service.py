#!/usr/bin/python3
"""A desktop's notification service of the test's own, on the session bus
given by DBUS_SESSION_BUS_ADDRESS: it owns org.freedesktop.Notifications,
keeps what it is asked to show, and writes each call, and each launcher entry
update (com.canonical.Unity.LauncherEntry) it hears, as one JSON line on
standard output:

    {"call": "Notify", "id": 1, "app": ..., "replaces": 0, "summary": ..., "body": ..., "hints": {...}}
    {"call": "CloseNotification", "id": 1}
    {"call": "Update", "uri": ..., "count": 2, "visible": true}

A line on standard input such as {"invoke": 1, "action": "default"} is the
user choosing that action of notification 1 (clicking the notification
itself is "default"): the service sends ActionInvoked and then closes the
notification (NotificationClosed, reason 2: dismissed by the user), as a
desktop does, and writes {"invoked": 1, "action": "default"}.

It prints {"ready": true} once the name is its own. Needs the system's python3
with Debian's python3-dbus and python3-gi.
"""
import json
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


def say(record):
    sys.stdout.write(json.dumps(record) + "\n")
    sys.stdout.flush()


def plain(value):
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath)):
        return str(value)
    if isinstance(value, dbus.Dictionary):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return str(value)


class Notifications(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.last = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        nid = int(replaces) if replaces else self.last + 1
        self.last = max(self.last, nid)
        say({"call": "Notify", "id": nid, "app": str(app), "replaces": int(replaces), "icon": str(icon),
             "summary": str(summary), "body": str(body), "actions": plain(actions), "hints": plain(hints),
             "timeout": int(timeout)})
        return nid

    @dbus.service.method(NAME, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        say({"call": "CloseNotification", "id": int(nid)})
        self.NotificationClosed(nid, 3)

    @dbus.service.method(NAME, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body"]

    @dbus.service.method(NAME, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ["kavimo-test", "kavimo", "1", "1.2"]

    @dbus.service.signal(NAME, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NAME, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    def invoke(self, nid, action):
        self.ActionInvoked(dbus.UInt32(nid), action)
        self.NotificationClosed(dbus.UInt32(nid), dbus.UInt32(2))
        say({"invoked": nid, "action": action})


def commands(service):
    """Reads the test's requests from standard input, on the main loop."""
    def readable(source, condition):
        line = sys.stdin.readline()
        if not line:
            return False
        try:
            request = json.loads(line)
        except ValueError:
            return True
        if "invoke" in request:
            service.invoke(int(request["invoke"]), str(request.get("action", "default")))
        return True
    GLib.io_add_watch(sys.stdin, GLib.PRIORITY_DEFAULT, GLib.IO_IN | GLib.IO_HUP, readable)


def launcher_update(uri, properties):
    props = plain(properties)
    say({"call": "Update", "uri": str(uri), "count": props.get("count"), "visible": props.get("count-visible")})


def main():
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    bus.add_signal_receiver(launcher_update, signal_name="Update", dbus_interface="com.canonical.Unity.LauncherEntry")
    keep = dbus.service.BusName(NAME, bus, do_not_queue=True)  # noqa: F841
    service = Notifications(bus)
    commands(service)
    say({"ready": True})
    GLib.MainLoop().run()


if __name__ == "__main__":
    main()
