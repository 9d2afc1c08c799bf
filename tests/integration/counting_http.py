"""A loopback HTTP server that records everything that reaches it, for tests that prove a view
loads nothing from the network (or nothing but images).

Test documents point every remote URL at ORIGIN/<kind>/<name>. The first path segment is the
kind: it is all a test needs to classify a request, and it picks a plausible answer (a GIF for
`image`, a style sheet for `style`, a script for `script`, ...), so a load that is let through
really succeeds instead of failing early and hiding what would have followed it.

Connections are counted when they are accepted, so one that never sends a request (a
preconnect) is still seen.

    with CountingServer() as server:
        html = fixture.replace("{{ORIGIN}}", server.origin)
        ...                     # the client runs and ends
        server.settle()         # every connection it opened has closed
        server.requests, server.connections, server.silent_connections
"""
import http.server
import sys
import threading
import time
import urllib.parse

# 1x1 transparent GIF.
GIF = (b"GIF89a\x01\x00\x01\x00\x80\x00\x00\xff\xff\xff\x00\x00\x00!\xf9\x04\x01\x00\x00\x00"
       b"\x00,\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02D\x01\x00;")
HTML = b"<!doctype html><title>remote page</title><p>Loaded from the network.</p>\n"
# A script that lets a test see it ran, should a view ever run one.
SCRIPT = b'document.title = "changed by script";\n'
SVG = (b'<svg xmlns="http://www.w3.org/2000/svg">'
       b'<symbol id="star" viewBox="0 0 10 10"><path d="M5 0l1.5 3.5H10L7 6l1 4-3-2-3 2 1-4'
       b'-3-2.5h3.5z"/></symbol>'
       b'<filter id="blur"><feGaussianBlur stdDeviation="2"/></filter></svg>\n')

ANSWERS = {
    "image": ("image/gif", GIF),
    "icon": ("image/gif", GIF),
    # Only images are ever referenced below a <base>.
    "base": ("image/gif", GIF),
    "style": ("text/css", b"body { background: #c00 !important; }\n"),
    "script": ("text/javascript", SCRIPT),
    "font": ("font/woff2", b"wOF2\x00\x01\x00\x00" + bytes(56)),
    "svg": ("image/svg+xml", SVG),
    "media": ("video/mp4", b"\x00\x00\x00\x18ftypisom\x00\x00\x02\x00isomiso2" + bytes(32)),
    "frame": ("text/html; charset=utf-8", HTML),
    "nav": ("text/html; charset=utf-8", HTML),
    "object": ("text/html; charset=utf-8", HTML),
    "form": ("text/html; charset=utf-8", HTML),
    "prefetch": ("text/html; charset=utf-8", HTML),
    "ping": ("text/plain", b""),
    "raw": ("text/plain", b"ok\n"),
}


class Request:
    """One request as it arrived: method, target, path, kind, headers (names in lower case),
    body and the number of the connection that carried it."""

    def __init__(self, method, target, headers, body, connection):
        self.method = method
        self.target = target
        self.path = urllib.parse.urlsplit(target).path
        self.kind = self.path.lstrip("/").split("/", 1)[0]
        self.headers = {name.lower(): value for name, value in headers.items()}
        self.body = body
        self.connection = connection
        self.at = time.monotonic()

    def __repr__(self):
        return f"{self.method} {self.target}"


class _Connection:
    def __init__(self, number):
        self.number = number
        self.requests = 0
        self.open = True


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # An idle keep-alive connection ends when the client goes; this only bounds a stray one.
    timeout = 30

    def log_message(self, *args):
        pass

    def __getattr__(self, name):
        # Every method is recorded and answered alike, OPTIONS and unusual ones included.
        if name.startswith("do_"):
            return self._answer
        raise AttributeError(name)

    def _answer(self):
        owner = self.server.owner
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else b""
        request = owner._record(self.request, self.command, self.path, self.headers, body)
        found = ANSWERS.get(request.kind)
        status = 200 if found else 404
        content_type, payload = found or ("text/plain", b"unknown kind\n")
        if self.command == "OPTIONS":
            status, payload = 204, b""
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(payload)))
        self.send_header("Cache-Control", "no-store")
        # Permissive, so that a cross-origin fetch would not be stopped here either.
        self.send_header("Access-Control-Allow-Origin", "*")
        self.send_header("Access-Control-Allow-Methods", "*")
        self.send_header("Access-Control-Allow-Headers", "*")
        self.end_headers()
        if self.command != "HEAD":
            self.wfile.write(payload)

    def finish(self):
        try:
            super().finish()
        finally:
            self.server.owner._closed(self.request)


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def __init__(self, owner):
        self.owner = owner
        super().__init__(("127.0.0.1", 0), _Handler)

    def get_request(self):
        sock, address = super().get_request()
        self.owner._accepted(sock)
        return sock, address

    def handle_error(self, request, client_address):
        # A client that goes away with connections open is expected, not news.
        if not isinstance(sys.exc_info()[1], ConnectionError):
            super().handle_error(request, client_address)


class CountingServer:
    def __init__(self):
        self._lock = threading.Condition()
        self._requests = []
        self._connections = {}
        self._httpd = _Server(self)
        self.port = self._httpd.server_address[1]
        self.origin = f"http://127.0.0.1:{self.port}"
        self._thread = threading.Thread(target=self._httpd.serve_forever,
                                        kwargs={"poll_interval": 0.05}, daemon=True)

    def __enter__(self):
        self._thread.start()
        return self

    def __exit__(self, *exc):
        self.close()

    def close(self):
        self._httpd.shutdown()
        self._httpd.server_close()

    def _accepted(self, sock):
        with self._lock:
            self._connections[sock] = _Connection(len(self._connections) + 1)
            self._lock.notify_all()

    def _record(self, sock, method, target, headers, body):
        with self._lock:
            connection = self._connections[sock]
            connection.requests += 1
            request = Request(method, target, headers, body, connection.number)
            self._requests.append(request)
            self._lock.notify_all()
            return request

    def _closed(self, sock):
        with self._lock:
            self._connections[sock].open = False
            self._lock.notify_all()

    @property
    def requests(self):
        with self._lock:
            return list(self._requests)

    @property
    def connections(self):
        """Connections accepted so far, whether or not they carried a request."""
        with self._lock:
            return len(self._connections)

    @property
    def silent_connections(self):
        """Connections that carried no request (so far)."""
        with self._lock:
            return sum(1 for c in self._connections.values() if c.requests == 0)

    def settle(self, timeout=5):
        """Waits until every accepted connection has closed (the client has gone, so they all
        should) and a connection still being accepted has had a moment to show up. True when
        none is left open."""
        time.sleep(0.1)
        with self._lock:
            return self._lock.wait_for(
                lambda: not any(c.open for c in self._connections.values()), timeout)
