#!/usr/bin/env python3
"""What zudurered-host reads back from a real journal, against the truth.

    check.py HOST OUT

OUT is what journal_runs.sh left: truth.1 to truth.3 (what the platform's
host knows happened, on the monotonic clock) and the journal in its forms.
Every figure the reader gives must agree with the truth within the form's
resolution and the journal's own stamping (journald stamps a line of a
stream when it reads it, a little after the host wrote it), be "unknown",
or be a bound ("by T") that the truth satisfies.

A mismatch that KNOWN names is reported as known, with its reason, and does
not fail the check: these are the read-back's faults that are being mended.
A known mismatch that no longer shows is reported too, so that its entry
can go. Any other mismatch fails.
"""
import json
import os
import re
import subprocess
import sys
import tempfile

# How late journald may stamp a line after the host wrote it, and how early
# the host may record an event whose line journald stamps (the host records
# a service running just before it signals it, a stage ready once the signal
# reached its thread).
SKEW_MS = 50.0

# The forms, as journalctl writes them, and the resolution each has.
FORMS = [
    ("journal", 0.001, "journal"),
    ("journal.json", 0.001, "journal"),
    ("journal.export", 0.001, "journal"),
    ("journal.short-monotonic", 0.001, "text"),
    ("journal.short-precise", 0.001, "text"),
    ("journal.short", 1000.0, "text"),
]

# Read-back faults known when this test was written, each by the pattern of
# its mismatch messages and why it is there.
KNOWN = [
    # None now: the faults this test found (a state change queued behind a
    # waiting stage timed by its late line; a service's runs not told apart)
    # are mended. An entry is (key, pattern of its messages, why).
]

# The services each stage waits for, as the host names them.
STAGE_SERVICES = {"DirectStage": ("svc.display", "svc.input"), "NormalStage": ("svc.net", "svc.media")}

failures = []
known_seen = {}


def mismatch(text):
    for key, pattern, _ in KNOWN:
        if re.search(pattern, text):
            known_seen.setdefault(key, []).append(text)
            print("known:    " + text)
            return
    failures.append(text)
    print("MISMATCH: " + text)


def read_truth(path):
    truth = {"run": None, "events": []}
    with open(path) as f:
        for line in f:
            words = line.split()
            if not words or words[0] == "killed":
                continue
            if words[0] in ("exit",):
                truth["events"].append((words[0], None, int(words[1]) / 1000.0))
            elif words[0] == "run":
                truth["run"] = int(words[2]) / 1000.0
            else:
                truth["events"].append((words[0], words[1], int(words[2]) / 1000.0))
    return truth


def times(truth, what, name):
    """The truth's times of an event, in ms from the host's start."""
    return [t - truth["run"] for w, n, t in truth["events"] if w == what and n == name]


def zero_slack(truth):
    """How long after the host's start the first sequencer line can come."""
    first_request = times(truth, "request", "DirectStage")
    return first_request[0] if first_request else 5.0


def host(args):
    run = subprocess.run([HOST] + args, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    return run.returncode, run.stdout.decode("utf-8", "replace"), run.stderr.decode("utf-8", "replace")


def near(figure, truth_ms, tol):
    return abs(figure - truth_ms) <= tol


def in_ms(text):
    """A log to the second is told in whole seconds ("ready at 11 s"); the
    checks read milliseconds."""
    if "to the second" not in text:
        return text
    return re.sub(r"(?<![\w.])(\d+) s\b", lambda m: "%d ms" % (int(m.group(1)) * 1000), text)


def parse_summary(text):
    text = in_ms(text)
    s = {"header": "", "ready": {}, "gaveup": {}, "held": {}, "services": {}, "spans": {}, "recoveries": [],
         "critical": [], "stages": {}}
    section = None
    for line in text.splitlines():
        if line.startswith("Read back from "):
            s["header"] = line
            continue
        m = re.match(r"^  (\S.*)$", line)
        if m and not line.startswith("   "):
            title = m.group(1)
            section = ("stages" if title.startswith("Stages") else
                       "held" if title.startswith("What held") else
                       "services" if title.startswith("Services ") and "start requested" in title else
                       "spans" if title.startswith("Services by time") else
                       "recoveries" if title.startswith("Recoveries") else
                       "critical" if title.startswith("Critical lines") else None)
            continue
        body = line.strip()
        if section == "stages":
            cols = re.split(r"\s{2,}", body)
            if len(cols) >= 5:
                s["stages"][cols[0]] = cols[1:5]
        elif section == "held":
            m = re.match(r"^(\w+) gave up waiting at ([\d.]+) ms, still waiting for (.*?)"
                         r"(?:; ready without them at ([\d.]+) ms)?$", body)
            if m:
                s["gaveup"][m.group(1)] = (float(m.group(2)), m.group(3))
                if m.group(4):
                    s["ready"][m.group(1)] = float(m.group(4))
            m = re.match(r"^(\w+) ready at ([\d.]+) ms", body)
            if m:
                s["ready"][m.group(1)] = float(m.group(2))
                held = re.search(r", held by (\S+) \(([^)]*)\)", body)
                if held:
                    s["held"][m.group(1)] = (held.group(1), held.group(2))
        elif section == "services":
            m = re.match(r"^(\S+)\s+(unknown|[\d., ms]+?)\s{2,}(.*)$", body)
            if m:
                running = m.group(3).split("(stopped")[0]
                s["services"][m.group(1)] = re.findall(r"(by )?([\d.]+) ms", running)
        elif section == "spans":
            m = re.match(r"^([\d.]+) ms\s+(\S+)", body)
            if m:
                s["spans"][m.group(2)] = float(m.group(1))
        elif section == "recoveries":
            # A stop or running the worker may have taken up late (in a
            # run of state changes after a stage) has no time of its own.
            m = re.match(r"^(\S+): (?:stopped at ([\d.]+) ms; )?disabled (.*?); restart requested at ([\d.]+) ms; "
                         r"(?:running at ([\d.]+) ms; )?enabled (.*?) at ([\d.]+) ms", body)
            if m:
                s["recoveries"].append(m.groups())
            elif body != "none":
                s["recoveries"].append((body,))
        elif section == "critical":
            m = re.match(r"^(.*): (\d+) \(lines? ([\d, ]+)\)", body)
            if m:
                s["critical"] += [n.strip() for n in m.group(3).split(",")]
    return s


def check_startup(form, resolution, text, truth, label, complete):
    s = parse_summary(text)
    tol = resolution + SKEW_MS + zero_slack(truth)
    where = "%s %s" % (form, label)
    # The stages' table: requested when the host asked (or unknown), started
    # no earlier than that, ready as below.
    for stage in ("DirectStage", "NormalStage"):
        row = s["stages"].get(stage)
        requested = times(truth, "request", stage)
        if row is None:
            mismatch("%s: %s is not in the stages' table" % (where, stage))
            continue
        cells = [None if c in ("unknown", "-") else float(c.split()[0]) if re.match(r"^[\d.]+ ms$", c) else c
                 for c in row]
        if isinstance(cells[0], float) and not near(cells[0], requested[0], tol):
            mismatch("%s: %s requested at %s ms; the host asked at %.1f ms" % (where, stage, cells[0], requested[0]))
        if isinstance(cells[1], float) and cells[1] + tol < requested[0]:
            mismatch("%s: %s started at %s ms, before the host asked for it at %.1f ms"
                     % (where, stage, cells[1], requested[0]))
        ready = times(truth, "ready", stage)
        if isinstance(cells[3], float) and not (ready and near(cells[3], ready[0], tol)):
            mismatch("%s: %s ready at %s ms in the stages' table; the host saw it ready at %s"
                     % (where, stage, cells[3], "%.1f ms" % ready[0] if ready else "no time"))
        if ready and not isinstance(cells[3], float):
            mismatch("%s: %s's ready in the stages' table reads %r" % (where, stage, row[3]))
    # The stages: ready when the host saw them ready, not ready otherwise.
    for stage in ("DirectStage", "NormalStage"):
        truth_ready = times(truth, "ready", stage)
        got = s["ready"].get(stage)
        if truth_ready and got is None:
            mismatch("%s: %s is not read back as ready; it was at %.1f ms" % (where, stage, truth_ready[0]))
        elif not truth_ready and got is not None:
            mismatch("%s: %s read back as ready at %s ms; it never was" % (where, stage, got))
        elif got is not None and not near(got, truth_ready[0], tol):
            mismatch("%s: %s ready read as %s ms; it was at %.1f ms" % (where, stage, got, truth_ready[0]))
        # Gave up: ready while one of its services had not come up.
        services = STAGE_SERVICES[stage]
        missing = [n for n in services if truth_ready
                   and not any(t <= truth_ready[0] for t in times(truth, "running", n))]
        gave_up = s["gaveup"].get(stage)
        if missing and gave_up is None:
            mismatch("%s: %s is not read back as given up; it was ready at %.1f ms without %s"
                     % (where, stage, truth_ready[0], ", ".join(missing)))
        elif gave_up is not None and not missing:
            mismatch("%s: %s read back as given up at %s ms; its services all ran before it was ready"
                     % (where, stage, gave_up[0]))
        elif gave_up is not None:
            if not near(gave_up[0], truth_ready[0], tol):
                mismatch("%s: %s gave up at %s ms; it was ready without %s at %.1f ms"
                         % (where, stage, gave_up[0], ", ".join(missing), truth_ready[0]))
            named = re.findall(r"svc\.\w+", gave_up[1])
            if named and sorted(named) != sorted(missing):
                mismatch("%s: %s read back as still waiting for %s; it waited for %s"
                         % (where, stage, gave_up[1], ", ".join(missing)))
        # Held by the last of its services to come up.
        if stage in s["held"] and not missing:
            last = max(services, key=lambda n: (times(truth, "running", n) or [1e18])[0])
            if s["held"][stage][0] != last:
                mismatch("%s: %s held by %s; the last of its services to come up was %s"
                         % (where, stage, s["held"][stage][0], last))
            # "running at T" is when it ran; "by T" and "seen running at T"
            # (a readiness check's time) are bounds.
            m = re.match(r"^(?:running (?:at )?|(seen running at |by ))([\d.]+) ms$", s["held"][stage][1])
            ran = times(truth, "running", last)
            if m and not (ran and (ran[0] <= float(m.group(2)) + tol if m.group(1)
                                   else near(float(m.group(2)), ran[0], tol))):
                mismatch("%s: %s held by %s running at %s; it ran at %s"
                         % (where, stage, last, s["held"][stage][1], ran[0] if ran else "no time"))
    # Every service that ran is in the services table.
    for name in sorted({n for w, n, _ in truth["events"] if w == "running"}):
        if name not in s["services"]:
            mismatch("%s: service %s ran but is not in the services table (%s)"
                     % (where, name, ", ".join(s["services"]) or "none read"))
    # Every running time given is when the service ran, or a bound of it.
    for name, figures in s["services"].items():
        ran = times(truth, "running", name)
        for by, value in figures:
            value = float(value)
            if by:
                if not any(t <= value + tol for t in ran):
                    mismatch("%s: service %s read back running by %s ms; it first ran at %s"
                             % (where, name, value, ", ".join("%.1f" % t for t in ran) or "no time"))
            elif not any(near(value, t, tol) for t in ran):
                mismatch("service %s: read back running at %s ms, but it ran at %s ms (%s)"
                         % (name, value, ", ".join("%.1f" % t for t in ran) or "no", where))
    # The spans from a start request (or the host's start) to running.
    for name, value in s["spans"].items():
        ran = times(truth, "running", name)
        restarts = times(truth, "restart", name)
        candidates = [ran[0]] if ran else []
        for r in restarts:
            after = [t for t in ran if t >= r]
            if after:
                candidates.append(after[0] - r)
        if not any(near(value, c, tol) for c in candidates):
            mismatch("service %s: start request (or host start) to running read as %s ms; the truth "
                     "gives %s (%s)" % (name, value, ", ".join("%.1f" % c for c in candidates), where))
    # The recovery: each of its moments.
    stops = times(truth, "stopped", "svc.net")
    if stops:
        if len(s["recoveries"]) != 1 or len(s["recoveries"][0]) != 7:
            mismatch("%s: the recovery of svc.net is not read back as one whole recovery: %s"
                     % (where, s["recoveries"]))
        else:
            name, stopped, disabled, requested, running, enabled, enabled_at = s["recoveries"][0]
            truth_running = [t for t in times(truth, "running", "svc.net") if t > stops[0]]
            for what, got, want in (("stopped", stopped, stops[0]),
                                    ("restart requested", requested, times(truth, "restart", "svc.net")[0]),
                                    ("running", running, truth_running[0] if truth_running else -1e9),
                                    ("enabled", enabled_at, times(truth, "recovered", "svc.net")[0])):
                # Unknown where a form to the second cannot tell a line that
                # came late from one on time.
                if got is None and resolution >= 1000:
                    continue
                if got is None or not near(float(got), want, tol):
                    mismatch("%s: the recovery's %s read as %s ms; it was at %.1f ms" % (where, what, got, want))
            if name != "svc.net" or disabled != "libnet.so" or enabled != "libnet.so":
                mismatch("%s: the recovery reads %s, disabled %s, enabled %s" % (where, name, disabled, enabled))
    elif s["recoveries"]:
        mismatch("%s: a recovery read back where none happened: %s" % (where, s["recoveries"]))
    # Levels: the one critical line of a whole run, the failed end mark.
    want_critical = ["606"] if complete else []
    if s["critical"] != want_critical:
        mismatch("%s: critical lines read back %s, written %s" % (where, s["critical"], want_critical))
    return s


def main():
    global HOST
    HOST, out = sys.argv[1], sys.argv[2]
    truths = [read_truth(os.path.join(out, "truth.%d" % n)) for n in (1, 2, 3)]
    # How each run ended: killed before the normal stage was ready, or
    # ready, with all its services or without some (given up).
    completes = [bool(times(t, "ready", "NormalStage")) for t in truths]
    endings = []
    for t, complete in zip(truths, completes):
        ready = times(t, "ready", "NormalStage")
        late = complete and any(not any(r <= ready[0] for r in times(t, "running", n))
                                for n in STAGE_SERVICES["NormalStage"])
        endings.append("cut" if not complete else "gave_up" if late else "complete")
    counts = {}
    for form, resolution, kind in FORMS:
        path = os.path.join(out, form)
        # --stats: every start-up found, each with the state it ended in, and
        # a name that reads that start-up back.
        with tempfile.TemporaryDirectory() as tmp:
            rows_path = os.path.join(tmp, "rows.jsonl")
            rc, stats, err = host(["--stats", path, "--rows", rows_path])
            rows = [json.loads(l) for l in open(rows_path)] if os.path.exists(rows_path) else []
        counts[form] = len(rows)
        statuses = [r.get("status") for r in rows]
        if statuses != endings:
            mismatch("%s: --stats finds start-ups %s; the host's 3 runs in the boot ended %s"
                     % (form, statuses, endings))
        if len(rows) != len(truths):
            continue
        for n, row in enumerate(rows):
            truth = truths[n]
            tol = resolution + SKEW_MS + zero_slack(truth)
            ready = {st: times(truth, "ready", st) for st in ("DirectStage", "NormalStage")}
            figures = {"DirectStage_start_to_ready_ms": ready["DirectStage"][0]}
            if completes[n]:
                figures["startup_ms"] = ready["NormalStage"][0]
                figures["NormalStage_start_to_ready_ms"] = ready["NormalStage"][0] - ready["DirectStage"][0]
            for key, want in figures.items():
                if key not in row:
                    mismatch("--stats: %s start-up %d has no %s" % (form, n + 1, key))
                elif not near(row[key], want, tol):
                    mismatch("--stats: %s start-up %d %s is %s; the truth gives %.1f"
                             % (form, n + 1, key, row[key], want))
            restart = times(truth, "restart", "svc.net")
            after = [t for t in times(truth, "running", "svc.net") if restart and t >= restart[0]]
            for key in [k for k in row if k.startswith("service_")]:
                want = [after[0] - restart[0]] if restart and after else []
                if not any(near(row[key], w, tol) for w in want):
                    mismatch("--stats: %s start-up %d %s is %s; svc.net's restart to running took %s"
                             % (form, n + 1, key, row[key], ", ".join("%.1f" % w for w in want) or "none"))
            for stage in STAGE_SERVICES:
                key = stage + "_held_by"
                # The last of its services to come up; where the stage gave
                # up, one it did not see, or nothing.
                want = [max(STAGE_SERVICES[stage], key=lambda s: (times(truth, "running", s) or [1e18])[0])]
                if stage == "NormalStage" and endings[n] == "gave_up":
                    want.append("")
                if key in row and row[key] not in want:
                    mismatch("--stats: %s start-up %d %s is %r, not %s"
                             % (form, n + 1, key, row[key], " or ".join(repr(w) for w in want)))
        # The killed start-up, by the name --stats gives it.
        m = re.search(r"^\s+(\S+) --boot (\S+): it ends while NormalStage runs", stats, re.M)
        if not m:
            mismatch("--stats names %s's killed start-up nowhere" % form)
            continue
        name = m.group(2)
        names = re.findall(r"--boot (\S+?)(?=: | |\)|,|$)", stats, re.M)
        if len(set(names)) < 3:
            mismatch("--stats names %s's 3 start-ups with %d names: %s"
                     % (form, len(set(names)), " ".join(sorted(set(names)))))
        # Each start-up read back by its name, the killed one's by --stats'.
        picks = [("1", 0), (name, 1), ("3", 2)] if kind == "text" else [(name, 1), ("0", 2)]
        for pick, n in picks:
            rc, text, err = host(["--log", path, "--boot", pick, "--quiet"])
            # Exit status 0 a whole start-up, 4 one whose stage gave up, 1 one
            # the log ends in.
            want_rc = {"complete": 0, "gave_up": 4, "cut": 1}[endings[n]]
            ready = re.search(r"^    NormalStage (ready at|gave up .*; ready without them at) ", text, re.M)
            if rc != want_rc or bool(ready) != completes[n]:
                mismatch("--boot %s of %s reads a start-up that %s (exit %d): it should be run %d, %s"
                         % (pick, form, "ends ready" if ready else "does not end ready", rc, n + 1,
                            {"complete": "whole", "gave_up": "whose NormalStage gave up",
                             "cut": "killed while NormalStage waited"}[endings[n]]))
                continue
            s = check_startup(form, resolution, text, truths[n], "--boot " + pick, completes[n])
            if form == "journal.short" and "to 1000 ms" in s["header"] and "short-precise" in s["header"]:
                mismatch("journal.short: the header names the form as short-precise: " + s["header"])
    print()
    print("start-ups found per form: " + ", ".join("%s %d" % (f, c) for f, c in counts.items()))
    for key, _, reason in KNOWN:
        if key in known_seen:
            print("known difference %s (%d mismatches): %s" % (key, len(known_seen[key]), reason))
        else:
            print("known difference %s no longer shows: its entry in check.py can go" % key)
    if failures:
        print("%d mismatches with the truth" % len(failures))
        return 1
    print("no mismatch beyond the known differences")
    return 0


if __name__ == "__main__":
    sys.exit(main())
