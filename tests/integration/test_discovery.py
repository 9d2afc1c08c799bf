"""Provider discovery against HTTPS servers on loopback that answer for the real host names:
the domain's autoconfig host, the domain itself, the ISP database and both DNS-over-HTTPS
resolvers. Certificates are checked as in production; only the connection is redirected."""
import json
import os
import subprocess
import time
import unittest

from loopback_https import HttpsServer, TestCA

DRIVER = os.environ.get("VEXA_DISCOVERY_DRIVER", "discovery_driver")
DOMAIN = "example.test"
ADDRESS = "ann@" + DOMAIN
AUTOCONFIG = "/mail/config-v1.1.xml"
WELL_KNOWN = "/.well-known/autoconfig/mail/config-v1.1.xml"
DATABASE = "/v1.1/" + DOMAIN
GOOGLE_DNS = "/resolve"
CLOUDFLARE_DNS = "/dns-query"
ALL_PATHS = [AUTOCONFIG, WELL_KNOWN, DATABASE, GOOGLE_DNS, CLOUDFLARE_DNS]


def document(imap_host, name="Example"):
    return f"""<?xml version="1.0"?>
<clientConfig version="1.1">
  <emailProvider id="{DOMAIN}">
    <displayName>{name}</displayName>
    <incomingServer type="imap">
      <hostname>{imap_host}</hostname><port>993</port><socketType>SSL</socketType>
    </incomingServer>
    <outgoingServer type="smtp">
      <hostname>smtp.{DOMAIN}</hostname><port>587</port><socketType>STARTTLS</socketType>
    </outgoingServer>
  </emailProvider>
</clientConfig>"""


def mx_answer(*records):
    answer = [{"name": DOMAIN + ".", "type": 15, "TTL": 300, "data": f"{p} {h}"}
              for p, h in records]
    return (200, json.dumps({"Status": 0, "Answer": answer}),
            {"Content-Type": "application/dns-json"})


def found(imap_host, name="Example"):
    return {"imap_host": imap_host, "imap_port": 993, "imap_tls": True,
            "smtp_host": "smtp." + DOMAIN, "smtp_port": 587, "smtp_tls": True,
            "oauth": False, "display_name": name}


class DiscoveryTest(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.ca = TestCA()
        cls.names = ["autoconfig." + DOMAIN, DOMAIN, "autoconfig.thunderbird.net", "dns.google",
                     "cloudflare-dns.com", "autoconfig.gmx.test", "gmx.test"]

    @classmethod
    def tearDownClass(cls):
        cls.ca.cleanup()

    def discover(self, routes, *args, address=ADDRESS):
        """Runs discovery against a server with `routes`; gives (result, requests, seconds)."""
        with HttpsServer(self.ca, self.names, routes) as server:
            env = dict(os.environ, SSL_CERT_FILE=self.ca.bundle(),
                       VEXA_TEST_HTTP_CONNECT_TO=server.connect_to())
            start = time.monotonic()
            out = subprocess.run([DRIVER, address, *args], env=env, capture_output=True,
                                 text=True, timeout=30)
            elapsed = time.monotonic() - start
            self.assertEqual(out.returncode, 0, out.stderr)
            return json.loads(out.stdout), list(server.requests), elapsed

    def test_documents_in_order_first_usable_wins(self):
        cases = [
            ("autoconfig host answers first",
             {AUTOCONFIG: (200, document("imap.first")), WELL_KNOWN: (200, document("imap.second")),
              DATABASE: (200, document("imap.third"))},
             found("imap.first"), [AUTOCONFIG]),
            ("404 falls through to the well-known document",
             {WELL_KNOWN: (200, document("imap.second")), DATABASE: (200, document("imap.third"))},
             found("imap.second"), [AUTOCONFIG, WELL_KNOWN]),
            ("error status and an unusable document fall through to the ISP database",
             {AUTOCONFIG: (500, document("imap.first")),
              WELL_KNOWN: (200, "<clientConfig/>"), DATABASE: (200, document("imap.third", ""))},
             found("imap.third", None), [AUTOCONFIG, WELL_KNOWN, DATABASE]),
        ]
        for name, routes, expected, paths in cases:
            with self.subTest(name):
                result, requests, _ = self.discover(routes)
                self.assertEqual(result, expected)
                self.assertEqual([r.path for r in requests], paths)
        first = requests[0]
        self.assertEqual(first.host, "autoconfig." + DOMAIN)
        self.assertEqual(first.raw_query, "emailaddress=ann%40example.test")
        self.assertEqual(first.headers.get("User-Agent"), "Vexa Mail")
        self.assertEqual((requests[1].host, requests[1].raw_query),
                         (DOMAIN, "emailaddress=ann%40example.test"))
        self.assertEqual((requests[2].host, requests[2].raw_query),
                         ("autoconfig.thunderbird.net", ""))

    def test_redirect_is_not_followed(self):
        moved = f"https://autoconfig.{DOMAIN}/moved"
        routes = {AUTOCONFIG: (302, "", {"Location": moved}), "/moved": (200, document("imap.x"))}
        result, requests, _ = self.discover(routes)
        self.assertIsNone(result)
        self.assertNotIn("/moved", [r.path for r in requests])

    def test_preset_before_dns(self):
        result, requests, _ = self.discover({}, address="bo@gmx.test")
        self.assertEqual(result["imap_host"], "imap.gmx.net")
        self.assertEqual([r.path for r in requests], [AUTOCONFIG, WELL_KNOWN, "/v1.1/gmx.test"])

    def test_mx_answers_map_to_providers(self):
        google = mx_answer((20, "in1-smtp.messagingengine.com."), (10, "aspmx.l.google.com."))
        icloud = mx_answer((10, "mx01.mail.icloud.com."))
        cases = [
            ("most preferred recognised exchanger", {GOOGLE_DNS: google, CLOUDFLARE_DNS: icloud},
             "imap.gmail.com", [GOOGLE_DNS]),
            ("first resolver failing", {GOOGLE_DNS: (503, "busy"), CLOUDFLARE_DNS: icloud},
             "imap.mail.me.com", [GOOGLE_DNS, CLOUDFLARE_DNS]),
            ("first resolver knowing no brand",
             {GOOGLE_DNS: mx_answer((10, "mx.example.test.")), CLOUDFLARE_DNS: icloud},
             "imap.mail.me.com", [GOOGLE_DNS, CLOUDFLARE_DNS]),
        ]
        for name, routes, imap_host, dns_paths in cases:
            with self.subTest(name):
                result, requests, _ = self.discover(routes)
                self.assertEqual(result and result["imap_host"], imap_host)
                dns = [r for r in requests if r.path in (GOOGLE_DNS, CLOUDFLARE_DNS)]
                self.assertEqual([r.path for r in dns], dns_paths)
        for r in dns:
            self.assertEqual(r.raw_query, "name=example.test&type=MX")
            self.assertEqual(r.headers.get("accept"), "application/dns-json")
        self.assertEqual([r.host for r in dns], ["dns.google", "cloudflare-dns.com"])

    def test_nothing_found_is_null_after_every_source(self):
        result, requests, _ = self.discover({})
        self.assertIsNone(result)
        self.assertEqual([r.path for r in requests], ALL_PATHS)

    def test_stalled_server_is_given_up(self):
        cases = [("bound", ["--bound-ms", "1000"]),
                 ("cancel", ["--bound-ms", "20000", "--cancel-after-ms", "300"])]
        for name, args in cases:
            with self.subTest(name):
                result, requests, elapsed = self.discover({AUTOCONFIG: None}, *args)
                self.assertIsNone(result)
                self.assertEqual([r.path for r in requests], [AUTOCONFIG])
                self.assertLess(elapsed, 2.0)


if __name__ == "__main__":
    unittest.main()
