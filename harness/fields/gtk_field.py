# A GTK 3 field for the typing tests: a text view, or with the argument "entry" a one-line
# entry that counts its activations (Return). With "paragraph" the text view says it is a
# paragraph, as a word processor's text body does, and with "table-paragraph" such a paragraph
# inside a table cell. Commands, one a line on stdin: "dump" prints the
# field's text as base64 UTF-8; "clear" empties it and prints "cleared"; "activations" prints
# how often the entry fired its default action.
# With the argument "hang" it stops answering anything, the accessibility bus included, soon
# after its field has the focus, and says "hung".
import base64
import sys
import time

import gi

gi.require_version("Atk", "1.0")
gi.require_version("Gtk", "3.0")
from gi.repository import Atk, GLib, Gtk  # noqa: E402

activations = 0


def on_activate(entry):
    global activations
    activations += 1


window = Gtk.Window(title="gtk field")
window.set_default_size(500, 300)
child = None
if sys.argv[1:] == ["entry"]:
    view = Gtk.Entry()
    view.connect("activate", on_activate)
else:
    view = Gtk.TextView()
if sys.argv[1:] in (["paragraph"], ["table-paragraph"]):
    view.get_accessible().set_role(Atk.Role.PARAGRAPH)
if sys.argv[1:] == ["table-paragraph"]:
    child = Gtk.Box()
    child.get_accessible().set_role(Atk.Role.TABLE_CELL)
    child.pack_start(view, True, True, 0)
window.add(child or view)
window.connect("destroy", Gtk.main_quit)
window.show_all()
view.grab_focus()


def text():
    if isinstance(view, Gtk.Entry):
        return view.get_text()
    buf = view.get_buffer()
    return buf.get_text(buf.get_start_iter(), buf.get_end_iter(), True)


def clear():
    if isinstance(view, Gtk.Entry):
        view.set_text("")
    else:
        view.get_buffer().set_text("")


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
    command = line.strip()
    if command == "dump":
        print(base64.b64encode(text().encode("utf-8")).decode("ascii"), flush=True)
    elif command == "clear":
        clear()
        print("cleared", flush=True)
    elif command == "activations":
        print(activations, flush=True)
    return True


GLib.io_add_watch(sys.stdin, GLib.IO_IN | GLib.IO_HUP, on_input)
Gtk.main()
