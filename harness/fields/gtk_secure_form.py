# A GTK 3 form for the secure-input tests: a password entry and an ordinary entry. Commands,
# one a line on stdin: "password" or "plain" moves the focus to that entry and prints
# "focused <name>" once it holds it.
import sys

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="secure form")
window.set_default_size(400, 120)
box = Gtk.Box(orientation=Gtk.Orientation.VERTICAL, spacing=6)
password = Gtk.Entry()
password.set_visibility(False)
password.set_input_purpose(Gtk.InputPurpose.PASSWORD)
plain = Gtk.Entry()
box.pack_start(password, False, False, 0)
box.pack_start(plain, False, False, 0)
window.add(box)
window.connect("destroy", Gtk.main_quit)
window.show_all()
plain.grab_focus()
entries = {"password": password, "plain": plain}


def report(name):
    if not entries[name].has_focus():
        return True
    print("focused " + name, flush=True)
    return False


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    name = line.strip()
    if name in entries:
        entries[name].grab_focus()
        GLib.timeout_add(20, report, name)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
