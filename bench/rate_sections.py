"""Receive-rate sections of make bench: each module beside the raw recvmmsg receiver on the
same traffic at the same time, fed by bench/senders/blast_sender (sendmmsg batches from two
threads for packets, one per port in order for the stream), the loss-free rate found by
steps up to where the raw receiver starts losing, a sustained run at 0.9 x the raw
receiver's loss-free rate, a busy-machine row, a backlog that grows while the script is
busy, both receivers as an ordinary user, the Octave peer and the fan-out over a bridge.

A step is counted only when the sender reached at least 97% of the rate asked for; a step it
fell short of is marked in the table and decides nothing. A target whose reference is the raw
receiver's loss-free rate is undecided when the module passes while that rate may lie higher
than the steps tell (the raw receiver lost nothing on any counted step, or nothing on a step
above its loss-free rate that the sender fell short of): the rate it was measured at may be
below the one the goal names."""

import os
import re
import shutil
import statistics
import subprocess
import sys
import time

from benchcommon import HERE, OCTAVE, parse_pairs

GROUP, PORT = "224.0.0.10", 13251
SENDER_SHORT = "sender short"
# Every module-driving receiver here runs with this backlog budget, so that a module that
# falls behind on a long run cannot take the memory of a machine others share.
MODULE_ENV = {"PULSETAP_MAX_BACKLOG_MB": "4096"}
# An ordinary user inside the namespace (section 1e).
UNPRIVILEGED = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--"]
PACKET_RATES = [20000, 40000, 60000, 80000, 100000, 120000, 140000, 160000, 0]
PACKET_RATES_QUICK = [40000, 80000, 120000, 160000, 0]
# As an ordinary user the loss-free edge is found in steps of 10,000/s.
UNPRIVILEGED_RATES = list(range(40000, 200001, 10000)) + [0]


def fmt(value, digits=1):
    return ("%%.%df" % digits) % value


def sender_figures(line):
    m = re.search(r"\((\d+) datagrams/s achieved", line)
    return (int(m.group(1)) if m else 0), ("short=1" in line or not m)


class Step:
    """One run: every receiver started, then the sender; per receiver the datagrams it lost
    by its own count and the pairs of its result line."""

    def __init__(self, bench, receivers, sender, count, favour_sender=False, kernel=None):
        kernel = kernel or bench.udp_counters
        procs = [(name, bench.start_receiver(command, env)) for name, command, env in receivers]
        time.sleep(0.3)
        before = kernel()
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
        after = kernel()
        self.kernel = {k: after[k] - before.get(k, 0) for k in after}
        self.kernel_drops = self.kernel.get("RcvbufErrors", 0)
        self.count = count
        self.lost = {name: count - int(r.get("accepted", 0)) for name, r in self.results.items()}


KERNEL_COLUMNS = [("kernel drops (all sockets, median)", "RcvbufErrors")]


def stepped(bench, title, receivers, make_sender, rates, count_for, note="", kernel=None, columns=None):
    """Offers each rate to all receivers at once, bench.repeats times. Returns, per receiver,
    the highest loss-free counted rate below which every counted step was loss-free, the
    sender's highest achieved rate, and the table rows. `kernel` reads the kernel's counters
    (default: the UDP ones of this namespace), `columns` names which of their growths the
    table shows, as (heading, counter)."""
    names = [r[0] for r in receivers]
    columns = columns or KERNEL_COLUMNS
    table = ["| rate asked (0: unpaced) | sender achieved (median) | datagrams | " +
             " | ".join("%s lost (median, spread)" % n for n in names) + " | " +
             " | ".join(heading for heading, _ in columns) + " |",
             "|---|---|---|" + "---|" * len(names) + "---|" * len(columns)]
    best = {n: 0 for n in names}
    clean = {n: True for n in names}
    # A step the sender fell short of on which n lost nothing, above n's best so far: n's
    # limit may lie above its best, which that step could not decide.
    open_above = {n: False for n in names}
    sender_top = 0
    for rate in rates:
        count = count_for(rate)
        runs = []
        for _ in range(bench.repeats):
            runs.append(Step(bench, [(n, make(count), env) for n, make, env in receivers], make_sender(rate, count),
                             count, kernel=kernel))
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
                    open_above[n] = False
                elif med > 0:
                    clean[n] = False
            elif med == 0 and clean[n]:
                open_above[n] = True
        mark = " (%s: not counted)" % SENDER_SHORT if short else ""
        table.append("| %d | %d%s | %d | %s | %s |" % (
            rate, achieved, mark, count, " | ".join(cells),
            " | ".join("%d" % statistics.median(r.kernel.get(key, 0) for r in runs) for _, key in columns)))
        print("  %6d/s asked, %6d achieved%s: %s" % (rate, achieved, mark,
                                                      ", ".join("%s lost %d" % (n, statistics.median(
                                                          r.lost[n] for r in runs)) for n in names)), flush=True)
    summary = ["", "| receiver | highest loss-free rate (every counted step up to it loss-free) |", "|---|---|"]
    summary += ["| %s | %d |" % (n, best[n]) for n in names]
    summary.append("")
    summary.append("The sender's highest achieved rate with these receivers attached: %d datagrams/s." % sender_top)
    bench.sections.append((title, (note + "\n\n" if note else "") + "\n".join(table + summary)))
    # beyond[n]: why n's limit may lie above its best (None: its best is its limit as far as
    # these steps tell): "sender", it lost nothing on any counted step; "short", it lost
    # nothing on a step above its best that the sender fell short of.
    beyond = {n: "sender" if clean[n] else "short" if open_above[n] else None for n in names}
    return best, sender_top, beyond


BEYOND_NOTE = {"sender": " (raw lost nothing up to the sender's limit)",
               "short": " (raw lost nothing on a step above it that the sender fell short of)", None: ""}


# -- 1. packet build ----------------------------------------------------------------------
def packet_receivers(bench, prefix=()):
    b, prefix = bench.bench, list(prefix)
    return [
        ("(a) packet build", lambda n: prefix + [os.path.join(b, "packet_module_receiver"), "--count", str(n)],
         MODULE_ENV),
        ("(b) raw recvmmsg", lambda n: prefix + [os.path.join(b, "raw_receiver"), "--mode", "recvmmsg", "--count",
                                                 str(n)], None),
    ]


def packet_sender(bench):
    sender = os.path.join(bench.bench, "blast_sender")
    return lambda rate, n: [sender, "--kind", "packet", "--addr", GROUP, "--port", str(PORT), "--rate", str(rate),
                            "--count", str(n)]


def whole_cips(n):
    return max(80, int(n) // 80 * 80)


def packet_steps(rate, seconds):
    return whole_cips(min(160000 * seconds, (rate or 160000) * seconds))


def packet_rate(bench):
    rates = PACKET_RATES_QUICK if bench.quick else PACKET_RATES
    seconds = 1.0 if bench.quick else 2.0
    receivers = packet_receivers(bench)
    best, top, beyond = stepped(
        bench, "1. Receive rate, packet build beside raw recvmmsg (27840-byte packets, %s:%d)" % (GROUP, PORT),
        receivers, packet_sender(bench), rates, lambda rate: packet_steps(rate, seconds),
        "Both receivers are joined to the group at once and see the same datagrams; %.0f s of traffic per step. "
        "The raw receiver asks for its receive buffer as the modules do and touches its copy ring before the run. "
        "The sender's two threads interleave their batches; both receivers count their loss as sent minus "
        "received." % seconds)
    bench.packet_best = best
    bench.packet_sender_top = top
    bench.packet_raw_beyond = beyond.get("(b) raw recvmmsg")


def decided(passed, short, reference_unreached):
    """A pass at a rate below the goal's (the sender short of it, or the raw receiver's limit
    beyond the sender's) decides nothing; a failure there is a failure."""
    return None if passed and (short or reference_unreached) else passed


def raw_note(bench):
    return BEYOND_NOTE[getattr(bench, "packet_raw_beyond", None)]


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
        bench.target("Loss-free receive rate, packet build vs raw recvmmsg, sustained %d s at 0.9 x raw" % seconds,
                     "%d/s for %d s%s: %d lost; raw loss-free up to %d/s%s" %
                     (s.achieved, seconds, " (sender short of %d/s)" % rate if s.short else "", lost_a, b,
                      raw_note(bench)),
                     "nothing lost", decided(lost_a == 0, s.short, bench.packet_raw_beyond is not None))
        # No worker CPU read (no worker thread left when the receiver looked, or no result)
        # decides nothing.
        measured = cpu_a > 0 and cpu_b > 0
        bench.target("CPU per received datagram, packet build worker vs raw receiver (at 0.9 x raw)",
                     "%s vs %s us (%s x)%s" % (fmt(cpu_a, 2), fmt(cpu_b, 2), fmt(cpu_a / cpu_b, 2) if cpu_b > 0 else
                                               "n/a", "" if measured else ": not measured"),
                     "<= 1.2 x", cpu_a <= 1.2 * cpu_b if measured else None)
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
    rate = 60000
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
    short = any(s.short for s in runs)
    bench.target("Loss under load, packet build vs raw recvmmsg (%d/s asked, %d busy loops)" %
                 (rate, os.cpu_count() - 1),
                 "%.2f%% vs %.2f%% at %d/s achieved%s" % (100.0 * la / count, 100.0 * lb / count, achieved,
                                                           " (sender short)" if short else ""),
                 "<= 2 x raw loss", decided(la <= 2 * lb, short, False))


# -- 2. stream build ----------------------------------------------------------------------
STREAM_WHOLE = 2085  # datagrams of 8 UAS CIPs: the module's last request ends on a datagram boundary


def stream_receivers(bench):
    b = bench.bench
    return [
        ("(a) stream build", lambda n: [os.path.join(b, "stream_module_receiver"), "--port", "13251", "--count",
                                        str(n)], MODULE_ENV),
        ("(b) raw recvmmsg", lambda n: [os.path.join(b, "raw_receiver"), "--mode", "recvmmsg", "--addr", "127.0.0.1",
                                        "--port", "13252", "--size", "8192", "--sequenced", "0", "--count", str(n)],
         None),
    ]


def stream_sender(bench):
    sender = os.path.join(bench.bench, "blast_sender")
    # 8 datagrams past the count complete the module's last CIP (stream_module_receiver's Sender_Tail).
    return lambda rate, n: [sender, "--kind", "stream", "--addr", "127.0.0.1", "--port", "13251,13252", "--rate",
                            str(rate), "--count", str(n + 8)]


def stream_count(datagrams):
    return max(STREAM_WHOLE, -(-int(datagrams) // STREAM_WHOLE) * STREAM_WHOLE)


def stream_rate(bench):
    rates = ([40000, 120000, 200000, 280000, 0] if bench.quick else
             [20000, 40000, 80000, 120000, 160000, 200000, 240000, 280000, 0])
    seconds = 1.0 if bench.quick else 2.0
    receivers = stream_receivers(bench)
    best, top, beyond = stepped(
        bench, "2. Receive rate, stream build beside raw recvmmsg (8192-byte datagrams, 127.0.0.1)", receivers,
        stream_sender(bench), rates, lambda rate: stream_count(min(280000, rate or 280000) * seconds),
        "The sender sends every datagram to both ports, in order, from one thread per port: the module on 13251, "
        "the raw receiver on 13252, both holding the receive buffer the same request is granted; %.0f s of "
        "traffic per step." % seconds)
    a, r = best.get("(a) stream build", 0), best.get("(b) raw recvmmsg", 0)
    raw_beyond = beyond.get("(b) raw recvmmsg")
    raw_clean = raw_beyond is not None
    bound = BEYOND_NOTE[raw_beyond]
    bench.target("Loss-free receive rate, stream build vs raw recvmmsg", "%d vs %d /s (%s x)%s" %
                 (a, r, fmt(a / r, 2) if r else "n/a", bound), ">= 0.9 x",
                 decided(r > 0 and a >= 0.9 * r, False, raw_clean))
    # At 0.9 x the raw receiver's loss-free rate, longer, both receivers again.
    rate = int(0.9 * r) // 1000 * 1000
    if rate <= 0:
        bench.target("Stream build at 0.9 x raw's loss-free rate", "did not run (no loss-free raw rate)",
                     "nothing lost", False)
        return
    run_s = 3 if bench.quick else 10
    count = stream_count(rate * run_s)
    st = Step(bench, [(n, make(count), env) for n, make, env in receivers], stream_sender(bench)(rate, count), count)
    lost_a, lost_b = st.lost["(a) stream build"], st.lost["(b) raw recvmmsg"]
    mod = st.results["(a) stream build"]
    bench.sections.append(("2b. Stream build at 0.9 x raw's loss-free rate (%d s, single run)" % run_s,
                           "| rate asked | sender achieved | datagrams | stream build lost | raw lost | module queue "
                           "high water | module kernel drops |\n|---|---|---|---|---|---|---|\n"
                           "| %d | %d%s | %d | %d | %d | %s | %s |" %
                           (rate, st.achieved, " (%s)" % SENDER_SHORT if st.short else "", count, lost_a, lost_b,
                            mod.get("dbg_queueHighWater", "?"), mod.get("dbg_droppedKernel", "?"))))
    print("  stream at %d/s: module lost %d, raw lost %d" % (rate, lost_a, lost_b), flush=True)
    bench.target("Stream build at 0.9 x raw's loss-free rate, %d s" % run_s,
                 "%d/s%s: %d lost; raw loss-free up to %d/s%s" %
                 (st.achieved, " (sender short of %d/s)" % rate if st.short else "", lost_a, r, bound),
                 "nothing lost", decided(lost_a == 0, st.short, raw_clean))


# -- an ordinary user -------------------------------------------------------------------------
def read_int(path):
    try:
        with open(path) as f:
            return int(f.read().split()[0])
    except (OSError, ValueError, IndexError):
        return 0


def unprivileged_unavailable(bench):
    """Why no receiver can run as nobody here, or None when one can."""
    if os.geteuid() != 0:
        return "the harness is not root, so it cannot start a receiver as another user"
    if not shutil.which("setpriv"):
        return "no setpriv on this machine"
    probe = subprocess.run(UNPRIVILEGED + [os.path.join(bench.bench, "raw_receiver"), "--count", "1",
                                           "--first-wait-ms", "1"], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True, timeout=60)
    if "ready" not in probe.stdout:
        return "the build directory cannot be run as nobody: " + probe.stdout.strip()[-200:]
    return None


def unprivileged(bench):
    """Both packet receivers as nobody: no SO_RCVBUFFORCE, so the kernel grants at most
    net.core.rmem_max (doubled, as it reports every buffer)."""
    rmem_max = read_int("/proc/sys/net/core/rmem_max")
    what = "Loss-free receive rate as an ordinary user, packet build vs raw recvmmsg"
    why = unprivileged_unavailable(bench)
    if why:
        bench.sections.append(("1e. As an ordinary user", "Did not run: %s." % why))
        bench.target(what, "did not run: %s" % why, ">= 0.9 x raw", False)
        return
    rates = PACKET_RATES_QUICK if bench.quick else UNPRIVILEGED_RATES
    seconds = 1.0 if bench.quick else 2.0
    best, _, beyond = stepped(
        bench, "1e. Receive rate as an ordinary user, packet build beside raw recvmmsg (steps of %d/s)" %
        (rates[1] - rates[0]),
        packet_receivers(bench, UNPRIVILEGED), packet_sender(bench), rates, lambda rate: packet_steps(rate, seconds),
        "Both receivers run as nobody inside the namespace (`%s`), the sender as root (it stands for the radar). "
        "Without CAP_NET_ADMIN a receive buffer is capped by net.core.rmem_max, %d bytes here (the kernel reports "
        "twice that as granted: see the machine table); %.0f s of traffic per step."
        % (" ".join(UNPRIVILEGED[:-1]), rmem_max, seconds))
    a, r = best.get("(a) packet build", 0), best.get("(b) raw recvmmsg", 0)
    raw_beyond = beyond.get("(b) raw recvmmsg")
    raw_clean = raw_beyond is not None
    bench.target(what, "%d vs %d /s (%s x)%s; rmem_max %d bytes" %
                 (a, r, fmt(a / r, 2) if r else "n/a", BEYOND_NOTE[raw_beyond], rmem_max), ">= 0.9 x raw",
                 decided(r > 0 and a >= 0.9 * r, False, raw_clean))


# -- a backlog while the script is busy --------------------------------------------------------
BACKLOG_RATES = [89000, 100000]
BACKLOG_PACKETS = 200000


def backlog_burst(bench):
    """START, then no request while BACKLOG_PACKETS packets arrive at each of BACKLOG_RATES
    (about 2 s of traffic, 5.6 GB of queue), then a drain: GET_UAS_CIP as fast as it goes
    until every packet was taken. The module's default backlog bound; as root (its 512 MiB
    receive buffer) and as an ordinary user (the buffer the kernel grants without privilege,
    which hides no stall of the listener)."""
    program = os.path.join(bench.bench, "packet_backlog_burst")
    probe = subprocess.run([program, "--bound-only", "1"], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                           timeout=120, cwd=os.path.dirname(HERE))
    ready = parse_pairs(next((l for l in probe.stdout.splitlines() if l.startswith("ready")), ""))
    bound = int(ready.get("bound_packets", "0"))
    bound_line = next((l.strip() for l in probe.stderr.splitlines() if "backlog bound:" in l), "")
    what = "Backlog while the script is busy, packet build, default bound: nothing lost"
    if bound < BACKLOG_PACKETS:
        bench.target(what, "did not run: the default bound here is %d packets (`%s`)" % (bound, bound_line),
                     "nothing lost", False)
        return
    users = [("root", [])]
    why = unprivileged_unavailable(bench)
    if not why:
        users.append(("ordinary user", UNPRIVILEGED))
    count = whole_cips(BACKLOG_PACKETS // 2 if bench.quick else BACKLOG_PACKETS)
    port = 13299
    sender = os.path.join(bench.bench, "blast_sender")
    rows = ["| user | rate asked | run | sender achieved | packets | busy, s | queue high water | kernel drops | "
            "blocks the listener mapped itself | lost | drain, s | drain, CIPs/s |",
            "|---|---|---|---|---|---|---|---|---|---|---|---|"]
    worst, short = {}, False
    for user, prefix in users:
        for rate in BACKLOG_RATES:
            for k in range(bench.repeats):
                st = Step(bench, [("burst", prefix + [program, "--external", "1", "--count", str(count), "--port",
                                                      str(port)], None)],
                          [sender, "--kind", "packet", "--addr", "127.0.0.1", "--port", str(port), "--rate", str(rate),
                           "--count", str(count)], count)
                p = st.results["burst"]
                lost = st.lost["burst"]
                worst[(user, rate)] = max(worst.get((user, rate), 0), lost)
                short = short or st.short
                drain_s = float(p.get("drain_s", "0") or 0)
                rows.append("| %s | %d | %d | %d%s | %d | %s | %s | %s | %s | %d | %s | %s |" %
                            (user, rate, k + 1, st.achieved, " (%s)" % SENDER_SHORT if st.short else "", count,
                             p.get("busy_s", "?"), p.get("high_water", "?"), p.get("kernel_drops", "?"),
                             p.get("dbg_queueUnreadyBlocks", "?"), lost, p.get("drain_s", "?"),
                             fmt(int(p.get("cips", 0)) / drain_s, 0) if drain_s > 0 else "n/a"))
                print("  backlog %s %d/s, %d packets: lost %d, listener mapped %s blocks" %
                      (user, rate, count, lost, p.get("dbg_queueUnreadyBlocks", "?")), flush=True)
    note = "" if not why else " As an ordinary user: did not run (%s)." % why
    bench.sections.append(("1f. A backlog while the script is busy, packet build (in process, 127.0.0.1)",
                           "bench/receivers/packet_backlog_burst --external: START, then no request while the "
                           "sender offers %d packets, then GET_UAS_CIP as fast as it goes. The default backlog "
                           "bound: START reported `%s`. The blocks the listener mapped itself are DEBUG's "
                           "queueUnreadyBlocks: each is a block the tending thread had not made ready in time.%s"
                           "\n\n" % (count, bound_line, note) + "\n".join(rows)))
    for rate in BACKLOG_RATES:
        cells = ", ".join("%s %d" % (user, worst[(user, rate)]) for user, _ in users if (user, rate) in worst)
        bench.target("%s, %d/s" % (what, rate), "%d packets: worst run lost %s; bound %d packets" %
                     (count, cells, bound), "nothing lost",
                     decided(all(worst[(u, rate)] == 0 for u, _ in users), short, False))


# -- 1g. the edge, sustained, as the user drives the module ----------------------------------
EDGE_RATE = 135000


def edge_sustained(bench):
    """EDGE_RATE packets/s for 30 s (4,000,000 packets), three runs: the packet build driven
    from Octave (a GET_UAS_CIP loop) beside the raw receiver, on the same traffic."""
    seconds = 5 if bench.quick else 30
    count = whole_cips(EDGE_RATE * seconds)
    mex = os.path.join(bench.build, "mex", "packet")
    receivers = [
        ("(a) packet build in Octave", lambda n: [OCTAVE, "-q", os.path.join(HERE, "receivers",
                                                                            "octave_packet_receiver.m")],
         dict(MODULE_ENV, BENCH_MEX=mex, BENCH_COUNT=str(count))),
        packet_receivers(bench)[1],
    ]
    rows = ["| run | sender achieved | packets | packet build lost | its kernel drops | its queue high water | "
            "blocks its listener mapped itself | raw lost |", "|---|---|---|---|---|---|---|---|"]
    runs = []
    for k in range(bench.repeats):
        st = Step(bench, [(n, make(count), env) for n, make, env in receivers], packet_sender(bench)(EDGE_RATE, count),
                  count)
        runs.append(st)
        mod = st.results["(a) packet build in Octave"]
        rows.append("| %d | %d%s | %d | %d | %s | %s | %s | %d |" %
                    (k + 1, st.achieved, " (%s)" % SENDER_SHORT if st.short else "", count,
                     st.lost["(a) packet build in Octave"], mod.get("dbg_droppedKernel", "?"),
                     mod.get("dbg_queueHighWater", "?"), mod.get("dbg_queueUnreadyBlocks", "?"),
                     st.lost["(b) raw recvmmsg"]))
        print("  %d/s for %d s: module lost %d, raw lost %d" % (EDGE_RATE, seconds, st.lost["(a) packet build in Octave"],
                                                               st.lost["(b) raw recvmmsg"]), flush=True)
    bench.sections.append(("1g. %d packets/s for %d s, packet build in Octave beside raw recvmmsg (%d run%s)" %
                           (EDGE_RATE, seconds, bench.repeats, "" if bench.repeats == 1 else "s"),
                           "bench/receivers/octave_packet_receiver.m: `octave-cli` with the packet build, START, "
                           "then GET_UAS_CIP into one int16 array over and over, as a user's loop does; the raw "
                           "receiver joined to the same group at the same time.\n\n" + "\n".join(rows)))
    deciding = [st for st in runs if st.lost["(b) raw recvmmsg"] == 0 and not st.short]
    lost = [st.lost["(a) packet build in Octave"] for st in runs]
    bench.target("%d/s for %d s, packet build in Octave, %d run%s" % (EDGE_RATE, seconds, bench.repeats,
                                                                      "" if bench.repeats == 1 else "s"),
                 "lost %s; raw lost %s" % (", ".join(str(l) for l in lost),
                                           ", ".join(str(st.lost["(b) raw recvmmsg"]) for st in runs)),
                 "nothing lost in every run where raw loses nothing",
                 None if not deciding else all(st.lost["(a) packet build in Octave"] == 0 for st in deciding))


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


# -- 8. a network path: a veth pair at MTU 9000 ---------------------------------------------
def veth_path(bench):
    out = subprocess.run([sys.executable, os.path.join(HERE, "veth_path.py"), "--build", bench.build] +
                         (["--quick"] if bench.quick else []),
                         stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True, timeout=1800)
    body = out.stdout.split("=== section\n", 1)
    if len(body) < 2:
        lines = out.stdout.strip().splitlines()
        bench.sections.append(("8. A network path: packet build beside raw recvmmsg over a veth pair (MTU 9000)",
                               "Did not run: %s" % (lines[-1] if lines else "no output")))
        return
    bench.sections.append(("8. A network path: packet build beside raw recvmmsg over a veth pair (MTU 9000)",
                           body[1].strip()))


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
            p = parse_pairs(line)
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
