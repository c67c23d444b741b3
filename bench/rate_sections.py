"""Receive-rate sections of make bench: each module beside the raw recvmmsg receiver on the
same traffic at the same time, fed by bench/senders/blast_sender (sendmmsg, in order), the
loss-free rate found by steps up to the sender's limit, a sustained run at the top step, a
busy-machine row, the Octave peer and the fan-out over a bridge.

A step is counted only when the sender reached at least 97% of the rate asked for; a step it
fell short of is marked in the table and decides nothing."""

import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
OCTAVE = "octave-cli"
GROUP, PORT = "224.0.0.10", 13251
SENDER_SHORT = "sender short"


def fmt(value, digits=1):
    return ("%%.%df" % digits) % value


def sender_figures(line):
    m = re.search(r"\((\d+) datagrams/s achieved", line)
    return (int(m.group(1)) if m else 0), ("short=1" in line or not m)


class Step:
    """One run: every receiver started, then the sender; per receiver the datagrams it lost
    by its own count and the pairs of its result line."""

    def __init__(self, bench, receivers, sender, count, favour_sender=False):
        procs = [(name, bench.start_receiver(command, env)) for name, command, env in receivers]
        time.sleep(0.3)
        before = bench.udp_counters()
        # The radar is another machine, which this host's load does not slow: on the busy
        # machine the sender runs at a higher CPU weight (nice -10, as root) so the busy loops
        # do not cap it. It sleeps between its batches, so it does not starve a receiver.
        if favour_sender and os.geteuid() == 0:
            sender = ["nice", "-n", "-10"] + sender
        self.sender_line = bench.send(sender)
        self.achieved, self.short = sender_figures(self.sender_line)
        self.results = {}
        for name, proc in procs:
            self.results[name] = bench.finish_receiver(proc, timeout=count / max(self.achieved, 1000) * 3 + 40)
        after = bench.udp_counters()
        self.kernel_drops = after.get("RcvbufErrors", 0) - before.get("RcvbufErrors", 0)
        self.count = count
        self.lost = {name: count - int(r.get("accepted", 0)) for name, r in self.results.items()}


def stepped(bench, title, receivers, make_sender, rates, count_for, note=""):
    """Offers each rate to all receivers at once, bench.repeats times. Returns, per receiver,
    the highest loss-free counted rate below which every counted step was loss-free, the
    sender's highest achieved rate, and the table rows."""
    names = [r[0] for r in receivers]
    table = ["| rate asked (0: unpaced) | sender achieved (median) | datagrams | " +
             " | ".join("%s lost (median, spread)" % n for n in names) + " | kernel drops (all sockets, median) |",
             "|---|---|---|" + "---|" * len(names) + "---|"]
    best = {n: 0 for n in names}
    clean = {n: True for n in names}
    sender_top = 0
    for rate in rates:
        count = count_for(rate)
        runs = []
        for _ in range(bench.repeats):
            runs.append(Step(bench, [(n, make(count), env) for n, make, env in receivers], make_sender(rate, count),
                             count))
        achieved = int(statistics.median(r.achieved for r in runs))
        short = any(r.short for r in runs)
        sender_top = max(sender_top, achieved)
        cells = []
        for n in names:
            lost = [r.lost[n] for r in runs]
            med = statistics.median(lost)
            cells.append("%d (%.2f%%), %d" % (med, 100.0 * med / count, max(lost) - min(lost)))
            if not short:
                if med == 0 and clean[n]:
                    best[n] = max(best[n], achieved)
                elif med > 0:
                    clean[n] = False
        mark = " (%s: not counted)" % SENDER_SHORT if short else ""
        table.append("| %d | %d%s | %d | %s | %d |" % (rate, achieved, mark, count, " | ".join(cells),
                                                       statistics.median(r.kernel_drops for r in runs)))
        print("  %6d/s asked, %6d achieved%s: %s" % (rate, achieved, mark,
                                                      ", ".join("%s lost %d" % (n, statistics.median(
                                                          r.lost[n] for r in runs)) for n in names)), flush=True)
    summary = ["", "| receiver | highest loss-free rate (every counted step up to it loss-free) |", "|---|---|"]
    summary += ["| %s | %d |" % (n, best[n]) for n in names]
    summary.append("")
    summary.append("The sender's highest achieved rate with these receivers attached: %d datagrams/s." % sender_top)
    bench.sections.append((title, (note + "\n\n" if note else "") + "\n".join(table + summary)))
    return best, sender_top


# -- 1. packet build ----------------------------------------------------------------------
def packet_receivers(bench):
    b = bench.bench
    return [
        ("(a) packet build", lambda n: [os.path.join(b, "packet_module_receiver"), "--count", str(n)], None),
        ("(b) raw recvmmsg", lambda n: [os.path.join(b, "raw_receiver"), "--mode", "recvmmsg", "--count", str(n)],
         None),
    ]


def packet_sender(bench):
    sender = os.path.join(bench.bench, "blast_sender")
    return lambda rate, n: [sender, "--kind", "packet", "--addr", GROUP, "--port", str(PORT), "--rate", str(rate),
                            "--count", str(n)]


def whole_cips(n):
    return max(80, int(n) // 80 * 80)


def packet_rate(bench):
    rates = [10000, 20000, 30000, 40000, 50000, 60000, 70000, 0]
    seconds = 1.0 if bench.quick else 2.0
    receivers = packet_receivers(bench)
    best, top = stepped(
        bench, "1. Receive rate, packet build beside raw recvmmsg (27840-byte packets, %s:%d)" % (GROUP, PORT),
        receivers, packet_sender(bench), rates,
        lambda rate: whole_cips(min(150000, (rate or 60000) * seconds)),
        "Both receivers are joined to the group at once and see the same datagrams; %.0f s of traffic per step. "
        "The raw receiver asks for its receive buffer as the modules do and touches its copy ring before the run."
        % seconds)
    bench.packet_best = best
    bench.packet_sender_top = top


def sustained(bench):
    """30 s at the module's top loss-free step, and at 0.9 x the raw receiver's when that is
    higher; both receivers at once, one run each; the module's queue high-water mark and
    the CPU per datagram of its worker beside the raw receiver's."""
    seconds = 5 if bench.quick else 30
    a, b = (bench.packet_best.get(n, 0) for n in ("(a) packet build", "(b) raw recvmmsg"))
    goal_rate = int(0.9 * b) // 1000 * 1000
    rates = sorted({r for r in (a // 1000 * 1000, goal_rate) if r > 0})
    table = ["| rate asked | sender achieved | seconds | packets | packet build lost | raw lost | module queue "
             "high water (packets) | module kernel drops | worker CPU per datagram, us | raw CPU per datagram, us |",
             "|---|---|---|---|---|---|---|---|---|---|"]
    receivers = packet_receivers(bench)
    make_sender = packet_sender(bench)
    ratio_at = None
    for rate in rates:
        count = whole_cips(rate * seconds)
        s = Step(bench, [(n, make(count), env) for n, make, env in receivers], make_sender(rate, count), count)
        mod, raw = s.results["(a) packet build"], s.results["(b) raw recvmmsg"]
        lost_a, lost_b = s.lost["(a) packet build"], s.lost["(b) raw recvmmsg"]
        cpu_a = float(mod.get("cpu_worker_s", "nan")) / max(1, int(mod.get("dbg_datagramsReceived", 0) or 1)) * 1e6
        cpu_b = float(raw.get("cpu_s", "nan")) / max(1, int(raw.get("received", 0) or 1)) * 1e6
        table.append("| %d | %d%s | %d | %d | %d | %d | %s | %s | %s | %s |" %
                     (rate, s.achieved, " (%s)" % SENDER_SHORT if s.short else "", seconds, count, lost_a, lost_b,
                      mod.get("dbg_queueHighWater", "?"), mod.get("dbg_droppedKernel", "?"), fmt(cpu_a, 2),
                      fmt(cpu_b, 2)))
        print("  sustained %d/s: module lost %d, raw lost %d, high water %s" %
              (rate, lost_a, lost_b, mod.get("dbg_queueHighWater")), flush=True)
        if rate == goal_rate:
            ratio_at = (rate, s, lost_a, cpu_a, cpu_b)
    bench.sections.append(("1b. Sustained, packet build beside raw recvmmsg (%d s, single run)" % seconds,
                           "At the module's top loss-free step and at 0.9 x the raw receiver's (rounded down to "
                           "1000/s). CPU: the module's worker threads (/proc/self/task, 10 ms ticks) against the raw "
                           "receiver's whole process (getrusage), each over the datagrams it received.\n\n"
                           + "\n".join(table)))
    if ratio_at and b > 0:
        rate, s, lost_a, cpu_a, cpu_b = ratio_at
        bound = " (raw at the sender's limit)" if b >= bench.packet_sender_top * 0.97 else ""
        bench.target("Loss-free receive rate, packet build vs raw recvmmsg, sustained %d s at 0.9 x raw" % seconds,
                     "%d/s for %d s%s: %d lost; raw loss-free up to %d/s%s" %
                     (s.achieved, seconds, " (sender short of %d/s)" % rate if s.short else "", lost_a, b, bound),
                     "nothing lost", None if s.short and lost_a == 0 else lost_a == 0)
        bench.target("CPU per received datagram, packet build worker vs raw receiver", "%s vs %s us (%s x)" %
                     (fmt(cpu_a, 2), fmt(cpu_b, 2), fmt(cpu_a / cpu_b, 2) if cpu_b > 0 else "n/a"), "<= 1.5 x",
                     cpu_b > 0 and cpu_a <= 1.5 * cpu_b)
    else:
        bench.target("Loss-free receive rate, packet build vs raw recvmmsg, sustained", "did not run", ">= 0.9 x raw",
                     False)


class BusyLoops:
    """One busy loop per core but one, started and stopped by the harness."""

    def __init__(self):
        self.procs = [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(os.cpu_count() - 1)]

    def stop(self):
        for p in self.procs:
            p.kill()
        for p in self.procs:
            p.wait()


def busy(bench):
    rate = 30000
    seconds = 3 if bench.quick else 5
    count = whole_cips(rate * seconds)
    receivers = packet_receivers(bench)
    runs = []
    loops = BusyLoops()
    try:
        time.sleep(1)
        for _ in range(bench.repeats):
            runs.append(Step(bench, [(n, make(count), env) for n, make, env in receivers],
                             packet_sender(bench)(rate, count), count, favour_sender=True))
    finally:
        loops.stop()
    table = ["| run | sender achieved | packets | packet build lost | raw lost |", "|---|---|---|---|---|"]
    for k, s in enumerate(runs, 1):
        table.append("| %d | %d%s | %d | %d (%.2f%%) | %d (%.2f%%) |" %
                     (k, s.achieved, " (%s)" % SENDER_SHORT if s.short else "", count,
                      s.lost["(a) packet build"], 100.0 * s.lost["(a) packet build"] / count,
                      s.lost["(b) raw recvmmsg"], 100.0 * s.lost["(b) raw recvmmsg"] / count))
    la = statistics.median(s.lost["(a) packet build"] for s in runs)
    lb = statistics.median(s.lost["(b) raw recvmmsg"] for s in runs)
    bench.sections.append(("1c. Busy machine, packet build beside raw recvmmsg (%d busy loops)" % (os.cpu_count() - 1),
                           "%d/s asked for %d s while one busy loop runs per core but one (Python processes the "
                           "harness starts before and kills after the runs); the sender (at nice -10, as the radar "
                           "is another machine), both receivers and the loops share the cores.\n\n" % (rate, seconds) + "\n".join(table)))
    achieved = statistics.median(s.achieved for s in runs)
    bench.target("Loss under load, packet build vs raw recvmmsg (%d/s asked, %d busy loops)" %
                 (rate, os.cpu_count() - 1),
                 "%.2f%% vs %.2f%% at %d/s achieved" % (100.0 * la / count, 100.0 * lb / count, achieved),
                 "<= 2 x raw loss", la <= 2 * lb)


# -- 2. stream build ----------------------------------------------------------------------
def stream_rate(bench):
    rates = [10000, 20000, 40000, 60000, 80000, 100000, 120000, 0]
    seconds = 1.0 if bench.quick else 2.0
    whole = 2085  # datagrams of 8 UAS CIPs: the module's last request ends on a datagram boundary
    b = bench.bench
    receivers = [
        ("(a) stream build", lambda n: [os.path.join(b, "stream_module_receiver"), "--port", "13251", "--count",
                                        str(n)], None),
        ("(b) raw recvmmsg", lambda n: [os.path.join(b, "raw_receiver"), "--mode", "recvmmsg", "--addr", "127.0.0.1",
                                        "--port", "13252", "--size", "8192", "--sequenced", "0", "--count", str(n)],
         None),
    ]
    sender = os.path.join(b, "blast_sender")
    best, _ = stepped(
        bench, "2. Receive rate, stream build beside raw recvmmsg (8192-byte datagrams, 127.0.0.1)", receivers,
        # 8 datagrams past the count complete the module's last CIP (stream_module_receiver's Sender_Tail).
        lambda rate, n: [sender, "--kind", "stream", "--addr", "127.0.0.1", "--port", "13251,13252", "--rate",
                         str(rate), "--count", str(n + 8)],
        rates, lambda rate: max(whole, -(-int(min(240000, (rate or 120000) * seconds)) // whole) * whole),
        "The sender sends every datagram to both ports in the same batch: the module on 13251, the raw receiver "
        "on 13252, both holding the receive buffer the same request is granted; %.0f s of traffic per step."
        % seconds)
    a, r = best.get("(a) stream build", 0), best.get("(b) raw recvmmsg", 0)
    bound = " (raw at the highest rate the sender reached on a counted step)" if r and a == r else ""
    bench.target("Loss-free receive rate, stream build vs raw recvmmsg", "%d vs %d /s (%s x)%s" %
                 (a, r, fmt(a / r, 2) if r else "n/a", bound), ">= 0.9 x", r > 0 and a >= 0.9 * r)


# -- the Octave peer ------------------------------------------------------------------------
def octave_peer(bench):
    """What an Octave user has without the module, fed by the same sender, on its own: it
    loses most of the traffic well below the rates the other receivers are stepped through."""
    rates = [1000, 2500, 5000]
    seconds = 1.0 if bench.quick else 2.0
    receivers = [("(d) Octave udpport", lambda n: [OCTAVE, "-q", os.path.join(HERE, "receivers",
                                                                                "octave_udpport_receiver.m")],
                  None)]
    best, clean = 0, True
    rows = ["| rate asked | sender achieved | packets | lost (median) |", "|---|---|---|---|"]
    for rate in rates:
        count = whole_cips(rate * seconds)
        lost, achieved = [], []
        for _ in range(bench.repeats):
            env = {"BENCH_COUNT": str(count), "BENCH_IDLE_S": "2"}
            s = Step(bench, [(n, make(count), env) for n, make, _ in receivers], packet_sender(bench)(rate, count),
                     count)
            lost.append(s.lost["(d) Octave udpport"])
            achieved.append(s.achieved)
        med = statistics.median(lost)
        rows.append("| %d | %d | %d | %d (%.1f%%) |" % (rate, statistics.median(achieved), count, med,
                                                        100.0 * med / count))
        clean = clean and med == 0
        if clean:
            best = rate
    runs_best = best
    bench.sections.append(("1d. The Octave peer: instrument-control's udpport", "\n".join(rows)))
    a = bench.packet_best.get("(a) packet build", 0) if hasattr(bench, "packet_best") else 0
    ref = runs_best or rates[0]
    bench.target("Loss-free receive rate, packet build vs Octave udpport", "%d vs %s /s (%s x)" %
                 (a, runs_best if runs_best else "< %d" % rates[0], fmt(a / ref, 1)), ">= 20 x", a >= 20 * ref)


# -- 7. fan-out ---------------------------------------------------------------------------
def fanout(bench):
    runs = [(5000, 10000), (0, 20000)] if not bench.quick else [(5000, 4000), (0, 8000)]
    rows = ["| rate asked (0: unpaced) | sender line | receiver | packets it took | module datagramsAccepted | "
            "packetsMissing | droppedKernel |", "|---|---|---|---|---|---|---|"]
    every = True
    for rate, count in runs:
        out = subprocess.run([sys.executable, os.path.join(HERE, "fanout.py"), "--bench-dir", bench.bench,
                              "--receivers", "3", "--count", str(count), "--rate", str(rate)],
                             stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=300)
        lines = out.stdout.strip().splitlines()
        if out.returncode == 77 or not lines:
            rows.append("| %d | %s | | | | | |" % (rate, lines[-1] if lines else "did not run"))
            every = False
            continue
        achieved, _ = sender_figures(lines[0])
        for line in lines[1:]:
            p = dict(re.findall(r"(\w+)=(\S+)", line))
            rows.append("| %d | %d/s achieved | %s | %s of %d | %s | %s | %s |" %
                        (rate, achieved, line.split(":")[0], p.get("accepted"), count, p.get("datagramsAccepted"),
                         p.get("packetsMissing"), p.get("droppedKernel")))
            every = every and p.get("accepted") == str(count) and p.get("packetsMissing") == "0"
    bench.sections.append(("7. Fan-out: one sender, three receiver namespaces over a bridge",
                           "bench/fanout.py: each namespace joined to one bridge by a veth pair (MTU 9000), every "
                           "receiver running the packet build on the same group; the counts are each receiver's own "
                           "and its module's DEBUG counters. The sender's rate over the bridge is bounded by the "
                           "bridge and veth path on one machine (one copy per receiver in the sender's context).\n\n"
                           + "\n".join(rows)))
    bench.target("Fan-out to three packet-build namespaces", "every receiver got every packet" if every else
                 "a receiver missed packets (see section 7)", "every packet at every receiver", every)
