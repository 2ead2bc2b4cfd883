#!/usr/bin/python3
"""Prints what a screen reader finds in the window of one process: a JSON list of [role, name, text]
of every accessible object under its window, in tree order (hidden parts of the page are not there);
with --focused, only of the object that has the keyboard focus.

    /usr/bin/python3 tests/window/page_text.py [--focused] <pid>

Debian's own Python, for its GObject introspection (python3-gi, gir1.2-atspi-2.0); run it on the
session bus and display of the window. Prints [] while the process has no window on the bus.
"""

import json
import sys

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def text_of(accessible):
    text = accessible.get_text_iface()
    if text is None:
        return ""
    return Atspi.Text.get_text(text, 0, Atspi.Text.get_character_count(text))


def walk(accessible, found, focused_only):
    if not focused_only or accessible.get_state_set().contains(Atspi.StateType.FOCUSED):
        found.append([accessible.get_role_name(), accessible.get_name(), text_of(accessible)])
    for index in range(accessible.get_child_count()):
        child = accessible.get_child_at_index(index)
        if child is not None:
            walk(child, found, focused_only)


def main():
    focused_only = sys.argv[1] == "--focused"
    pid = int(sys.argv[-1])
    desktop = Atspi.get_desktop(0)
    found = []
    for index in range(desktop.get_child_count()):
        application = desktop.get_child_at_index(index)
        if application is not None and application.get_process_id() == pid:
            walk(application, found, focused_only)
    json.dump(found, sys.stdout, ensure_ascii=False)


if __name__ == "__main__":
    main()
