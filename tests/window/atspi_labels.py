#!/usr/bin/python3
# Prints the text and the tooltip of every label of the running Qt window, as
# the desktop's accessibility bus (AT-SPI) tells them to a screen reader: one
# line per label, "label<TAB>text<TAB>tooltip". Qt gives a widget's tooltip
# as its accessible description. Exits 1 when no application answers.
# Runs within the test's D-Bus session (DBUS_SESSION_BUS_ADDRESS).
import sys

from gi.repository import Gio, GLib

ACCESSIBLE = "org.a11y.atspi.Accessible"


def call(bus, name, path, interface, method, args=None, reply="(v)"):
    return bus.call_sync(name, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def prop(bus, name, path, key):
    return call(bus, name, path, "org.freedesktop.DBus.Properties", "Get",
                GLib.Variant("(ss)", (ACCESSIBLE, key)))[0]


def walk(bus, name, path, out, seen, depth=0):
    if depth > 12 or (name, path) in seen:
        return
    seen.add((name, path))
    role = call(bus, name, path, ACCESSIBLE, "GetRoleName", None, "(s)")[0]
    if role == "label":
        text = prop(bus, name, path, "Name")
        tip = prop(bus, name, path, "Description")
        line = "label\t%s\t%s" % (text.replace("\n", " "), tip.replace("\n", " "))
        # The window may be reached by more than one path.
        if line not in out:
            out.append(line)
    for child_name, child_path in call(bus, name, path, ACCESSIBLE, "GetChildren", None, "(a(so))")[0]:
        walk(bus, child_name, child_path, out, seen, depth + 1)


def main():
    session = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    address = call(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", None, "(s)")[0]
    bus = Gio.DBusConnection.new_for_address_sync(
        address, Gio.DBusConnectionFlags.AUTHENTICATION_CLIENT | Gio.DBusConnectionFlags.MESSAGE_BUS_CONNECTION,
        None, None)
    apps = call(bus, "org.a11y.atspi.Registry", "/org/a11y/atspi/accessible/root", ACCESSIBLE, "GetChildren",
                None, "(a(so))")[0]
    out = []
    seen = set()
    for name, path in apps:
        try:
            walk(bus, name, path, out, seen)
        except GLib.Error:
            continue
    if not apps:
        return 1
    print("\n".join(out))
    return 0


if __name__ == "__main__":
    sys.exit(main())
