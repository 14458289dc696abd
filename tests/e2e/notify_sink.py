"""A stand-in for the desktop's notification service on the bus named by
DBUS_SESSION_BUS_ADDRESS: prints every Notify call as a JSON line."""

import json
import sys

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

NAME = "org.freedesktop.Notifications"


class Sink(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, "/org/freedesktop/Notifications")
        self.count = 0

    @dbus.service.method(NAME, in_signature="susssasa{sv}i", out_signature="u")
    def Notify(self, app, replaces, icon, summary, body, actions, hints, timeout):
        self.count += 1
        print(json.dumps({"app": str(app), "summary": str(summary), "body": str(body)}), flush=True)
        return dbus.UInt32(self.count)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    sink = Sink(bus)
    print("READY", flush=True)
    GLib.MainLoop().run()
    del name, sink


if __name__ == "__main__":
    sys.exit(main())
