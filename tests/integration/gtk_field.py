# A GTK 3 text view for the typing tests; "dump" on stdin prints its text as base64 UTF-8.
# With the argument "hang" it stops answering anything, the accessibility bus included, soon
# after its field has the focus, and says "hung".
import base64
import sys
import time

import gi

gi.require_version("Gtk", "3.0")
from gi.repository import GLib, Gtk  # noqa: E402

window = Gtk.Window(title="gtk field")
window.set_default_size(500, 300)
view = Gtk.TextView()
window.add(view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()


def freeze():
    print("hung", flush=True)
    time.sleep(300)
    return False


def on_focus(widget, event):
    # Long enough for the accessibility registry to know the application first.
    GLib.timeout_add(500, freeze)
    return False


if sys.argv[1:] == ["hang"]:
    view.connect("focus-in-event", on_focus)


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        Gtk.main_quit()
        return False
    if "dump" in line:
        buf = view.get_buffer()
        text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)
        print(base64.b64encode(text.encode("utf-8")).decode("ascii"), flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
