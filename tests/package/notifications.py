#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A desktop's notification server that only records: owns org.freedesktop.Notifications on the
session bus (DBUS_SESSION_BUS_ADDRESS) and appends "APP_NAME<TAB>SUMMARY<TAB>BODY" to LOG for every
notification it is sent. LOG appears, empty, once the name is owned.

    notifications.py LOG
"""
import sys

from gi.repository import Gio, GLib

INTROSPECTION = """
<node>
  <interface name="org.freedesktop.Notifications">
    <method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/>
      <arg type="u" direction="out"/>
    </method>
    <method name="GetCapabilities"><arg type="as" direction="out"/></method>
    <method name="GetServerInformation">
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
      <arg type="s" direction="out"/><arg type="s" direction="out"/>
    </method>
    <method name="CloseNotification"><arg type="u" direction="in"/></method>
  </interface>
</node>
"""


def main(log):
    count = 0

    def call(connection, sender, path, interface, method, parameters, invocation):
        nonlocal count
        if method == "Notify":
            app, _, _, summary, body = parameters.unpack()[:5]
            with open(log, "a") as out:
                out.write("%s\t%s\t%s\n" % (app, summary, body))
            count += 1
            invocation.return_value(GLib.Variant("(u)", (count,)))
        elif method == "GetCapabilities":
            invocation.return_value(GLib.Variant("(as)", (["body"],)))
        elif method == "GetServerInformation":
            invocation.return_value(GLib.Variant("(ssss)", ("recorder", "test", "1", "1.2")))
        else:
            invocation.return_value(None)

    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    bus.register_object("/org/freedesktop/Notifications", node.interfaces[0], call, None, None)
    Gio.bus_own_name_on_connection(bus, "org.freedesktop.Notifications",
                                   Gio.BusNameOwnerFlags.NONE,
                                   lambda *_: open(log, "a").close(), None)
    GLib.MainLoop().run()


if __name__ == "__main__":
    main(sys.argv[1])
