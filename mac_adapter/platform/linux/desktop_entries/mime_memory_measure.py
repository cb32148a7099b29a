#!/usr/bin/env python3
"""Measures what desktop entries with huge MimeType lists cost the adapter in memory.

Writes `--files` desktop entries (default 50) whose MimeType lists about 1 MB of types each,
then, for each executable given (an earlier build beside the current one compares them), starts
the adapter on them, sends listApps, waits for the answer and reports the adapter's resident
memory (VmRSS) and its peak (VmHWM), medians over `--rounds` fresh adapters.

Usage: mime_memory_measure.py <mac-adapter> [<other mac-adapter>] [--files=N] [--rounds=N]
Reports figures; asserts none.
"""

import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile


def write_entries(root, count):
    apps = os.path.join(root, "data", "applications")
    os.makedirs(apps)
    # Short types, as many as fit: each is a string of its own in a list kept whole.
    types = "".join(f"x/{i:06d};" for i in range(110000))
    types += "text/html;x-scheme-handler/https;"
    for index in range(count):
        with open(os.path.join(apps, f"org.measure.app{index}.desktop"), "w") as out:
            out.write(f"[Desktop Entry]\nType=Application\nName=App {index}\nExec=env app\n")
            out.write("MimeType=" + types + "\n")
    os.makedirs(os.path.join(root, "empty"))
    return len(types)


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field):
                return int(line.split()[1])
    return 0


def measure(adapter, root):
    env = dict(os.environ)
    env.update({"HOME": os.path.join(root, "empty"), "XDG_DATA_HOME": os.path.join(root, "data"),
                "XDG_DATA_DIRS": os.path.join(root, "empty"),
                "XDG_CONFIG_HOME": os.path.join(root, "empty"),
                "XDG_CONFIG_DIRS": os.path.join(root, "empty")})
    env.pop("DISPLAY", None)
    child = subprocess.Popen([adapter], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                             stderr=subprocess.DEVNULL, env=env, text=True)
    child.stdout.readline()  # the ready line
    child.stdin.write(json.dumps({"type": "command", "id": "1", "command": "listApps"}) + "\n")
    child.stdin.flush()
    browsers = None
    while True:
        message = json.loads(child.stdout.readline())
        if message.get("id") == "1":
            browsers = sum(1 for app in message["value"]["apps"] if app["isBrowser"])
            break
    rss, hwm = status_kib(child.pid, "VmRSS:"), status_kib(child.pid, "VmHWM:")
    child.stdin.close()
    child.wait(timeout=30)
    return rss, hwm, browsers


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    options = dict(a[2:].split("=", 1) for a in sys.argv[1:] if a.startswith("--") and "=" in a)
    if not args:
        print(__doc__, file=sys.stderr)
        return 2
    files, rounds = int(options.get("files", 50)), int(options.get("rounds", 3))
    root = tempfile.mkdtemp(prefix="mime-memory-")
    try:
        size = write_entries(root, files)
        print(f"{files} desktop entries, MimeType of {size / 1e6:.2f} MB each; "
              f"medians over {rounds} adapters")
        print(f"{'executable':<50} {'VmRSS MiB':>10} {'VmHWM MiB':>10} {'browsers':>9}")
        for adapter in args:
            results = [measure(os.path.abspath(adapter), root) for _ in range(rounds)]
            rss = statistics.median(r[0] for r in results) / 1024
            hwm = statistics.median(r[1] for r in results) / 1024
            print(f"{adapter[-50:]:<50} {rss:>10.1f} {hwm:>10.1f} {results[0][2]:>9}")
    finally:
        shutil.rmtree(root, ignore_errors=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
