#!/usr/bin/env python3
"""Makes the two example fleets of examples/ab/ from real runs.

examples/ab/a.json and b.json are two builds of one device: in B the vehicle
service comes up 60 ms later, and the connectivity service after it. Each
fleet is RUNS runs of the host on its build, every run with the services'
times spread as a fleet's devices spread them (a seeded draw), written out
as the journal's short-precise form by scripts/device-logs.py's writer, a
few start-ups a log: examples/ab/a/*.log and examples/ab/b/*.log.

Usage: scripts/ab-logs.py BUILD_DIR   (writes into examples/ab/)
"""
import importlib.util
import json
import os
import random
import sys
import tempfile

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
AB = os.path.join(ROOT, "examples", "ab")
RUNS = 10
PER_LOG = 5

module_spec = importlib.util.spec_from_file_location("device_logs", os.path.join(ROOT, "scripts", "device-logs.py"))
device_logs = importlib.util.module_from_spec(module_spec)
module_spec.loader.exec_module(device_logs)


def spread(description, rng):
    """The description with each service's time drawn around its own: a
    floor and a skewed tail, as boot times scatter."""
    d = json.loads(json.dumps(description))
    for service in d["services"]:
        for key in ("runningAtMs", "startDelayMs"):
            if key in service:
                service[key] = round(service[key] * (0.97 + rng.lognormvariate(0, 0.6) * 0.04))
    return d


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    build = sys.argv[1]
    for name, seed in (("a", 41), ("b", 42)):
        with open(os.path.join(AB, name + ".json")) as f:
            description = json.load(f)
        rng = random.Random(seed)
        out = os.path.join(AB, name)
        os.makedirs(out, exist_ok=True)
        with tempfile.TemporaryDirectory() as tmp:
            lines = []
            offset = 0.0
            for run in range(RUNS):
                path = os.path.join(tmp, "device.json")
                with open(path, "w") as f:
                    json.dump(spread(description, rng), f)
                records = device_logs.run_host(build, path, os.path.join(tmp, "events.jsonl"))
                logs = [r for r in records if r["kind"] == "log"]
                for i, r in enumerate(logs):
                    ms = offset + r["t"]
                    if i == 3:
                        lines.append(device_logs.other_prefix("journal", ms) + device_logs.JOURNAL_OTHERS[0])
                    lines.extend(device_logs.prefix("journal", r, ms, 0) + t for t in r["text"].split("\n") if t)
                offset += records[-1]["t"] + 30000.0
                if (run + 1) % PER_LOG == 0:
                    log = os.path.join(out, "device-%d.log" % ((run + 1) // PER_LOG))
                    with open(log, "w") as f:
                        f.write("\n".join(lines) + "\n")
                    print("wrote", os.path.relpath(log, ROOT))
                    lines = []


if __name__ == "__main__":
    main()
