#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""A minimal StatusNotifierItem watcher and host, and a client for what a tray host asks of an item.

    sni_watcher.py watch STATE_FILE [no-host]
        Owns org.kde.StatusNotifierWatcher at /StatusNotifierWatcher on the session bus, says a host
        is registered (or, with no-host, that none is, as a watcher does before its host comes),
        accepts RegisterStatusNotifierItem, and keeps STATE_FILE up to date with the registered
        items, one "SERVICE OBJECT_PATH" a line (empty while there is none; the file appears once
        the name is owned). An item leaves when its bus name goes away.

    sni_watcher.py tooltip SERVICE PATH        the ToolTip's title text
    sni_watcher.py property SERVICE PATH NAME  any property of the item, printed as a GVariant
    sni_watcher.py layout SERVICE PATH         AboutToShow(0) on the item's menu, as a host does
                                               before showing it, then GetLayout: one line per
                                               entry, "DEPTH<TAB>ID<TAB>LABEL<TAB>enabled|disabled"
                                               (separators as "-")
    sni_watcher.py contextmenu SERVICE PATH    the item's ContextMenu(0, 0), as hosts that leave
                                               the menu to the item call it
    sni_watcher.py click SERVICE PATH LABEL    the "clicked" event on the entry whose label (with
                                               its "_" mnemonic marker) is LABEL

All of it on the bus named by DBUS_SESSION_BUS_ADDRESS.
"""
import os
import sys

from gi.repository import Gio, GLib

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"

INTROSPECTION = """
<node>
  <interface name="org.kde.StatusNotifierWatcher">
    <method name="RegisterStatusNotifierItem"><arg name="service" type="s" direction="in"/></method>
    <method name="RegisterStatusNotifierHost"><arg name="service" type="s" direction="in"/></method>
    <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
    <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
    <property name="ProtocolVersion" type="i" access="read"/>
    <signal name="StatusNotifierItemRegistered"><arg type="s"/></signal>
    <signal name="StatusNotifierItemUnregistered"><arg type="s"/></signal>
    <signal name="StatusNotifierHostRegistered"/>
  </interface>
</node>
"""


def watch(state_file, host=True):
    items = {}  # "SERVICE PATH" -> name watch id
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)

    def save():
        with open(state_file + ".new", "w") as out:
            out.writelines(key + "\n" for key in items)
        os.replace(state_file + ".new", state_file)

    def registered_names():
        return ["%s%s" % tuple(key.split(" ", 1)) for key in items]

    def vanished(key):
        def on_vanished(connection, name):
            if key in items:
                Gio.bus_unwatch_name(items.pop(key))
                connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                       "StatusNotifierItemUnregistered", GLib.Variant("(s)", (key,)))
                save()
        return on_vanished

    def on_call(connection, sender, path, interface, method, parameters, invocation):
        if method == "RegisterStatusNotifierItem":
            (service,) = parameters.unpack()
            # An item names either its bus name (object at /StatusNotifierItem) or its object path.
            if service.startswith("/"):
                key = "%s %s" % (sender, service)
                owner = sender
            else:
                key = "%s /StatusNotifierItem" % service
                owner = service
            if key not in items:
                items[key] = Gio.bus_watch_name_on_connection(
                    connection, owner, Gio.BusNameWatcherFlags.NONE, None, vanished(key))
                save()
                connection.emit_signal(None, "/StatusNotifierWatcher", WATCHER,
                                       "StatusNotifierItemRegistered", GLib.Variant("(s)", (key,)))
        invocation.return_value(None)

    def on_get(connection, sender, path, interface, name):
        if name == "RegisteredStatusNotifierItems":
            return GLib.Variant("as", registered_names())
        if name == "IsStatusNotifierHostRegistered":
            return GLib.Variant("b", host)
        if name == "ProtocolVersion":
            return GLib.Variant("i", 0)
        return None

    node = Gio.DBusNodeInfo.new_for_xml(INTROSPECTION)
    bus.register_object("/StatusNotifierWatcher", node.interfaces[0], on_call, on_get, None)
    loop = GLib.MainLoop()
    Gio.bus_own_name_on_connection(bus, WATCHER, Gio.BusNameOwnerFlags.NONE,
                                   lambda *args: save(), lambda *args: loop.quit())
    loop.run()
    sys.exit("lost the watcher's name")


def call(bus, service, path, interface, method, args, reply):
    return bus.call_sync(service, path, interface, method, args, GLib.VariantType(reply),
                         Gio.DBusCallFlags.NONE, 5000, None).unpack()


def item_property(bus, service, path, name):
    (value,) = call(bus, service, path, "org.freedesktop.DBus.Properties", "Get",
                    GLib.Variant("(ss)", (ITEM, name)), "(v)")
    return value


def menu_path(bus, service, path):
    return item_property(bus, service, path, "Menu")


def entries(layout, depth=0):
    """Yields (depth, id, properties) for every entry below the root of a GetLayout answer."""
    for child in layout[2]:
        ident, props, _ = child
        yield depth, ident, props
        yield from entries(child, depth + 1)


def fetch_layout(bus, service, path):
    menu = menu_path(bus, service, path)
    call(bus, service, menu, MENU, "AboutToShow", GLib.Variant("(i)", (0,)), "(b)")
    _, layout = call(bus, service, menu, MENU, "GetLayout",
                     GLib.Variant("(iias)", (0, -1, [])), "(u(ia{sv}av))")
    return menu, layout


def main(argv):
    if len(argv) in (3, 4) and argv[1] == "watch":
        if len(argv) == 4 and argv[3] != "no-host":
            sys.exit(__doc__)
        watch(argv[2], host=len(argv) == 3)
        return 0
    bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
    command, service, path = argv[1], argv[2], argv[3]
    if command == "tooltip":
        print(item_property(bus, service, path, "ToolTip")[2])
    elif command == "property":
        print(item_property(bus, service, path, argv[4]))
    elif command == "layout":
        _, layout = fetch_layout(bus, service, path)
        for depth, ident, props in entries(layout):
            if props.get("type") == "separator":
                label = "-"
            else:
                label = props.get("label", "")
            state = "enabled" if props.get("enabled", True) else "disabled"
            print("%d\t%d\t%s\t%s" % (depth, ident, label, state))
    elif command == "contextmenu":
        call(bus, service, path, ITEM, "ContextMenu", GLib.Variant("(ii)", (0, 0)), "()")
    elif command == "click":
        menu, layout = fetch_layout(bus, service, path)
        for _, ident, props in entries(layout):
            if props.get("label") == argv[4]:
                call(bus, service, menu, MENU, "Event",
                     GLib.Variant("(isvu)", (ident, "clicked", GLib.Variant("i", 0), 0)), "()")
                return 0
        sys.exit("no entry labelled %r" % argv[4])
    else:
        sys.exit(__doc__)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
