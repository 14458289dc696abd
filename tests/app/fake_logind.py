#!/usr/bin/python3
"""A stand-in for logind on a private bus, for the sleep tests.

It owns org.freedesktop.login1, answers Inhibit with the write end of a pipe whose read end
it watches (the lock is released when every copy of that end is closed) and emits
PrepareForSleep when the test asks. The test drives it through org.orlavonix.test.Logind on
/test: Sleep(b), SleepMalformed(), SetAnswer(s) with "fd", "error" or "string", and State(),
which returns the inhibitors taken so far as JSON. Prints READY once the name is owned.
"""
import json
import os
import sys

import dbus
import dbus.lowlevel
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

MANAGER = "org.freedesktop.login1.Manager"
PATH = "/org/freedesktop/login1"
CONTROL = "org.orlavonix.test.Logind"


class Manager(dbus.service.Object):
    def __init__(self, bus):
        super().__init__(bus, PATH)
        self.bus = bus
        self.inhibitors = []
        self.answer = "fd"

    @dbus.service.method(MANAGER, in_signature="ssss", out_signature="h")
    def Inhibit(self, what, who, why, mode):
        entry = {"what": str(what), "who": str(who), "why": str(why), "mode": str(mode),
                 "open": True}
        if self.answer == "error":
            raise dbus.exceptions.DBusException("refused by the test",
                                                name="org.freedesktop.login1.Refused")
        read_end, write_end = os.pipe()
        fd = dbus.types.UnixFd(write_end)  # takes a copy
        os.close(write_end)
        self.inhibitors.append(entry)

        def released(source, condition):
            entry["open"] = False
            os.close(source)
            return False

        GLib.io_add_watch(read_end, GLib.PRIORITY_DEFAULT, GLib.IO_HUP | GLib.IO_ERR, released)
        return fd

    @dbus.service.signal(MANAGER, signature="b")
    def PrepareForSleep(self, start):
        pass


class Control(dbus.service.Object):
    def __init__(self, bus, manager):
        super().__init__(bus, "/test")
        self.manager = manager

    @dbus.service.method(CONTROL, in_signature="b")
    def Sleep(self, start):
        self.manager.PrepareForSleep(start)

    @dbus.service.method(CONTROL)
    def SleepMalformed(self):
        m = dbus.lowlevel.SignalMessage(PATH, MANAGER, "PrepareForSleep")
        m.append("soon", signature="s")
        self.manager.bus.send_message(m)

    @dbus.service.method(CONTROL, in_signature="s")
    def SetAnswer(self, answer):
        self.manager.answer = str(answer)

    @dbus.service.method(CONTROL, out_signature="s")
    def State(self):
        return json.dumps(self.manager.inhibitors)


def main():
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.bus.BusConnection(os.environ["DBUS_SYSTEM_BUS_ADDRESS"])
    manager = Manager(bus)
    Control(bus, manager)

    # Inhibit with the "string" answer: a text where a descriptor belongs (the method's
    # decorator would insist on its declared signature).
    def filter_calls(connection, message):
        if (manager.answer == "string" and isinstance(message, dbus.lowlevel.MethodCallMessage)
                and message.get_member() == "Inhibit"):
            reply = dbus.lowlevel.MethodReturnMessage(message)
            reply.append("no descriptor here", signature="s")
            connection.send_message(reply)
            return dbus.lowlevel.HANDLER_RESULT_HANDLED
        return dbus.lowlevel.HANDLER_RESULT_NOT_YET_HANDLED

    bus.add_message_filter(filter_calls)
    bus.request_name("org.freedesktop.login1")
    print("READY", flush=True)
    GLib.MainLoop().run()


if __name__ == "__main__":
    sys.exit(main())
