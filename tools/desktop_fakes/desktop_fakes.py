#!/usr/bin/python3
"""Stand-ins for the desktop's notification area and notification server, for tests on a private
session bus (dbus-run-session), and a control tool that drives a tray icon as a person would.

  desktop_fakes.py watcher [--log FILE] [--no-host] [--ready FILE]
  desktop_fakes.py notifications [--log FILE] [--ready FILE]
  desktop_fakes.py item wait [--timeout S]
  desktop_fakes.py item props | tooltip | menu
  desktop_fakes.py item activate | secondary-activate | context-menu
  desktop_fakes.py item click LABEL-OR-#ID
  desktop_fakes.py notification invoke ID ACTION | close ID [REASON] | list

The servers run until SIGTERM/SIGINT and write one JSON object per line (flushed) to --log or to
standard output. --ready names a file written once the bus name is owned. See README.md.
"""
import argparse
import json
import os
import signal
import sys
import time

import dbus
import dbus.mainloop.glib
import dbus.service
from gi.repository import GLib

WATCHER_NAME = "org.kde.StatusNotifierWatcher"
WATCHER_PATH = "/StatusNotifierWatcher"
WATCHER_IFACE = "org.kde.StatusNotifierWatcher"
ITEM_IFACE = "org.kde.StatusNotifierItem"
MENU_IFACE = "com.canonical.dbusmenu"
NOTIFY_NAME = "org.freedesktop.Notifications"
NOTIFY_PATH = "/org/freedesktop/Notifications"
NOTIFY_IFACE = "org.freedesktop.Notifications"
NOTIFY_CTL_IFACE = "org.zelvanor.test.FakeNotifications"
PROPS_IFACE = "org.freedesktop.DBus.Properties"


class Recorder:
    def __init__(self, path):
        self.out = open(path, "a", encoding="utf-8") if path else sys.stdout

    def __call__(self, event, **fields):
        self.out.write(json.dumps({"event": event, **fields}, ensure_ascii=False, sort_keys=True) + "\n")
        self.out.flush()


def plain(value):
    """A dbus value as plain JSON-able Python."""
    if isinstance(value, (dbus.Boolean,)):
        return bool(value)
    if isinstance(value, (dbus.String, dbus.ObjectPath, dbus.Signature)):
        return str(value)
    if isinstance(value, (dbus.Byte, dbus.Int16, dbus.Int32, dbus.Int64, dbus.UInt16, dbus.UInt32, dbus.UInt64)):
        return int(value)
    if isinstance(value, dbus.Double):
        return float(value)
    if isinstance(value, dbus.Array) and value.signature == "y":
        return f"<{len(value)} bytes>"
    if isinstance(value, (dbus.ByteArray, bytes)):
        return f"<{len(value)} bytes>"
    if isinstance(value, (dbus.Dictionary, dict)):
        return {str(k): plain(v) for k, v in value.items()}
    if isinstance(value, (dbus.Array, dbus.Struct, list, tuple)):
        return [plain(v) for v in value]
    return value


class Watcher(dbus.service.Object):
    def __init__(self, bus, record, host):
        super().__init__(bus, WATCHER_PATH)
        self.bus = bus
        self.record = record
        self.host = host
        self.items = []  # "busname/path"
        bus.add_signal_receiver(self._owner_changed, signal_name="NameOwnerChanged",
                                dbus_interface="org.freedesktop.DBus", path="/org/freedesktop/DBus")

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierItem(self, service, sender=None):
        # A bus name (the item at /StatusNotifierItem) or an object path (the item on the sender).
        if service.startswith("/"):
            name, path = sender, service
        else:
            name, path = service, "/StatusNotifierItem"
        entry = f"{name}{path}"
        if entry not in self.items:
            self.items.append(entry)
        self.record("registered", service=str(service), sender=str(sender), name=str(name), path=str(path))
        self.StatusNotifierItemRegistered(entry)

    @dbus.service.method(WATCHER_IFACE, in_signature="s", out_signature="", sender_keyword="sender")
    def RegisterStatusNotifierHost(self, service, sender=None):
        self.record("host", service=str(service), sender=str(sender))

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemRegistered(self, entry):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="s")
    def StatusNotifierItemUnregistered(self, entry):
        pass

    @dbus.service.signal(WATCHER_IFACE, signature="")
    def StatusNotifierHostRegistered(self):
        pass

    @dbus.service.method(PROPS_IFACE, in_signature="ss", out_signature="v")
    def Get(self, iface, prop):
        return self.GetAll(iface)[prop]

    @dbus.service.method(PROPS_IFACE, in_signature="s", out_signature="a{sv}")
    def GetAll(self, iface):
        if iface != WATCHER_IFACE:
            raise dbus.exceptions.DBusException(f"no interface {iface}",
                                                name="org.freedesktop.DBus.Error.UnknownInterface")
        return {
            "RegisteredStatusNotifierItems": dbus.Array(self.items, signature="s"),
            "IsStatusNotifierHostRegistered": dbus.Boolean(self.host),
            "ProtocolVersion": dbus.Int32(0),
        }

    def _owner_changed(self, name, old, new):
        if new:
            return
        for entry in [e for e in self.items if e.startswith(name + "/")]:
            self.items.remove(entry)
            self.record("unregistered", name=str(name), path=entry[len(name):])
            self.StatusNotifierItemUnregistered(entry)


class Notifications(dbus.service.Object):
    def __init__(self, bus, record):
        super().__init__(bus, NOTIFY_PATH)
        self.record = record
        self.next_id = 1
        self.open = {}

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="as")
    def GetCapabilities(self):
        return ["body", "actions", "persistence"]

    @dbus.service.method(NOTIFY_IFACE, in_signature="", out_signature="ssss")
    def GetServerInformation(self):
        return ("desktop_fakes", "zelvanor", "1", "1.2")

    @dbus.service.method(NOTIFY_IFACE, in_signature="susssasa{sv}i", out_signature="u", sender_keyword="sender")
    def Notify(self, app_name, replaces_id, app_icon, summary, body, actions, hints, expire_timeout, sender=None):
        nid = int(replaces_id) or self.next_id
        if not replaces_id:
            self.next_id += 1
        self.open[nid] = str(sender)
        self.record("notify", id=nid, app_name=str(app_name), replaces_id=int(replaces_id), icon=str(app_icon),
                    summary=str(summary), body=str(body), actions=[str(a) for a in actions], hints=plain(hints),
                    timeout=int(expire_timeout), sender=str(sender))
        return dbus.UInt32(nid)

    @dbus.service.method(NOTIFY_IFACE, in_signature="u", out_signature="")
    def CloseNotification(self, nid):
        self.record("close", id=int(nid))
        if self.open.pop(int(nid), None) is not None:
            self.NotificationClosed(nid, dbus.UInt32(3))

    @dbus.service.signal(NOTIFY_IFACE, signature="uu")
    def NotificationClosed(self, nid, reason):
        pass

    @dbus.service.signal(NOTIFY_IFACE, signature="us")
    def ActionInvoked(self, nid, action):
        pass

    # Control for tests: act as the user on a notification.
    @dbus.service.method(NOTIFY_CTL_IFACE, in_signature="us", out_signature="")
    def Invoke(self, nid, action):
        self.record("invoked", id=int(nid), action=str(action))
        self.ActionInvoked(nid, action)

    @dbus.service.method(NOTIFY_CTL_IFACE, in_signature="uu", out_signature="")
    def Close(self, nid, reason):
        self.open.pop(int(nid), None)
        self.record("closed", id=int(nid), reason=int(reason))
        self.NotificationClosed(nid, reason)

    @dbus.service.method(NOTIFY_CTL_IFACE, in_signature="", out_signature="au")
    def List(self):
        return dbus.Array(sorted(self.open), signature="u")


def serve(name, make, args):
    dbus.mainloop.glib.DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    record = Recorder(args.log)
    obj = make(bus, record)  # noqa: F841 (kept alive by the bus)
    owned = bus.request_name(name, dbus.bus.NAME_FLAG_DO_NOT_QUEUE)
    if owned not in (dbus.bus.REQUEST_NAME_REPLY_PRIMARY_OWNER, dbus.bus.REQUEST_NAME_REPLY_ALREADY_OWNER):
        sys.exit(f"desktop_fakes: {name} is taken on this bus")
    record("ready", name=name)
    if args.ready:
        with open(args.ready, "w", encoding="utf-8") as f:
            f.write(name + "\n")
    loop = GLib.MainLoop()
    for s in (signal.SIGTERM, signal.SIGINT):
        GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, s, loop.quit)
    loop.run()


# ---- control of a registered item ----

def registered_items(bus):
    try:
        watcher = bus.get_object(WATCHER_NAME, WATCHER_PATH)
        items = watcher.Get(WATCHER_IFACE, "RegisteredStatusNotifierItems", dbus_interface=PROPS_IFACE)
    except dbus.exceptions.DBusException:
        return []
    return [str(i) for i in items]


def wait_item(bus, timeout):
    deadline = time.monotonic() + timeout
    while True:
        items = registered_items(bus)
        if items:
            return items[-1]
        if time.monotonic() >= deadline:
            sys.exit("desktop_fakes: no item registered")
        time.sleep(0.05)


def split_entry(entry):
    slash = entry.index("/")
    return entry[:slash], entry[slash:]


def unmnemonic(label):
    out, i = [], 0
    while i < len(label):
        if label[i] == "_":
            if i + 1 < len(label) and label[i + 1] == "_":
                out.append("_")
                i += 2
                continue
            i += 1
            continue
        out.append(label[i])
        i += 1
    return "".join(out)


def menu_entries(menu):
    _revision, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU_IFACE)
    entries = []
    for child in layout[2]:
        cid, props, _children = child
        props = plain(props)
        kind = props.get("type", "standard")
        label = unmnemonic(props.get("label", ""))
        entries.append((int(cid), kind, label, props.get("enabled", True), props.get("visible", True)))
    return entries


def item_command(args):
    bus = dbus.SessionBus()
    if args.action == "wait":
        print(wait_item(bus, args.timeout))
        return
    name, path = split_entry(wait_item(bus, args.timeout))
    item = bus.get_object(name, path)
    get = lambda prop: item.Get(ITEM_IFACE, prop, dbus_interface=PROPS_IFACE)  # noqa: E731
    if args.action == "props":
        props = item.GetAll(ITEM_IFACE, dbus_interface=PROPS_IFACE)
        shown = {}
        for key, value in props.items():
            if key in ("IconPixmap", "AttentionIconPixmap", "OverlayIconPixmap"):
                shown[str(key)] = [[int(w), int(h), len(data)] for w, h, data in value]
            else:
                shown[str(key)] = plain(value)
        print(json.dumps(shown, ensure_ascii=False, sort_keys=True))
    elif args.action == "tooltip":
        _icon, _pixmaps, title, description = get("ToolTip")
        print(str(title))
        if description:
            print(str(description))
    elif args.action == "menu":
        menu = bus.get_object(name, str(get("Menu")))
        menu.AboutToShow(0, dbus_interface=MENU_IFACE)
        for cid, kind, label, enabled, visible in menu_entries(menu):
            print(f"{cid}\t{kind}\t{label}\t{'enabled' if enabled else 'disabled'}\t{'visible' if visible else 'hidden'}")
    elif args.action == "click":
        if not args.target:
            sys.exit("desktop_fakes: item click needs a label or #id")
        menu = bus.get_object(name, str(get("Menu")))
        menu.AboutToShow(0, dbus_interface=MENU_IFACE)
        entries = menu_entries(menu)
        if args.target.startswith("#"):
            ids = [e[0] for e in entries if e[0] == int(args.target[1:])]
        else:
            ids = [e[0] for e in entries if e[2] == args.target and e[1] != "separator"]
        if len(ids) != 1:
            sys.exit(f"desktop_fakes: no single menu entry {args.target!r} in {[e[2] for e in entries]}")
        menu.Event(dbus.Int32(ids[0]), "clicked", dbus.Int32(0, variant_level=1), dbus.UInt32(int(time.time())),
                   dbus_interface=MENU_IFACE)
        print(ids[0])
    else:
        method = {"activate": "Activate", "secondary-activate": "SecondaryActivate",
                  "context-menu": "ContextMenu"}[args.action]
        getattr(item, method)(dbus.Int32(0), dbus.Int32(0), dbus_interface=ITEM_IFACE)


def notification_command(args):
    bus = dbus.SessionBus()
    server = bus.get_object(NOTIFY_NAME, NOTIFY_PATH)
    if args.action == "invoke":
        server.Invoke(dbus.UInt32(int(args.id)), args.extra or "default", dbus_interface=NOTIFY_CTL_IFACE)
    elif args.action == "close":
        server.Close(dbus.UInt32(int(args.id)), dbus.UInt32(int(args.extra or 2)), dbus_interface=NOTIFY_CTL_IFACE)
    elif args.action == "list":
        for nid in server.List(dbus_interface=NOTIFY_CTL_IFACE):
            print(int(nid))


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="command", required=True)
    w = sub.add_parser("watcher")
    w.add_argument("--log")
    w.add_argument("--ready")
    w.add_argument("--no-host", action="store_true", help="report no StatusNotifierHost")
    n = sub.add_parser("notifications")
    n.add_argument("--log")
    n.add_argument("--ready")
    i = sub.add_parser("item")
    i.add_argument("action", choices=["wait", "props", "tooltip", "menu", "click", "activate",
                                      "secondary-activate", "context-menu"])
    i.add_argument("target", nargs="?")
    i.add_argument("--timeout", type=float, default=10.0, help="seconds to wait for a registered item")
    c = sub.add_parser("notification")
    c.add_argument("action", choices=["invoke", "close", "list"])
    c.add_argument("id", nargs="?")
    c.add_argument("extra", nargs="?")
    args = ap.parse_args()
    try:
        if args.command == "watcher":
            serve(WATCHER_NAME, lambda bus, rec: Watcher(bus, rec, not args.no_host), args)
        elif args.command == "notifications":
            serve(NOTIFY_NAME, Notifications, args)
        elif args.command == "item":
            item_command(args)
        else:
            notification_command(args)
    except dbus.exceptions.DBusException as e:
        sys.exit(f"desktop_fakes: {e.get_dbus_name()}: {e.get_dbus_message()}")


if __name__ == "__main__":
    os.environ.setdefault("PYTHONUNBUFFERED", "1")
    main()
