#!/usr/bin/env python3
"""A stand-in for the desktop portal's global shortcuts and settings on the session bus named
by DBUS_SESSION_BUS_ADDRESS, for tests: CreateSession, BindShortcuts and ListShortcuts answer
through Request objects and their Response signal, as the real portal does; Settings.Read
answers org.freedesktop.appearance color-scheme inside two variants, as the portal does. A
control interface lets the test press and release shortcuts, close the session and change the
colour scheme (SettingChanged).

  stand_in_portal.py [--refuse] [--no-registry] [--bad-reply signature|field|id|session]
                     [--version N] [--color-scheme N] [--bad-scheme string|range]

--refuse answers BindShortcuts with response 1 (the user cancelled); --bad-reply answers with
results of a wrong form; --version sets the interface version (2 and later have
ConfigureShortcuts); --color-scheme sets the first value (0 none, 1 dark, 2 light);
--bad-scheme answers Read with a value of the wrong form. Prints READY when the name is owned.
"""

import argparse
import sys

import dbus
import dbus.service
from dbus.mainloop.glib import DBusGMainLoop
from gi.repository import GLib

NAME = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
SHORTCUTS = "org.freedesktop.portal.GlobalShortcuts"
SETTINGS = "org.freedesktop.portal.Settings"
APPEARANCE = "org.freedesktop.appearance"
CONTROL = "org.orlavonix.test.PortalControl"


class Request(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Request", signature="ua{sv}")
    def Response(self, response, results):
        pass


class Session(dbus.service.Object):
    @dbus.service.signal("org.freedesktop.portal.Session", signature="a{sv}")
    def Closed(self, details):
        pass


class Portal(dbus.service.Object):
    def __init__(self, bus, refuse, registry, bad, version, scheme=0, bad_scheme=None):
        super().__init__(bus, PATH)
        self.scheme = scheme
        self.bad_scheme = bad_scheme
        self.reads = 0
        self.version = version
        self.bad = bad
        self.bus = bus
        self.refuse = refuse
        self.registry = registry
        self.session = None
        self.bound = []
        self.calls = []

    def _request(self, sender, options, respond):
        token = str(options.get("handle_token", "t%d" % len(self.calls)))
        path = "%s/request/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        req = Request(self.bus, path)
        # The reply goes out first; the answer follows from the main loop.
        GLib.idle_add(lambda: (respond(req), req.remove_from_connection(), False)[-1])
        return dbus.ObjectPath(path)

    @dbus.service.method("org.freedesktop.host.portal.Registry", in_signature="sa{sv}",
                         out_signature="")
    def Register(self, app_id, options):
        if not self.registry:
            raise dbus.exceptions.DBusException("no registry here",
                                                 name="org.freedesktop.DBus.Error.UnknownMethod")
        self.calls.append("Register " + app_id)

    @dbus.service.method("org.freedesktop.DBus.Properties", in_signature="ss", out_signature="v")
    def Get(self, interface, prop):
        if interface == SHORTCUTS and prop == "version":
            return dbus.UInt32(self.version)
        raise dbus.exceptions.DBusException("no such property",
                                            name="org.freedesktop.DBus.Error.InvalidArgs")

    @dbus.service.method(SHORTCUTS, in_signature="a{sv}", out_signature="o",
                         sender_keyword="sender")
    def CreateSession(self, options, sender=None):
        self.calls.append("CreateSession")
        token = str(options.get("session_handle_token", "s"))
        self.session_path = "%s/session/%s/%s" % (PATH, sender[1:].replace(".", "_"), token)
        if self.session is not None:
            self.session.remove_from_connection()
        self.session = Session(self.bus, self.session_path)
        handle = "" if self.bad == "session" else self.session_path
        return self._request(sender, options, lambda r: r.Response(
            dbus.UInt32(0), {"session_handle": dbus.String(handle)}))

    @dbus.service.method(SHORTCUTS, in_signature="oa(sa{sv})sa{sv}", out_signature="o",
                         sender_keyword="sender")
    def BindShortcuts(self, session, shortcuts, parent, options, sender=None):
        self.calls.append("BindShortcuts " + ",".join(str(s[0]) for s in shortcuts))
        if self.refuse:
            return self._request(sender, options,
                                 lambda r: r.Response(dbus.UInt32(1), dbus.Dictionary({}, "sv")))
        self.bound = [(str(i), str(f.get("description", ""))) for i, f in shortcuts]
        keys = {"talk": "Ctrl+Shift+T"}
        result = dbus.Array([dbus.Struct((i, dbus.Dictionary(
            {"description": d, "trigger_description": keys.get(i, "")}, "sv")))
            for i, d in self.bound], "(sa{sv})")
        if self.bad == "signature":
            result = dbus.Array([i for i, _ in self.bound], "s")
        elif self.bad == "field":
            result = dbus.Array([dbus.Struct((i, dbus.Dictionary({"description": dbus.Int32(7)},
                                                                 "sv"))) for i, _ in self.bound],
                                "(sa{sv})")
        elif self.bad == "id":
            result = dbus.Array([dbus.Struct(("", dbus.Dictionary({}, "sv")))], "(sa{sv})")
        return self._request(sender, options,
                             lambda r: r.Response(dbus.UInt32(0), {"shortcuts": result}))

    @dbus.service.method(SHORTCUTS, in_signature="oa{sv}", out_signature="o",
                         sender_keyword="sender")
    def ListShortcuts(self, session, options, sender=None):
        result = dbus.Array([dbus.Struct((i, dbus.Dictionary({"description": d}, "sv")))
                             for i, d in self.bound], "(sa{sv})")
        return self._request(sender, options,
                             lambda r: r.Response(dbus.UInt32(0), {"shortcuts": result}))

    @dbus.service.method(SHORTCUTS, in_signature="osa{sv}", out_signature="")
    def ConfigureShortcuts(self, session, parent, options):
        if self.version < 2:
            raise dbus.exceptions.DBusException("no such method",
                                                name="org.freedesktop.DBus.Error.UnknownMethod")
        self.calls.append("ConfigureShortcuts")

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Activated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.signal(SHORTCUTS, signature="osta{sv}")
    def Deactivated(self, session, shortcut, timestamp, options):
        pass

    @dbus.service.method(SETTINGS, in_signature="ss", out_signature="v")
    def Read(self, namespace, key):
        if namespace != APPEARANCE or key != "color-scheme":
            raise dbus.exceptions.DBusException(
                "no such setting", name="org.freedesktop.portal.Error.NotFound")
        self.reads += 1
        if self.bad_scheme == "string":
            return dbus.String("dark", variant_level=1)
        value = 7 if self.bad_scheme == "range" else self.scheme
        # The portal's Read wraps the value in one more variant.
        return dbus.UInt32(value, variant_level=1)

    @dbus.service.signal(SETTINGS, signature="ssv")
    def SettingChanged(self, namespace, key, value):
        pass

    # The test's controls.
    @dbus.service.method(CONTROL, in_signature="u", out_signature="")
    def SetColorScheme(self, value):
        self.scheme = int(value)
        self.SettingChanged(APPEARANCE, "color-scheme", dbus.UInt32(value))

    @dbus.service.method(CONTROL, in_signature="ssv", out_signature="")
    def ChangeSetting(self, namespace, key, value):
        self.SettingChanged(namespace, key, value)

    @dbus.service.method(CONTROL, in_signature="", out_signature="u")
    def Reads(self):
        return self.reads

    @dbus.service.method(CONTROL, in_signature="sb", out_signature="")
    def Press(self, shortcut, down):
        signal = self.Activated if down else self.Deactivated
        signal(dbus.ObjectPath(self.session_path), shortcut, dbus.UInt64(0),
               dbus.Dictionary({}, "sv"))

    @dbus.service.method(CONTROL, in_signature="", out_signature="")
    def CloseSession(self):
        self.session.Closed(dbus.Dictionary({}, "sv"))

    @dbus.service.method(CONTROL, in_signature="", out_signature="as")
    def Calls(self):
        return self.calls


def main():
    p = argparse.ArgumentParser(description=__doc__)
    p.add_argument("--refuse", action="store_true")
    p.add_argument("--no-registry", action="store_true")
    p.add_argument("--bad-reply", choices=("signature", "field", "id", "session"))
    p.add_argument("--version", type=int, default=1)
    p.add_argument("--color-scheme", type=int, default=0)
    p.add_argument("--bad-scheme", choices=("string", "range"))
    a = p.parse_args()
    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    portal = Portal(bus, a.refuse, not a.no_registry, a.bad_reply, a.version, a.color_scheme,
                    a.bad_scheme)
    name = dbus.service.BusName(NAME, bus, do_not_queue=True)
    print("READY", flush=True)
    loop = GLib.MainLoop()
    try:
        loop.run()
    finally:
        del name, portal


if __name__ == "__main__":
    sys.exit(main())
