#!/usr/bin/env python3
"""Makes the example device logs in examples/logs/ from real runs.

Each run is the desk host on an example description with --events: the
events file is the simulated run as recorded, and its log records are
written out as a device would have captured them, in one of four forms:

  qt       Qt's own output under
           QT_MESSAGE_PATTERN="%{time process} %{type} %{function}:%{line} %{message}"
  journal  journalctl -o short-precise of a service whose stderr goes to the
           journal (QT_MESSAGE_PATTERN="%{message}")
  logcat   Android logcat (threadtime), Qt's Android message handler
  monotonic journalctl -o short-monotonic (QT_MESSAGE_PATTERN="%{message}")

A few lines of other programs are mixed in, as a real log has them. The
events files are kept beside the logs so that the tests can compare the run
read back from a log with the run that wrote it.

Usage: scripts/device-logs.py BUILD_DIR   (writes into examples/logs/)
"""
import json
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUT = os.path.join(ROOT, "examples", "logs")

# The wall clock a device log starts at: 2026-12-23 09:14:05.
START_SECONDS = 9 * 3600 + 14 * 60 + 5

# (log name, description, form): each start-up is one run of the host.
LOGS = [
    ("default-qt.log", ["default.json"], "qt"),
    ("hibernate-journal.log", ["hibernate.json"], "journal"),
    ("two-boots-logcat.log", ["high-priority.json", "default.json"], "logcat"),
    # A cycle cut, a missing module, a stage that gives up (10 s), a recovery,
    # a stop ignored while it runs, and a second recovery.
    ("recoveries-monotonic.log", ["logs/recoveries.json"], "monotonic"),
]

# The two journalctl forms show the same other programs.
JOURNAL_OTHERS = ["systemd[1]: Started Platform services.", "kernel: usb 1-1: new high-speed USB device"]
OTHERS = {
    "qt": ["launcher: compositor ready", "libEGL warning: DRI2: failed to authenticate"],
    "journal": JOURNAL_OTHERS,
    "logcat": ["SurfaceFlinger: Display 0 ready", "ActivityManager: Start proc launcher"],
    "monotonic": JOURNAL_OTHERS,
}

# Seconds since the device booted when the host starts, for the monotonic form.
BOOT_SECONDS = 4.2


def run_host(build, description, events):
    host = os.path.join(build, "bin", "zudurered-host")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    subprocess.run([host, "--quiet", "--events", events, os.path.join(ROOT, "examples", description)],
                   check=True, env=env, stdout=subprocess.DEVNULL)
    with open(events) as f:
        return [json.loads(line) for line in f if line.strip()]


def clock(ms):
    """Hours, minutes, seconds and microseconds of the wall clock at ms into the log."""
    us = round(ms * 1000) + START_SECONDS * 1000000
    seconds, us = divmod(us, 1000000)
    h, rest = divmod(seconds, 3600)
    return h % 24, rest // 60, rest % 60, us


def prefix(form, record, ms, boot_start):
    h, m, s, us = clock(ms)
    if form == "qt":
        # %{time process}: seconds since the process's first message.
        t = round(ms - boot_start)
        return "%6d.%03d %s %s:%d " % (t // 1000, t % 1000, record["level"], record["function"], record["line"])
    if form == "journal":
        return "Dec 23 %02d:%02d:%02d.%06d ivi-head zudurered-host[812]: " % (h, m, s, us)
    if form == "monotonic":
        return "[%12.6f] ivi-head zudurered-host[812]: " % (BOOT_SECONDS + ms / 1000.0)
    tid = 830 if record["thread"] == "worker" else 812
    level = "E" if record["level"] == "critical" else "D"
    return "12-23 %02d:%02d:%02d.%03d   812 %5d %s exesvc  : " % (h, m, s, us // 1000, tid, level)


def other_prefix(form, ms):
    h, m, s, us = clock(ms)
    if form == "qt":
        return ""
    if form == "journal":
        return "Dec 23 %02d:%02d:%02d.%06d ivi-head " % (h, m, s, us)
    if form == "monotonic":
        return "[%12.6f] ivi-head " % (BOOT_SECONDS + ms / 1000.0)
    return "12-23 %02d:%02d:%02d.%03d   501   501 I " % (h, m, s, us // 1000)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    os.makedirs(OUT, exist_ok=True)
    for name, descriptions, form in LOGS:
        lines = []
        offset = 0.0  # each start-up follows the one before it on the clock
        for n, description in enumerate(descriptions):
            events_name = "%s.%d.events.jsonl" % (name[: -len(".log")], n + 1)
            records = run_host(build, description, os.path.join(OUT, events_name))
            logs = [r for r in records if r["kind"] == "log"]
            boot_start = offset + logs[0]["t"]
            others = list(OTHERS[form])
            for i, r in enumerate(logs):
                ms = offset + r["t"]
                if others and i in (3, len(logs) // 2):
                    lines.append(other_prefix(form, ms) + others.pop(0))
                text_lines = r["text"].split("\n")
                lines.append(prefix(form, r, ms, boot_start) + text_lines[0])
                # A text with line feeds goes on as lines of its own, as Qt writes it.
                lines.extend(text_lines[1:] if form == "qt" else [t for t in text_lines[1:] if t])
            offset += records[-1]["t"] + 5000.0
        with open(os.path.join(OUT, name), "w") as f:
            f.write("\n".join(lines) + "\n")
        print("wrote", os.path.join("examples", "logs", name))


if __name__ == "__main__":
    main()
