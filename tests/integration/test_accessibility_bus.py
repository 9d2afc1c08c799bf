"""The window host on the desktop's accessibility bus: the window is named, and the canvas speaks
for what is on it, the focused control included."""
import json
import os
import shutil
import subprocess
import unittest

from harness import BIN, Home
from test_window_host import XVFB, DisplayTestCase

SYSTEM_PYTHON = "/usr/bin/python3"
DUMP = os.path.join(os.path.dirname(os.path.abspath(__file__)), "atspi_dump.py")


def has_atspi():
    if not os.path.exists(SYSTEM_PYTHON):
        return False
    probe = subprocess.run([SYSTEM_PYTHON, "-c", "import gi; gi.require_version('Atspi', '2.0')"],
                           capture_output=True)
    return probe.returncode == 0


@unittest.skipUnless(XVFB and has_atspi() and shutil.which("dbus-run-session"),
                     "needs Xvfb, dbus-run-session and the AT-SPI bindings")
class AccessibilityBus(DisplayTestCase):
    def objects(self, scene):
        """What the bus holds while the scene shows, read in the app's own session bus."""
        home = Home()
        self.addCleanup(home.cleanup)
        script = (f'"{BIN}" --scene {scene} >/dev/null 2>&1 & app=$!\n'
                  # The canvas is described a moment after the first frames.
                  "sleep 3\n"
                  f'"{SYSTEM_PYTHON}" "{DUMP}"\n'
                  "kill $app; wait $app\n")
        env = home.env(DISPLAY=self.display.name, GSK_RENDERER="cairo", GDK_DEBUG="gl-disable")
        env.pop("GTK_A11Y", None)
        done = subprocess.run(["dbus-run-session", "--", "sh", "-c", script], env=env,
                              capture_output=True, text=True, timeout=60)
        return [json.loads(line) for line in done.stdout.splitlines() if line.startswith("{")]

    def test_window_and_focused_control_reach_the_bus(self):
        found = self.objects("compose")
        self.assertIn(("frame", "Mail"), [(o["role"], o["name"]) for o in found])
        canvas = [o for o in found if o["name"] == "Compose email"]
        self.assertEqual(len(canvas), 1, found)
        self.assertEqual(canvas[0]["description"], "focused: To (text)")

        found = self.objects("wide")
        canvas = [o for o in found if o["name"] == "Mail" and o["role"] != "frame"]
        self.assertEqual(len(canvas), 1, found)
        self.assertEqual(canvas[0]["description"],
                         "Current view: folders, message list, and reading pane")


if __name__ == "__main__":
    unittest.main()
