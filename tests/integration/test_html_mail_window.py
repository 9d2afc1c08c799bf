"""HTML mail in the window host: the sample newsletter is rendered by the web engine inside the
reader (the headless host shows its safe text), the wheel and the keyboard scroll the page, the
banner switches remote images on, a clicked link reaches the desktop's browser through its URL
handler, and the composer is painted above the page."""
import os
import stat
import subprocess
import time
import unittest

from test_window_host import (XVFB, SANITIZER_MARKS, DisplayTestCase, Window, capture,
                              differing_positions, read_png)
from harness import BIN, Home

SIZE = (1280, 820)
READER = (636, 170, 1244, 740)   # inside the reader's body, where the page or safe text shows
BANNER = (700, 770)              # the middle of the banner under the body
LINK_RED = (0xe6, 0x39, 0x46)    # the newsletter's link colour


def light_pixels(rows, box):
    left, top, right, bottom = box
    return sum(1 for y in range(top, bottom) for x in range(left, right)
               if min(rows[y][3 * x:3 * x + 3]) > 200)


def find_colour(rows, box, colour, tolerance=40):
    left, top, right, bottom = box
    for y in range(top, bottom):
        for x in range(left, right):
            px = rows[y][3 * x:3 * x + 3]
            if all(abs(px[k] - colour[k]) <= tolerance for k in range(3)):
                return x, y
    return None


class BrowserHome(Home):
    """A home whose desktop opens web links with a script that writes them down."""

    def __init__(self):
        super().__init__()
        self.opened = self.path("opened-links.txt")
        script = self.path("fake-browser")
        with open(script, "w") as f:
            f.write(f"#!/bin/sh\nprintf '%s\\n' \"$1\" >> '{self.opened}'\n")
        os.chmod(script, stat.S_IRWXU)
        apps = os.path.join(self.data, "applications")
        os.makedirs(apps)
        with open(os.path.join(apps, "fake-browser.desktop"), "w") as f:
            f.write("[Desktop Entry]\nType=Application\nName=Fake browser\n"
                    f"Exec={script} %u\nMimeType=x-scheme-handler/http;x-scheme-handler/https;\n")
        with open(os.path.join(self.config, "mimeapps.list"), "w") as f:
            f.write("[Default Applications]\nx-scheme-handler/http=fake-browser.desktop\n"
                    "x-scheme-handler/https=fake-browser.desktop\n")

    def links(self):
        try:
            with open(self.opened) as f:
                return f.read().split()
        except FileNotFoundError:
            return []


@unittest.skipUnless(XVFB, "Xvfb is not installed")
class HtmlMailWindowTest(DisplayTestCase):
    def setUp(self):
        self.home = BrowserHome()
        self.addCleanup(self.home.cleanup)

    def shot(self):
        return capture(self.display.name, 0, 0, *SIZE)

    def wait_for(self, predicate, what, timeout=10):
        deadline = time.monotonic() + timeout
        while True:
            rows = self.shot()
            if predicate(rows):
                return rows
            self.assertLess(time.monotonic(), deadline, what)
            time.sleep(0.2)

    def test_newsletter_is_rendered_scrolled_linked_and_covered(self):
        headless = self.home.path("headless.png")
        subprocess.run([BIN, "--scene", "html_mail", "--screenshot", headless],
                       env=self.home.env(), capture_output=True, timeout=60, check=True)
        # Headless: the safe text on a dark card.
        self.assertLess(light_pixels(read_png(headless)[2], READER), 5000)

        window = Window(self.display, self.home, ["--scene", "html_mail"])
        self.addCleanup(window.kill)
        window.wait_log("window: first frame", timeout=20)
        window.wait_log("web view: shown", timeout=20, shown="true")
        wid = window.xdotool("search", "--sync", "--onlyvisible", "--name", "^Mail$").split()[0]
        page = self.wait_for(lambda rows: light_pixels(rows, READER) > 100000,
                             "the newsletter's light page does not show in the reader")

        # The wheel over the page scrolls it.
        window.xdotool("mousemove", "--window", wid, "940", "450")
        window.xdotool("click", "--repeat", "3", "5")
        scrolled = self.wait_for(
            lambda rows: len(differing_positions(page[READER[1]:READER[3]],
                                                 rows[READER[1]:READER[3]])) > 2000,
            "the page did not scroll")

        # A link in the page goes to the desktop's browser, and the page stays where it is.
        link = find_colour(scrolled, READER, LINK_RED)
        self.assertIsNotNone(link, "no link visible in the page")
        window.xdotool("mousemove", "--window", wid, str(link[0]), str(link[1]), "click", "1")
        deadline = time.monotonic() + 10
        while not self.home.links():
            self.assertLess(time.monotonic(), deadline, "the link never reached the browser")
            time.sleep(0.2)
        self.assertTrue(self.home.links()[0].startswith("https://orbit.example.net/"),
                        self.home.links())
        self.assertGreater(light_pixels(self.shot(), READER), 100000)

        # The page clicked into takes the keys Mail leaves: Page Down scrolls it further.
        before = self.shot()
        window.xdotool("key", "Page_Down")
        self.wait_for(
            lambda rows: len(differing_positions(before[READER[1]:READER[3]],
                                                 rows[READER[1]:READER[3]])) > 2000,
            "Page Down did not scroll the page")

        # The banner lets remote images in: its text changes.
        before = self.shot()
        window.xdotool("mousemove", "--window", wid, *map(str, BANNER), "click", "1")
        box = (BANNER[0] - 60, BANNER[1] - 12, BANNER[0] + 200, BANNER[1] + 12)
        self.wait_for(lambda rows: len(differing_positions(
            [r[3 * box[0]:3 * box[2]] for r in before[box[1]:box[3]]],
            [r[3 * box[0]:3 * box[2]] for r in rows[box[1]:box[3]]])) > 50,
            "the banner did not change")

        # The composer is painted above the page.
        window.xdotool("key", "c")
        self.wait_for(lambda rows: light_pixels(rows, (700, 300, 900, 500)) < 2000,
                      "the composer does not cover the page")
        window.xdotool("key", "Escape")
        self.wait_for(lambda rows: light_pixels(rows, READER) > 100000,
                      "the page is not back after the composer closed")

        code, stderr = window.terminate()
        self.assertEqual(code, 0, stderr[-3000:])
        for mark in SANITIZER_MARKS:
            self.assertNotIn(mark, stderr)


if __name__ == "__main__":
    unittest.main()
