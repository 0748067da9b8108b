#!/usr/bin/env python3
"""How soon quelt-render stops: after SIGINT, after SIGTERM, and at --time.

    bench/stop-latency.py [--build BUILD_DIR] [--size 1024x1024] [--after 10] [--time 10]

The Cornell box at the given size renders; once a progress line reports
samples and --after seconds more have passed, the host gets the signal. For
each signal it prints the seconds from the signal to the host's "stopping"
line, to the closing "stopped at" line (the sampling has ended), and to its
exit (the image written). Then a render with --time renders until its limit,
and the figures are the render's elapsed seconds at its closing line against
the limit, and the process's whole time. The targets: the sampling ends
within a second of a signal, and at the limit within half a second.
"""

import argparse
import os
import re
import signal
import subprocess
import tempfile
import threading
import time

REPO = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def run(command, on_line):
    """Runs the command, handing each standard-error line with its time to on_line."""
    process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    lines = []

    def read():
        for line in process.stderr:
            stamped = (time.monotonic(), line.rstrip("\n"))
            lines.append(stamped)
            on_line(process, stamped)

    reader = threading.Thread(target=read)
    reader.start()
    process.wait()
    ended = time.monotonic()
    reader.join()
    return process.returncode, lines, ended


def first(lines, pattern, since):
    for at, text in lines:
        if at >= since and re.search(pattern, text):
            return at
    return None


def stop_by(exe, scene, size, after, signum, out):
    sent = {}

    def on_line(process, stamped):
        at, text = stamped
        if "sampled" not in sent and re.search(r"\| [1-9][0-9.]* spp", text):
            sent["sampled"] = at

            def later():
                time.sleep(after)
                sent["at"] = time.monotonic()
                process.send_signal(signum)

            threading.Thread(target=later).start()

    status, lines, ended = run([exe, scene, "--size", size, "--output-dir", out, "--denoise", "off"], on_line)
    at = sent.get("at")
    if at is None:
        return "the render ended before the signal (status %d)" % status
    stopping = first(lines, r"stopping; writing what was rendered", at)
    closed = first(lines, r"^stopped at ", at)
    shown = lambda t: "%.2f s" % (t - at) if t is not None else "never"
    return "status %d; stopping line %s, sampling ended %s, exit %.2f s" % (
        status, shown(stopping), shown(closed), ended - at)


def stop_at_limit(exe, scene, size, limit, out):
    started = time.monotonic()
    status, lines, ended = run([exe, scene, "--size", size, "--time", str(limit), "--output-dir", out,
                                "--denoise", "off"], lambda p, s: None)
    closing = [text for _, text in lines if text.startswith("100.0%")]
    elapsed = re.search(r"elapsed ([0-9hms ]+)", closing[-1]).group(1) if closing else "?"
    return "status %d; closing line says elapsed %s for a limit of %s s; the whole run %.2f s" % (
        status, elapsed.strip(), limit, ended - started)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=os.environ.get("QUELT_BUILD_DIR", os.path.join(REPO, "build")))
    parser.add_argument("--size", default="1024x1024")
    parser.add_argument("--after", type=float, default=10.0)
    parser.add_argument("--time", type=float, default=10.0)
    args = parser.parse_args()
    exe = os.path.join(args.build, "apps", "quelt-render")
    scene = os.path.join(REPO, "scenes", "cornell-box.qsa")
    with tempfile.TemporaryDirectory(prefix="stop-latency-") as out:
        for name, signum in (("SIGINT", signal.SIGINT), ("SIGTERM", signal.SIGTERM)):
            print("%s at %s: %s" % (name, args.size, stop_by(exe, scene, args.size, args.after, signum, out)),
                  flush=True)
        print("--time %s at %s: %s" % (args.time, args.size, stop_at_limit(exe, scene, args.size, args.time, out)))


if __name__ == "__main__":
    main()
