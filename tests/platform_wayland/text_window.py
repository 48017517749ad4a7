#!/usr/bin/python3
"""A GTK 3 window holding one text view, for tests: everything typed or
pasted into it is written whole to FILE at each change (and once at start,
empty). Run it with GDK_BACKEND=wayland for a native Wayland window. With
--no-paste its paste keys do nothing: it never asks for the clipboard.

Usage: text_window.py FILE [--no-paste]
"""
import os
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import Gtk  # noqa: E402


def main():
    path = sys.argv[1]
    window = Gtk.Window(title="Text window")
    window.set_default_size(600, 300)
    view = Gtk.TextView()
    window.add(view)
    buffer = view.get_buffer()

    def save(*_):
        text = buffer.get_text(buffer.get_start_iter(), buffer.get_end_iter(), True)
        written = path + ".new"
        with open(written, "w") as f:
            f.write(text)
        os.replace(written, path)

    buffer.connect("changed", save)
    if "--no-paste" in sys.argv[2:]:
        view.connect("paste-clipboard", lambda v: v.stop_emission_by_name("paste-clipboard"))
    window.connect("destroy", Gtk.main_quit)
    window.show_all()
    view.grab_focus()
    save()
    Gtk.main()
    return 0


if __name__ == "__main__":
    sys.exit(main())
