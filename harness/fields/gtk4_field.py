# A GTK 4 text view for the typing tests. Commands, one a line on stdin: "dump" prints its text
# as base64 UTF-8; "clear" empties it and prints "cleared".
import base64
import sys

import gi

gi.require_version("Gtk", "4.0")
from gi.repository import GLib, Gtk  # noqa: E402

loop = GLib.MainLoop()
window = Gtk.Window(title="gtk4 field")
window.set_default_size(500, 300)
view = Gtk.TextView()
window.set_child(view)
window.connect("close-request", lambda w: loop.quit() or False)
window.present()
view.grab_focus()


def on_input(source, condition):
    line = sys.stdin.readline()
    if not line:
        loop.quit()
        return False
    command = line.strip()
    buf = view.get_buffer()
    if command == "dump":
        text = buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)
        print(base64.b64encode(text.encode("utf-8")).decode("ascii"), flush=True)
    elif command == "clear":
        buf.set_text("")
        print("cleared", flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
loop.run()
