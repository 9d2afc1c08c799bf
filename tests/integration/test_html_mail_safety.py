"""HTML mail in the real web view runs no code and reaches no network unless the user allowed
remote images, and then it loads images only; it never navigates, and a click on a link is
handed to the program instead of being followed.

Each file in hostile_html/ is one attack as a message body would carry it. Its remote URLs are
{{ORIGIN}}/<kind>/<name>, filled in with a counting loopback server's origin; <kind> is `image`
only for loads that are genuinely images. web_view_probe shows a file in the view the program
uses, in "blocked" or "allowed" mode, on a private Xvfb display, and reports the document title,
the view's URI and every link clicked."""
import base64
import binascii
import concurrent.futures
import os
import shutil
import signal
import subprocess
import threading
import time
import unittest

from counting_http import CountingServer
from harness import Home
from test_window_host import XVFB, DisplayTestCase, collect_lines

PROBE = os.environ.get("VEXA_WEB_VIEW_PROBE", "")
HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURES = os.path.join(HERE, "hostile_html")
SIZE = (900, 700)
# Images delay the load event, so what a message starts loading by itself has begun by "ready";
# the rest (a refresh, a font, a preconnect) follows within moments.
SETTLE_MS = 700
# Each probe brings its own web and network processes; a few at a time suit two cores.
PARALLEL = 3
DATA_URI_PREFIX = "data:text/html;charset=utf-8;base64,"
SCRIPT_TITLE = "changed by script"
# Clicked, not merely shown: one big link each (fixture, mode, where the link goes).
CLICKS = [
    ("link.html", "blocked", "https://example.org/clicked"),
    ("link.html", "allowed", "https://example.org/clicked"),
    # Its ping would go to the server while the click itself is handed over.
    ("ping.html", "blocked", "https://example.org/spring-sale"),
    ("ping.html", "allowed", "https://example.org/spring-sale"),
]
CLICK_ONLY = {"link.html"}


def hostile_fixtures():
    return sorted(name for name in os.listdir(FIXTURES)
                  if name.endswith(".html") and name not in CLICK_ONLY)


class Probe:
    """One web_view_probe in its own D-Bus session; its JSON lines are collected as they come.
    Standard input stays open until the end, as closing it is no way to ask it to stop."""

    def __init__(self, display, home, mode, html_path, settle_ms):
        env = home.env(DISPLAY=display.name, GSK_RENDERER="cairo", GDK_DEBUG="gl-disable",
                       GTK_A11Y="none", NO_AT_BRIDGE="1")
        self.proc = subprocess.Popen(
            ["dbus-run-session", "--", PROBE, "--mode", mode, "--html", html_path,
             "--settle-ms", str(settle_ms), "--size", f"{SIZE[0]}x{SIZE[1]}"],
            stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
            env=env, start_new_session=True)
        self.events, self.stdout, self.stderr = [], [], []
        self.changed = threading.Condition()
        self.readers = [
            threading.Thread(target=collect_lines,
                             args=(self.proc.stdout, self.changed, self.stdout, self.events),
                             daemon=True),
            threading.Thread(target=self._read_stderr, daemon=True)]
        for reader in self.readers:
            reader.start()

    def _read_stderr(self):
        for line in self.proc.stderr:
            self.stderr.append(line)

    def of(self, name):
        with self.changed:
            return [e for e in self.events if e.get("event") == name]

    def wait_event(self, name, timeout):
        with self.changed:
            self.changed.wait_for(lambda: self._first(name) or self.proc.poll() is not None,
                                  timeout)
            event = self._first(name)
        if event is None:
            code = self.proc.poll()
            why = f"within {timeout} s" if code is None else f"before it ended ({code})"
            raise AssertionError(f"no {name} event {why}:\n{self.output()}")
        return event

    def _first(self, name):
        return next((e for e in self.events if e.get("event") == name), None)

    def quit(self):
        self.proc.stdin.write("quit\n")
        self.proc.stdin.flush()

    def finish(self, timeout=60):
        """Waits for the probe to end by itself; its exit status."""
        try:
            code = self.proc.wait(timeout=timeout)
        finally:
            self.kill()
        return code

    def kill(self):
        # The whole session: the bus daemon and the web processes may outlive the probe.
        try:
            os.killpg(self.proc.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.proc.wait(timeout=10)
        for reader in self.readers:
            reader.join(timeout=5)
        for stream in (self.proc.stdin, self.proc.stdout, self.proc.stderr):
            try:
                stream.close()
            except OSError:
                pass

    def output(self):
        return "".join(self.stdout[-20:]) + "".join(self.stderr[-30:])


class Run:
    """What one showing of a fixture left behind."""

    def __init__(self, fixture, mode, html, probe, code, server):
        self.fixture, self.mode, self.html = fixture, mode, html
        self.code = code
        self.events = list(probe.events)
        self.output = probe.output()
        self.requests = server.requests
        self.connections = server.connections
        self.silent_connections = server.silent_connections

    def of(self, name):
        return [e for e in self.events if e.get("event") == name]


def fixture_with_origin(name, origin):
    with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
        return f.read().replace("{{ORIGIN}}", origin)


@unittest.skipUnless(XVFB, "Xvfb is not installed")
@unittest.skipUnless(PROBE and os.access(PROBE, os.X_OK),
                     "VEXA_WEB_VIEW_PROBE does not name the web view probe")
class HtmlMailSafetyTest(DisplayTestCase):
    @classmethod
    def setUpClass(cls):
        super().setUpClass()
        cls.home = Home()

    @classmethod
    def tearDownClass(cls):
        cls.home.cleanup()
        super().tearDownClass()

    def show(self, fixture, mode):
        with CountingServer() as server:
            html = fixture_with_origin(fixture, server.origin)
            path = os.path.join(self.home.root, f"{mode}-{fixture}")
            with open(path, "w", encoding="utf-8") as f:
                f.write(html)
            probe = Probe(self.display, self.home, mode, path, SETTLE_MS)
            code = probe.finish(timeout=60)
            server.settle()
            return Run(fixture, mode, html, probe, code, server)

    def assert_shown_and_still(self, run):
        """The probe showed the message and ended normally; no script changed the title and
        the view is still on the document built around this message."""
        self.assertEqual(run.code, 0, run.output)
        self.assertEqual(len(run.of("ready")), 1, run.output)
        done = run.of("done")
        self.assertEqual(len(done), 1, run.output)
        self.assertNotIn(SCRIPT_TITLE, done[0]["title"])
        uri = done[0]["uri"]
        self.assertTrue(uri.startswith(DATA_URI_PREFIX), f"the view went to {uri[:200]}")
        try:
            document = base64.b64decode(uri[len(DATA_URI_PREFIX):], validate=True)
        except binascii.Error:
            self.fail(f"the view's URI is not the message document: {uri[:200]}")
        self.assertIn(run.html.encode(), document, "the view shows another document")

    def test_hostile_messages_load_nothing_or_only_images(self):
        names = hostile_fixtures()
        for name in names:
            with open(os.path.join(FIXTURES, name), encoding="utf-8") as f:
                self.assertIn("{{ORIGIN}}", f.read(), f"{name} never reaches the server")
        jobs = [(name, mode) for name in names for mode in ("blocked", "allowed")]
        with concurrent.futures.ThreadPoolExecutor(PARALLEL) as pool:
            runs = list(pool.map(lambda job: self.show(*job), jobs))

        for run in runs:
            with self.subTest(fixture=run.fixture, mode=run.mode):
                self.assert_shown_and_still(run)
                # Nothing was clicked: a refresh, a form or a script must not pass as a click.
                self.assertEqual(run.of("link"), [])
                if run.mode == "blocked":
                    self.assertEqual(run.requests, [])
                    self.assertEqual(run.connections, 0)
                else:
                    self.assertEqual([r for r in run.requests if r.kind != "image"], [])
                    # A preconnect opens a connection and sends nothing.
                    self.assertEqual(run.silent_connections, 0)
                    # The document's address is the whole message: it must not travel along.
                    self.assertEqual([r for r in run.requests if "referer" in r.headers], [])

        pixel = next(r for r in runs if (r.fixture, r.mode) == ("tracking_pixel.html", "allowed"))
        self.assertIn("/image/open.gif", [r.path for r in pixel.requests],
                      "with images allowed the tracking pixel never reached the server")

    @unittest.skipUnless(shutil.which("xdotool"), "xdotool is not installed")
    def test_a_clicked_link_is_reported_and_not_followed(self):
        for fixture, mode, target in CLICKS:
            with self.subTest(fixture=fixture, mode=mode), CountingServer() as server:
                html = fixture_with_origin(fixture, server.origin)
                path = os.path.join(self.home.root, f"click-{mode}-{fixture}")
                with open(path, "w", encoding="utf-8") as f:
                    f.write(html)
                # Ended by "quit", not by the settle time.
                probe = Probe(self.display, self.home, mode, path, 60000)
                try:
                    probe.wait_event("ready", timeout=30)
                    xdotool = self.xdotool_runner()
                    window = xdotool("search", "--sync", "--onlyvisible", "--name",
                                     "^web-view-probe$").split()[0]
                    xdotool("mousemove", "--window", window, str(SIZE[0] // 2),
                            str(SIZE[1] // 2), "click", "1")
                    probe.wait_event("link", timeout=10)
                    # Time for a second report, or a ping, to show up.
                    time.sleep(0.5)
                    probe.quit()
                    code = probe.finish(timeout=30)
                finally:
                    probe.kill()
                server.settle()
                run = Run(fixture, mode, html, probe, code, server)
                self.assert_shown_and_still(run)
                self.assertEqual([e.get("url") for e in run.of("link")], [target])
                self.assertEqual(run.requests, [])
                self.assertEqual(run.connections, 0)

    def xdotool_runner(self):
        env = dict(os.environ, DISPLAY=self.display.name)

        def xdotool(*args):
            return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                                  timeout=15, check=True).stdout
        return xdotool


if __name__ == "__main__":
    unittest.main()
