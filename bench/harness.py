#!/usr/bin/env python3
"""Benchmark harness (make bench). Runs inside the private network namespace, measures
every receiver and request side by side on this machine in one run, and writes
bench/RESULTS.md: figures are medians over repeated runs with their spread, and each
target is shown as a ratio measured against its reference in the same run."""

import argparse
import datetime
import os
import platform
import re
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)


def parse_pairs(line):
    return {k: v for k, v in re.findall(r"(\w+)=(\S+)", line)}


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

    # -- plumbing -----------------------------------------------------------------------
    def start_receiver(self, command, env=None):
        full_env = dict(os.environ)
        full_env.update(env or {})
        proc = subprocess.Popen(command, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True,
                                env=full_env, cwd=REPO)
        deadline = time.time() + 60
        while time.time() < deadline:
            line = proc.stdout.readline()
            if not line:
                break
            if line.startswith("ready"):
                pairs = parse_pairs(line)
                if pairs.get("granted_rcvbuf", "0") != "0":
                    self.granted[os.path.basename(command[0])] = int(pairs["granted_rcvbuf"])
                return proc
        proc.kill()
        raise RuntimeError("receiver did not get ready: %s" % " ".join(command))

    def finish_receiver(self, proc, timeout):
        try:
            out, _ = proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        lines = [l for l in out.splitlines() if "accepted=" in l]
        return parse_pairs(lines[-1]) if lines else {}

    def send(self, command):
        out = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, cwd=REPO)
        return out.stdout.strip().splitlines()[-1] if out.stdout.strip() else ""

    # -- section 1 and 2: receive rate --------------------------------------------------
    @staticmethod
    def udp_counters():
        """The namespace's UDP counters (/proc/net/snmp): only our own traffic runs here."""
        with open("/proc/net/snmp") as f:
            rows = [l.split() for l in f if l.startswith("Udp:")]
        return dict(zip(rows[0][1:], (int(v) for v in rows[1][1:])))

    def receive_rate(self, title, receivers, sender, rates, count_for):
        """Offers each rate to each receiver in turn, the same traffic for all. A receiver that
        loses more than half at one rate is not offered the higher ones. Returns the highest
        loss-free rate of each receiver."""
        rows = []
        best = {}
        for name, make_command, env in receivers:
            given_up = False
            for rate in rates:  # 0: as fast as the sender goes (the achieved rate is reported)
                count = count_for(rate)
                if given_up:
                    rows.append((name, rate, count, None, None, None, rate))
                    continue
                losses, drops, achieved = [], [], []
                for _ in range(self.repeats):
                    proc = self.start_receiver(make_command(count), env(count) if env else None)
                    time.sleep(0.3)
                    before = self.udp_counters()
                    summary = self.send(sender(rate, count))
                    m = re.search(r"\((\d+) (?:packets|datagrams)/s", summary)
                    if m:
                        achieved.append(int(m.group(1)))
                    result = self.finish_receiver(proc, timeout=count / (rate or 20000) * 3 + 40)
                    after = self.udp_counters()
                    accepted = int(result.get("accepted", 0))
                    losses.append(count - accepted)
                    drops.append(after.get("RcvbufErrors", 0) - before.get("RcvbufErrors", 0))
                median = statistics.median(losses)
                # The sender may not reach the rate asked for: every figure uses what it achieved.
                rows.append((name, int(statistics.median(achieved or [rate])), count, median,
                             max(losses) - min(losses), statistics.median(drops), rate))
                if median == 0 and all(r[3] == 0 for r in rows if r[0] == name and r[3] is not None):
                    best[name] = max(best.get(name, 0), rows[-1][1])
                if median > count / 2:
                    given_up = True
                print("  %-34s %6d/s  lost %d of %d (kernel buffer drops %d)" %
                      (name, rows[-1][1], median, count, statistics.median(drops)), flush=True)
        table = ["| receiver | rate asked of the sender (0: unpaced) | rate it achieved (datagrams/s, median) | datagrams | "
                 "lost (median) | spread | dropped by the kernel (full socket buffer, median) |",
                 "|---|---|---|---|---|---|---|"]
        for name, rate, count, median, spread, drop, asked in rows:
            if median is None:
                table.append("| %s | %d | | %d | not offered (lost over half at a lower rate) | | |" %
                             (name, asked, count))
            else:
                table.append("| %s | %d | %d | %d | %d (%.1f%%) | %d | %d |" %
                             (name, asked, rate, count, median, 100.0 * median / count, spread, drop))
        self.sections.append((title, "\n".join(table)))
        return best, rows

    # -- report -------------------------------------------------------------------------
    def target(self, what, measured, goal, met):
        self.targets.append((what, measured, goal, "met" if met else "NOT met"))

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
    args = parser.parse_args()
    bench = Bench(args.build, args.quick)
    sys.path.insert(0, HERE)
    import sections  # the measurements, one function per section
    sections.run_all(bench)
    bench.write(args.out)
    print("wrote", args.out)


if __name__ == "__main__":
    main()
