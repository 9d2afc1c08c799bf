"""A running Mail reached from outside: the round trip of one request over the local endpoint
(resources and a search, from a client that keeps its process) and of one vexa-mail-ctl call
(process start included), against a headless app showing the sample mailbox.

    python3 bench/automation_bench.py PATH/TO/vexa-mail PATH/TO/vexa-mail-ctl"""
import json
import os
import socket
import statistics
import subprocess
import sys
import tempfile
import time

ROUNDS = 50


def ask(path, request):
    with socket.socket(socket.AF_UNIX, socket.SOCK_STREAM) as s:
        s.connect(path)
        s.sendall((json.dumps(request) + "\n").encode())
        data = b""
        while not data.endswith(b"\n"):
            chunk = s.recv(1 << 20)
            if not chunk:
                break
            data += chunk
    return json.loads(data)


def timed(fn, rounds=ROUNDS):
    times = []
    for _ in range(rounds):
        start = time.perf_counter()
        fn()
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times), max(times)


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    app, ctl = sys.argv[1:]
    with tempfile.TemporaryDirectory(prefix="vexa-automation-bench-") as home:
        runtime = os.path.join(home, "run")
        os.makedirs(runtime, mode=0o700)
        env = dict(os.environ, XDG_RUNTIME_DIR=runtime, XDG_CONFIG_HOME=home, XDG_DATA_HOME=home,
                   HOME=home, TMPDIR=home)
        env.pop("DISPLAY", None)
        proc = subprocess.Popen([app, "--headless", "--scene", "wide"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, env=env)
        path = os.path.join(runtime, "io.vexa.mail.sock")
        try:
            deadline = time.monotonic() + 30
            while not os.path.exists(path):
                if time.monotonic() > deadline:
                    sys.exit("automation_bench: the endpoint never appeared")
                time.sleep(0.05)
            tree = ask(path, {"op": "resources"})
            size = len(json.dumps(tree))
            for name, request in (("resources", {"op": "resources"}),
                                  ("search", {"op": "search", "query": "lisbon agenda"})):
                median, worst = timed(lambda: ask(path, request))
                print(f"socket {name}: median {median:.2f} ms, slowest {worst:.2f} ms"
                      + (f" ({size} bytes)" if name == "resources" else ""))
            median, worst = timed(lambda: subprocess.run([ctl, "resources"], env=env,
                                                         stdout=subprocess.DEVNULL, check=True),
                                  rounds=20)
            print(f"vexa-mail-ctl resources: median {median:.2f} ms, slowest {worst:.2f} ms")
        finally:
            proc.stdin.close()
            proc.wait(timeout=30)


if __name__ == "__main__":
    main()
