"""Provider discovery end to end against loopback HTTPS servers that answer for the real host
names: the time from start to result when the domain's own autoconfig host answers, and when
every source must be asked before an MX answer at the second resolver decides. Each run is a
fresh process (TLS handshakes included), as a first "Save & verify" is.

Usage: discovery_bench.py DISCOVERY_DRIVER [RUNS]"""
import json
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "tests", "integration"))
from loopback_https import HttpsServer, TestCA  # noqa: E402

DOMAIN = "example.test"
DOCUMENT = f"""<?xml version="1.0"?>
<clientConfig version="1.1"><emailProvider id="{DOMAIN}">
<incomingServer type="imap"><hostname>imap.{DOMAIN}</hostname><port>993</port>
<socketType>SSL</socketType></incomingServer>
<outgoingServer type="smtp"><hostname>smtp.{DOMAIN}</hostname><port>465</port>
<socketType>SSL</socketType></outgoingServer></emailProvider></clientConfig>"""
MX = json.dumps({"Status": 0, "Answer": [
    {"name": DOMAIN + ".", "type": 15, "TTL": 300, "data": "10 aspmx.l.google.com."}]})
NAMES = ["autoconfig." + DOMAIN, DOMAIN, "autoconfig.thunderbird.net", "dns.google",
         "cloudflare-dns.com"]
SCENARIOS = [
    ("autoconfig host answers", {"/mail/config-v1.1.xml": (200, DOCUMENT)}),
    ("whole chain, MX at the second resolver",
     {"/resolve": (503, "busy"), "/dns-query": (200, MX, {"Content-Type": "application/dns-json"})}),
]


def main():
    driver = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 20
    ca = TestCA()
    try:
        for name, routes in SCENARIOS:
            with HttpsServer(ca, NAMES, routes) as server:
                env = dict(os.environ, SSL_CERT_FILE=ca.bundle(),
                           VEXA_TEST_HTTP_CONNECT_TO=server.connect_to())
                times = []
                for _ in range(runs):
                    start = time.monotonic()
                    out = subprocess.run([driver, "ann@" + DOMAIN], env=env, capture_output=True,
                                         text=True, timeout=60)
                    times.append((time.monotonic() - start) * 1000)
                    if out.returncode != 0 or out.stdout.strip() == "null":
                        sys.exit(f"{name}: discovery failed: {out.stdout} {out.stderr}")
                print(f"{name:42s} median {statistics.median(times):7.1f} ms   "
                      f"min {min(times):7.1f} ms   max {max(times):7.1f} ms   ({runs} runs)")
    finally:
        ca.cleanup()


if __name__ == "__main__":
    main()
