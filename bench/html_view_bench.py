"""Showing HTML mail in the window host's web engine: the time from asking for a message's page
to the first frame painted with it (median and slowest of 20 pages: the sample mailbox's HTML
mail and the hostile-mail suite, in turn), and the memory the engine's own processes add.

    python3 bench/html_view_bench.py PATH/TO/web_view_probe

Runs on a private Xvfb display under its own D-Bus session."""
import email
import email.policy
import glob
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
LOADS = 20


def sample_pages(folder):
    pages = []
    for path in sorted(glob.glob(os.path.join(ROOT, "apps/mail/resources/sample/*.eml"))):
        with open(path, "rb") as f:
            message = email.message_from_binary_file(f, policy=email.policy.default)
        part = message.get_body(preferencelist=("html",))
        if part is None:
            continue
        out = os.path.join(folder, os.path.basename(path) + ".html")
        with open(out, "w") as f:
            f.write(part.get_content())
        pages.append(out)
    return pages


def hostile_pages(folder):
    pages = []
    for path in sorted(glob.glob(os.path.join(ROOT, "tests/integration/hostile_html/*.html"))):
        with open(path) as f:
            text = f.read().replace("{{ORIGIN}}", "http://127.0.0.1:9")
        out = os.path.join(folder, os.path.basename(path))
        with open(out, "w") as f:
            f.write(text)
        pages.append(out)
    return pages


def engine_memory_kib():
    """Summed proportional set size of the engine's helper processes (web, network)."""
    total = {}
    for pid in os.listdir("/proc"):
        if not pid.isdigit():
            continue
        try:
            with open(f"/proc/{pid}/comm") as f:
                name = f.read().strip()
            if not name.startswith("WebKit"):
                continue
            with open(f"/proc/{pid}/smaps_rollup") as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total[name] = total.get(name, 0) + int(line.split()[1])
        except OSError:
            continue
    return total


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    probe = sys.argv[1]
    if not shutil.which("Xvfb"):
        sys.exit("html_view_bench: Xvfb is not installed")
    with tempfile.TemporaryDirectory(prefix="vexa-html-bench-") as folder:
        sample = sample_pages(folder)
        pages = sample + hostile_pages(folder)
        args = ["xvfb-run", "-a", "-s", "-screen 0 1280x900x24 -nolisten tcp", "dbus-run-session",
                "--", "env", "GSK_RENDERER=cairo", "GDK_DEBUG=gl-disable", "GTK_A11Y=none",
                "NO_AT_BRIDGE=1", probe, "--mode", "blocked", "--settle-ms", "3000",
                "--bench", str(LOADS)]
        for page in pages:
            args += ["--html", page]
        before = engine_memory_kib()
        proc = subprocess.Popen(args, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                                text=True)
        timings, memory = None, {}
        for line in proc.stdout:
            event = json.loads(line) if line.startswith("{") else {}
            if event.get("event") == "bench":
                timings = event["ms"]
                time.sleep(1)
                now = engine_memory_kib()
                memory = {k: v - before.get(k, 0) for k, v in now.items()}
            elif event.get("event") == "error":
                sys.exit(f"html_view_bench: {event['error']}")
        proc.wait(timeout=60)
    if not timings:
        sys.exit("html_view_bench: no timings")
    print(f"{len(pages)} pages ({len(sample)} from the sample mailbox, the rest hostile), "
          f"{len(timings)} loads")
    print(f"request to first painted frame: median {statistics.median(timings):.1f} ms, "
          f"slowest {max(timings):.1f} ms")
    for name, kib in sorted(memory.items()):
        print(f"{name}: {kib / 1024:.1f} MiB proportional set size")


if __name__ == "__main__":
    main()
