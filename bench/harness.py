#!/usr/bin/env python3
"""Benchmark harness (make bench). Runs inside the private network namespace, measures
every receiver and request side by side on this machine in one run, and writes
bench/RESULTS.md: figures are medians over repeated runs with their spread, and each
target is shown as a ratio measured against its reference in the same run."""

import argparse
import datetime
import os
import platform
import subprocess
import threading
import time

import sections  # the measurements, one function per section
from benchcommon import HERE, REPO, parse_pairs


class Bench:
    def __init__(self, build, quick):
        self.build = build
        self.quick = quick
        self.tools = os.path.join(build, "tools")
        self.bench = os.path.join(build, "bench")
        self.repeats = 1 if quick else 3
        self.sections = []
        self.started = time.time()
        self.targets = []
        self.findings = []
        self.granted = {}  # receiver program: receive buffer the kernel granted it
        self.loads = []  # (section, 1-minute load average as it started): how busy the machine was
        self.quiet_wait = ""

    # -- plumbing -----------------------------------------------------------------------
    def start_receiver(self, command, env=None):
        """Starts a receiver and waits for its "ready" line. A command may start with a
        setpriv prefix (ending in "--"): the receiver then runs as that user. From then on a
        thread reads the receiver's output as it comes and keeps its result lines, so that
        no receiver ever waits at a full pipe (the module-driving ones send the modules'
        messages to /dev/null themselves; an Octave receiver prints what Octave prints)."""
        full_env = dict(os.environ)
        full_env.update(env or {})
        program = command[command.index("--") + 1] if command[0] == "setpriv" else command[0]
        name = os.path.basename(program) + (" (unprivileged)" if command[0] == "setpriv" else "")
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=full_env, cwd=REPO)
        deadline = time.time() + 60
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            if line.startswith("ready"):
                pairs = parse_pairs(line)
                proc.ready_pairs = pairs
                if pairs.get("granted_rcvbuf", "0") != "0":
                    self.granted[name] = int(pairs["granted_rcvbuf"])
                proc.result_lines = []
                proc.reader = threading.Thread(target=self._read_results, args=(proc,), daemon=True)
                proc.reader.start()
                return proc
        proc.kill()
        proc.wait()
        raise RuntimeError("receiver did not get ready: %s" % " ".join(command))

    @staticmethod
    def _read_results(proc):
        for line in proc.stdout:
            if "accepted=" in line:
                proc.result_lines.append(line)

    def finish_receiver(self, proc, timeout):
        try:
            proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
        proc.reader.join(timeout=30)
        lines = proc.result_lines
        return parse_pairs(lines[-1]) if lines else {}

    def send(self, command):
        out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=REPO)
        return out.stdout.strip().splitlines()[-1] if out.stdout.strip() else ""

    # -- receive rate ---------------------------------------------------------------------
    @staticmethod
    def udp_counters():
        """The namespace's UDP counters (/proc/net/snmp): only our own traffic runs here."""
        with open("/proc/net/snmp") as f:
            rows = [l.split() for l in f if l.startswith("Udp:")]
        return dict(zip(rows[0][1:], (int(v) for v in rows[1][1:])))

    # -- report -------------------------------------------------------------------------
    def wait_for_quiet(self, limit_s):
        """Other work on the machine (builds, test runs of other trees) decides much of a
        receive-rate figure: before the first section, wait until the 1-minute load average
        is below half the cores, for limit_s at most."""
        threshold = os.cpu_count() / 2.0
        start = time.time()
        first = os.getloadavg()[0]
        while os.getloadavg()[0] >= threshold and time.time() - start < limit_s:
            print("  load average %.1f, waiting for it to fall below %.1f (%.0f of %d s)" %
                  (os.getloadavg()[0], threshold, time.time() - start, limit_s), flush=True)
            time.sleep(15)
        now = os.getloadavg()[0]
        self.quiet_wait = "load %.1f at the start, %.1f after %.0f s (waited for < %.1f, %d s at most)" % (
            first, now, time.time() - start, threshold, limit_s)

    def target(self, what, measured, goal, met):
        # None: the run could not decide it (the sender fell short of the rate it stands on).
        self.targets.append((what, measured, goal, "undecided" if met is None else "met" if met else "NOT met"))

    def write(self, path):
        uname = platform.uname()
        lines = ["# Benchmark results", "",
                 "Written by `make bench%s` on %s, in %.1f minutes." %
                 (" QUICK=1" if self.quick else "", datetime.datetime.utcnow().strftime("%Y-%m-%d %H:%M UTC"),
                  (time.time() - self.started) / 60),
                 "",
                 "| machine | |", "|---|---|",
                 "| cores | %d |" % os.cpu_count(),
                 "| kernel | %s %s |" % (uname.system, uname.release),
                 "| granted receive buffer | %s |" % (", ".join("%s %d bytes" % kv for kv in sorted(self.granted.items()))
                                                      or "n/a"),
                 "| repeats per figure | %d (median, spread = max - min) |" % self.repeats,
                 "| waiting for a quieter machine before the first section | %s |" % (self.quiet_wait or "n/a"),
                 "| load average (1 min) as each section started | %s |" %
                 (", ".join("%s %.1f" % kv for kv in self.loads) or "n/a"),
                 ""]
        lines += ["## Targets", "", "| target | measured | goal | |", "|---|---|---|---|"]
        for t in self.targets:
            lines.append("| %s | %s | %s | %s |" % t)
        lines.append("")
        for title, body in self.sections:
            lines += ["## " + title, "", body, ""]
        if self.findings:
            lines += ["## Findings", ""] + ["- " + f for f in self.findings] + [""]
        with open(path, "w") as f:
            f.write("\n".join(lines))


def main():
    parser = argparse.ArgumentParser(description=__doc__)
    parser.add_argument("--build", default=os.path.join(REPO, "build"))
    parser.add_argument("--quick", action="store_true", help="one repeat, shorter steps")
    parser.add_argument("--out", default=os.path.join(HERE, "RESULTS.md"))
    parser.add_argument("--only", help="comma-separated section names (e.g. veth_path): run just those")
    args = parser.parse_args()
    bench = Bench(args.build, args.quick)
    bench.wait_for_quiet(60 if args.quick else 180)
    sections.run_all(bench, args.only.split(",") if args.only else None)
    bench.write(args.out)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
