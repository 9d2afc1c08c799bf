"""Prints the accessible objects the desktop's accessibility bus holds, as JSON lines (role,
name, description, depth). Run with the system's Python, which has the AT-SPI bindings."""
import json

import gi

gi.require_version("Atspi", "2.0")
from gi.repository import Atspi  # noqa: E402


def walk(acc, depth):
    print(json.dumps({"role": acc.get_role_name(), "name": acc.get_name(),
                      "description": acc.get_description(), "depth": depth}), flush=True)
    if depth < 6:
        for i in range(acc.get_child_count()):
            walk(acc.get_child_at_index(i), depth + 1)


desktop = Atspi.get_desktop(0)
for i in range(desktop.get_child_count()):
    walk(desktop.get_child_at_index(i), 0)
