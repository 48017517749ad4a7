#!/usr/bin/python3
"""A stand-in for the desktop's RemoteDesktop portal on a test's own session
bus, in front of a headless mutter: it owns org.freedesktop.portal.Desktop,
answers CreateSession, SelectDevices and Start through Request objects
(Response signals) and forwards the keyboard calls to mutter's own
org.gnome.Mutter.RemoteDesktop API on the same bus, as GNOME's portal
backend does; with --kde, to KDE's portal backend on the same bus (which
types them through KWin), as the desktop's front end does there.

The person's consent is given (or declined) by --answer; given more than
once, each Start that asks takes the next answer and the last one stays:
  grant     the person allows remote interaction and shares
  decline   the person cancels the dialog (response 1)
  close     the dialog ends without an answer (response 2)
  wait      the dialog stays open until SIGUSR1, which answers it with the
            next answer (never sent: the person never answers)
SIGUSR2 ends every session from the desktop's side (its Closed signal), as
the desktop's "stop sharing" does. With --version 2
or more a keyboard session asked to persist gets a restore token; the tokens
handed out are kept in --state, so a later run takes one back without
asking; as the desktop's portal does, each token is good once and Start hands
out the next. Each decision is a line in --log:
  asked <granted|declined|unanswered|waiting>  the person was asked
  answered <granted|declined|unanswered>       a waiting dialog was answered
  restored                     a token handed out earlier stood for the consent
  unknown-token                a token never handed out: the person is asked
  key <keysym> <0|1>           a keyboard call (forwarded unless --no-mutter)
  refused <keysym>             a press --refuse-key answered with an error
  closed                       a session ended (closed by its owner or gone)

Usage: remote_desktop_portal.py --log FILE --state FILE [--version N] [--answer grant|decline|close|wait]...
                                [--no-mutter | --kde]
                                [--gather MS] [--refuse-key KEYSYM]...
"""
import argparse
import os
import signal
import sys

from gi.repository import Gio, GLib

PORTAL = "org.freedesktop.portal.Desktop"
PATH = "/org/freedesktop/portal/desktop"
MUTTER = "org.gnome.Mutter.RemoteDesktop"
MUTTER_PATH = "/org/gnome/Mutter/RemoteDesktop"
KDE = "org.freedesktop.impl.portal.desktop.kde"
KDE_INTERFACE = "org.freedesktop.impl.portal.RemoteDesktop"
WORDS = {"grant": "granted", "decline": "declined", "close": "unanswered", "wait": "waiting"}

INTERFACES = """
<node>
  <interface name="org.freedesktop.portal.RemoteDesktop">
    <method name="CreateSession"><arg type="a{sv}" direction="in"/><arg type="o" direction="out"/></method>
    <method name="SelectDevices"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="Start"><arg type="o" direction="in"/><arg type="s" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="o" direction="out"/></method>
    <method name="NotifyKeyboardKeysym"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <method name="NotifyKeyboardKeycode"><arg type="o" direction="in"/><arg type="a{sv}" direction="in"/>
      <arg type="i" direction="in"/><arg type="u" direction="in"/></method>
    <property name="version" type="u" access="read"/>
    <property name="AvailableDeviceTypes" type="u" access="read"/>
  </interface>
</node>
"""

SESSION_INTERFACE = """
<node>
  <interface name="org.freedesktop.portal.Session">
    <method name="Close"/>
    <signal name="Closed"><arg type="a{sv}"/></signal>
    <property name="version" type="u" access="read"/>
  </interface>
</node>
"""


class Portal:
    def __init__(self, options):
        self.options = options
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION)
        self.sessions = {}  # portal session path -> its state
        self.tokens = set()
        self.handed_out = 0
        self.keys = []  # keyboard calls not yet forwarded, in the order they came
        self.waiting = None  # the Start whose dialog waits for SIGUSR1
        if os.path.exists(options.state):
            with open(options.state) as f:
                self.tokens = {line.strip() for line in f if line.strip()}
        info = Gio.DBusNodeInfo.new_for_xml(INTERFACES)
        self.bus.register_object(PATH, info.interfaces[0], self.call, self.get_property, None)
        self.session_info = Gio.DBusNodeInfo.new_for_xml(SESSION_INTERFACE).interfaces[0]

    def save_tokens(self):
        with open(self.options.state, "w") as f:
            f.write("".join(token + "\n" for token in sorted(self.tokens)))

    def log(self, line):
        with open(self.options.log, "a") as f:
            f.write(line + "\n")

    def get_property(self, bus, sender, path, interface, name):
        if name == "version":
            return GLib.Variant("u", self.options.version)
        return GLib.Variant("u", 1)

    @staticmethod
    def object_path(prefix, sender, token):
        return "%s/%s/%s/%s" % (PATH, prefix, sender[1:].replace(".", "_"), token)

    def respond(self, sender, options, code, results):
        path = self.object_path("request", sender, options.get("handle_token", "t"))

        def send():
            self.bus.emit_signal(sender, path, "org.freedesktop.portal.Request", "Response",
                                 GLib.Variant("(ua{sv})", (code, results)))
            return False

        # The answer comes after the method's reply, as a portal's does.
        GLib.idle_add(send)
        return path

    def call(self, bus, sender, path, interface, method, params, invocation):
        handler = getattr(self, "do_" + method)
        try:
            handler(sender, params.unpack(), invocation)
        except Exception as error:  # a stand-in: the test reads the failure from the bus
            invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", str(error))

    def do_CreateSession(self, sender, args, invocation):
        (options,) = args
        session = self.object_path("session", sender, options.get("session_handle_token", "s"))
        state = {"sender": sender, "types": 0, "persist": 0, "restored": False, "backend": None, "registration": None}
        state["registration"] = self.bus.register_object(session, self.session_info, self.session_call, None, None)
        self.sessions[session] = state
        request = self.respond(sender, options, 0, {"session_handle": GLib.Variant("s", session)})
        invocation.return_value(GLib.Variant("(o)", (request,)))

    def do_SelectDevices(self, sender, args, invocation):
        session, options = args
        state = self.sessions[session]
        state["types"] = options.get("types", 7)
        state["persist"] = options.get("persist_mode", 0) if self.options.version >= 2 else 0
        token = options.get("restore_token", "") if self.options.version >= 2 else ""
        if token:
            state["restored"] = token in self.tokens
            if not state["restored"]:
                self.log("unknown-token")
            # A token is good once: the next one comes with Start.
            self.tokens.discard(token)
            self.save_tokens()
        request = self.respond(sender, options, 0, {})
        invocation.return_value(GLib.Variant("(o)", (request,)))

    def do_Start(self, sender, args, invocation):
        session, _parent, options = args
        state = self.sessions[session]
        if state["restored"]:
            self.log("restored")
        else:
            answer = self.next_answer()
            self.log("asked " + WORDS[answer])
            if answer == "wait":
                # The request stands until SIGUSR1 answers it or the session is closed.
                self.waiting = (session, sender, options)
                path = self.object_path("request", sender, options.get("handle_token", "t"))
                invocation.return_value(GLib.Variant("(o)", (path,)))
                return
            if answer != "grant":
                invocation.return_value(GLib.Variant("(o)", (self.refuse(sender, options, answer),)))
                return
        invocation.return_value(GLib.Variant("(o)", (self.grant(session, sender, options),)))

    def next_answer(self):
        answers = self.options.answer or ["grant"]
        return answers.pop(0) if len(answers) > 1 else answers[0]

    def refuse(self, sender, options, answer):
        return self.respond(sender, options, 1 if answer == "decline" else 2, {})

    def answer_waiting(self):
        if not self.waiting:
            return True
        session, sender, options = self.waiting
        self.waiting = None
        if session not in self.sessions:
            return True
        answer = self.next_answer()
        self.log("answered " + WORDS[answer])
        if answer == "grant":
            self.grant(session, sender, options)
        elif answer == "wait":
            self.waiting = (session, sender, options)
        else:
            self.refuse(sender, options, answer)
        return True

    def grant(self, session, sender, options):
        state = self.sessions[session]
        if self.options.no_mutter:
            state["backend"] = ""
        elif self.options.kde:
            state["backend"] = self.kde_session(session)
        else:
            state["backend"] = self.mutter_session()
        state["started"] = True
        results = {"devices": GLib.Variant("u", state["types"] & 1)}
        if state["persist"]:
            self.handed_out += 1
            token = "stand-in-token-%d-%d" % (os.getpid(), self.handed_out)
            self.tokens.add(token)
            self.save_tokens()
            results["restore_token"] = GLib.Variant("s", token)
        return self.respond(sender, options, 0, results)

    def mutter_session(self):
        reply = self.bus.call_sync(MUTTER, MUTTER_PATH, MUTTER, "CreateSession", None,
                                   GLib.VariantType("(o)"), Gio.DBusCallFlags.NONE, -1, None)
        path = reply.unpack()[0]
        self.bus.call_sync(MUTTER, path, MUTTER + ".Session", "Start", None, None, Gio.DBusCallFlags.NONE, -1, None)
        return path

    def kde_session(self, session):
        # The backend's requests answer in their reply; the handles are the front end's to choose.
        def ask(method, request, *rest):
            signature = "(oos" + "".join(kind for kind, _ in rest) + ")"
            values = (request, session, "") + tuple(value for _, value in rest)
            reply = self.bus.call_sync(KDE, PATH, KDE_INTERFACE, method, GLib.Variant(signature, values),
                                       GLib.VariantType("(ua{sv})"), Gio.DBusCallFlags.NONE, -1, None)
            if reply.unpack()[0] != 0:
                raise RuntimeError("KDE's backend refused " + method)
        request = session.replace("/session/", "/request/")
        ask("CreateSession", request + "/create", ("a{sv}", {}))
        ask("SelectDevices", request + "/select", ("a{sv}", {"types": GLib.Variant("u", 1)}))
        ask("Start", request + "/start", ("s", ""), ("a{sv}", {}))
        return session

    def forward(self, session, method, value, state):
        if not self.sessions[session].get("started"):
            raise RuntimeError("the session was not started")
        if state and value in self.options.refuse_key:
            self.log("refused 0x%x" % value)
            raise RuntimeError("refused by --refuse-key")
        self.log("key 0x%x %d" % (value, state))
        backend = self.sessions[session]["backend"]
        if not backend:
            return
        if self.options.kde:
            self.bus.call_sync(KDE, PATH, KDE_INTERFACE, method, GLib.Variant("(oa{sv}iu)", (backend, {}, value, state)),
                               None, Gio.DBusCallFlags.NONE, -1, None)
            return
        self.bus.call_sync(MUTTER, backend, MUTTER + ".Session", method, GLib.Variant("(ub)", (value, state != 0)),
                           None, Gio.DBusCallFlags.NONE, -1, None)

    def queue_key(self, session, method, args, invocation):
        _session, _options, value, state = args
        self.keys.append((session, method, value, state, invocation))
        if len(self.keys) == 1:
            GLib.timeout_add(self.options.gather, self.forward_keys)

    def forward_keys(self):
        keys, self.keys = self.keys, []
        for session, method, value, state, invocation in reversed(keys):
            try:
                self.forward(session, method, value, state)
                invocation.return_value(None)
            except Exception as error:
                invocation.return_dbus_error("org.freedesktop.portal.Error.Failed", str(error))
        return False

    def do_NotifyKeyboardKeysym(self, sender, args, invocation):
        self.queue_key(args[0], "NotifyKeyboardKeysym", args, invocation)

    def do_NotifyKeyboardKeycode(self, sender, args, invocation):
        self.queue_key(args[0], "NotifyKeyboardKeycode", args, invocation)

    def session_call(self, bus, sender, path, interface, method, params, invocation):
        self.close(path)
        invocation.return_value(None)

    def close(self, path):
        state = self.sessions.pop(path, None)
        if not state:
            return
        self.bus.unregister_object(state["registration"])
        if state["backend"]:
            try:
                if self.options.kde:
                    self.bus.call_sync(KDE, state["backend"], "org.freedesktop.impl.portal.Session", "Close", None, None,
                                       Gio.DBusCallFlags.NONE, -1, None)
                else:
                    self.bus.call_sync(MUTTER, state["backend"], MUTTER + ".Session", "Stop", None, None,
                                       Gio.DBusCallFlags.NONE, -1, None)
            except GLib.Error:
                pass
        self.log("closed")

    def end_all(self):
        for path, state in list(self.sessions.items()):
            self.bus.emit_signal(state["sender"], path, "org.freedesktop.portal.Session", "Closed",
                                 GLib.Variant("(a{sv})", ({},)))
            self.close(path)
        return True

    def vanished(self, name):
        for path in [p for p, s in self.sessions.items() if s["sender"] == name]:
            self.close(path)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--log", required=True)
    parser.add_argument("--state", required=True)
    parser.add_argument("--version", type=int, default=2)
    parser.add_argument("--answer", choices=["grant", "decline", "close", "wait"], action="append", default=[],
                        help="the person's answer at each Start that asks (default grant); the last one stays")
    parser.add_argument("--gather", type=int, default=20, help="milliseconds within which key calls are reordered")
    parser.add_argument("--refuse-key", type=lambda text: int(text, 0), action="append", default=[],
                        help="answer this key's presses with an error")
    parser.add_argument("--no-mutter", action="store_true", help="count the keys, forward none")
    parser.add_argument("--kde", action="store_true", help="forward the keys to KDE's portal backend")
    options = parser.parse_args()
    portal = Portal(options)
    loop = GLib.MainLoop()
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR1, portal.answer_waiting)
    GLib.unix_signal_add(GLib.PRIORITY_DEFAULT, signal.SIGUSR2, portal.end_all)

    def owner_changed(bus, sender, path, interface, signal, params):
        name, _old, new = params.unpack()
        if name.startswith(":") and not new:
            portal.vanished(name)

    portal.bus.signal_subscribe("org.freedesktop.DBus", "org.freedesktop.DBus", "NameOwnerChanged",
                                "/org/freedesktop/DBus", None, Gio.DBusSignalFlags.NONE, owner_changed)

    def acquired(*_):
        portal.log("ready")

    Gio.bus_own_name_on_connection(portal.bus, PORTAL, Gio.BusNameOwnerFlags.NONE, acquired, lambda *_: loop.quit())
    loop.run()
    return 0


if __name__ == "__main__":
    sys.exit(main())
