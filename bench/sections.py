"""The measurements of make bench, one function each, and the targets they decide (the
receive-rate ones are in rate_sections.py).
Every figure is a median over bench.repeats runs (spread = max - min) unless its table says
it comes from a single run."""

import json
import os
import statistics
import subprocess
import tempfile
import time

import rate_sections as rate
from benchcommon import HERE, OCTAVE, REPO, parse_pairs


def spread(values):
    return max(values) - min(values) if values else 0


def fmt(value, digits=1):
    return ("%%.%df" % digits) % value


# -- 3. assembly in process ---------------------------------------------------------------
def google_benchmark(bench, program):
    with tempfile.NamedTemporaryFile(suffix=".json", delete=False) as f:
        path = f.name
    command = [os.path.join(bench.bench, program), "--benchmark_repetitions=%d" % max(3, bench.repeats * 2),
               "--benchmark_min_time=%s" % ("0.2" if bench.quick else "0.5"),
               "--benchmark_out=" + path, "--benchmark_out_format=json"]
    subprocess.run(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, cwd=REPO, timeout=600)
    with open(path) as f:
        data = json.load(f)
    os.unlink(path)
    runs = {}
    for b in data["benchmarks"]:
        if b.get("run_type") != "iteration" or b.get("error_occurred"):
            continue
        name = b["run_name"].split("/")[0].replace("BM_", "")
        scale = {"ns": 1e-3, "us": 1.0, "ms": 1e3}[b["time_unit"]]
        runs.setdefault(name, []).append((b["real_time"] * scale, b.get("bytes_per_second", 0) / 1e9))
        if "_takes" in name:  # a few microseconds: a preemption swamps the wall clock, so CPU time too
            runs.setdefault(name + "_cpu", []).append((b["cpu_time"] * scale, 0))
    return runs


def assembly(bench):
    runs = google_benchmark(bench, "assembly_packet_bench")
    runs.update(google_benchmark(bench, "assembly_stream_bench"))
    med = {n: statistics.median(t for t, _ in r) for n, r in runs.items()}
    table = ["| request | time per call, us (median) | spread | copy floor, us | spread | ratio to floor |",
             "|---|---|---|---|---|---|"]
    for build in ("packet", "stream"):
        for req in ("GET_UAS_CIP", "GET_WX_CIP"):
            name = "%s_%s" % (build, req)
            if name not in med or name + "_floor" not in med:
                table.append("| %s %s | did not run | | | | |" % (build, req))
                bench.target("Assembly, %s build %s" % (build, req), "did not run", "<= 1.5 x floor", False)
                continue
            ratio = med[name] / med[name + "_floor"]
            table.append("| %s build %s | %s | %s | %s | %s | %s |" %
                         (build, req, fmt(med[name]), fmt(spread([t for t, _ in runs[name]])),
                          fmt(med[name + "_floor"]), fmt(spread([t for t, _ in runs[name + "_floor"]])),
                          fmt(ratio, 2)))
            bench.target("Assembly, %s build %s" % (build, req), "%s x floor" % fmt(ratio, 2), "<= 1.5 x floor",
                         ratio <= 1.5)
    if "packet_GET_UAS_CIP_floor_ring" in med:
        table.append("")
        table.append("Diagnostic: the UAS floor with its slots advancing through a 1024-slot ring (as in one queue "
                     "block) instead of reusing the same slots: %s us (spread %s)." %
                     (fmt(med["packet_GET_UAS_CIP_floor_ring"]),
                      fmt(spread([t for t, _ in runs["packet_GET_UAS_CIP_floor_ring"]]))))
    table += ["", "| zero search | GB/s of stream searched (median) | spread |", "|---|---|---|"]
    for name, label in (("zero_search_UAS_block", "UAS: 16-sample zero block"),
                        ("zero_search_WX_run", "weather: run of 4 zeros")):
        if name not in runs:
            continue
        rates = [g for _, g in runs[name]]
        table.append("| %s | %s | %s |" % (label, fmt(statistics.median(rates), 2), fmt(spread(rates), 2)))
        bench.target("Zero search, %s" % label, "%s GB/s" % fmt(statistics.median(rates), 2), ">= 5 GB/s",
                     statistics.median(rates) >= 5)
    # LAST_CIP's bookkeeping: the takes of one UAS CIP from a counted queue without and with it.
    book = [("packet", "packet_UAS_takes", 80), ("stream", "stream_UAS_takes", 261)]
    if any(name in med and name + "_LAST_CIP" in med for _, name, _ in book):
        table += ["", "| LAST_CIP bookkeeping, one UAS CIP's takes | without, us of CPU (median) | with | added | "
                  "without, us of wall clock | with | records |", "|---|---|---|---|---|---|---|"]
        for build, name, records in book:
            if name + "_cpu" in med and name + "_LAST_CIP_cpu" in med:
                table.append("| %s build | %s | %s | %s | %s | %s | %d |" %
                             (build, fmt(med[name + "_cpu"], 2), fmt(med[name + "_LAST_CIP_cpu"], 2),
                              fmt(med[name + "_LAST_CIP_cpu"] - med[name + "_cpu"], 2), fmt(med[name], 2),
                              fmt(med[name + "_LAST_CIP"], 2), records))
    bench.sections.append(("3. Assembly in process (Google Benchmark)",
                           "Packets or datagrams are queued (sent over loopback, outside the timed region) before "
                           "each call. Floor: each datagram copied once out of a slot that another thread has just "
                           "written, and its samples once more into the caller's array.\n\n" + "\n".join(table)))
    bench.in_process = med


# -- 4. the same calls through Octave ------------------------------------------------------
def octave_calls(bench):
    calls = 50 if bench.quick else 200
    table = ["| build | call | Octave, us per call (median) | spread | in process, us | ratio | CIPs/s over all "
             "calls (median) | spread |", "|---|---|---|---|---|---|---|---|"]
    for build, call in (("packet", "[s, cip, yaw, el, lat, lon] = pulsetap(3, buf)"),
                        ("stream", "[s, cip] = pulsetap(3, buf)")):
        medians, rates = [], []
        for _ in range(bench.repeats):
            env = dict(os.environ, BENCH_BUILD=build, BENCH_CALLS=str(calls), BUILD_DIR=bench.build)
            out = subprocess.run([OCTAVE, "-q", os.path.join(HERE, "octave_call_time.m")], env=env, cwd=REPO,
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, timeout=300).stdout
            lines = [l for l in out.splitlines() if l.startswith("mode=octave-call")]
            if lines and int(parse_pairs(lines[-1])["delivered"]) == calls:
                pairs = parse_pairs(lines[-1])
                medians.append(float(pairs["median_us"]))
                rates.append(calls / float(pairs["total_s"]))
        inproc = getattr(bench, "in_process", {}).get("%s_GET_UAS_CIP" % build)
        if not medians:
            table.append("| %s | `%s` | did not run | | | | | |" % (build, call))
            if build == "packet":
                bench.target("GET_UAS_CIP through Octave, packet build, CIPs/s with its packets queued",
                             "did not run", ">= 1700 CIPs/s", False)
            continue
        m = statistics.median(medians)
        cips = statistics.median(rates)
        table.append("| %s | `%s` | %s | %s | %s | %s | %s | %s |" %
                     (build, call, fmt(m), fmt(spread(medians)), fmt(inproc) if inproc else "n/a",
                      fmt(m / inproc, 2) if inproc else "n/a", fmt(cips, 0), fmt(spread(rates), 0)))
        if build == "packet":
            bench.target("GET_UAS_CIP through Octave, packet build, CIPs/s with its packets queued",
                         "%s CIPs/s (%s ms a call)" % (fmt(cips, 0), fmt(1000.0 / cips, 2)), ">= 1700 CIPs/s",
                         cips >= 1700)
        bench.target("GET_UAS_CIP through Octave vs in process, %s build" % build,
                     "%s x" % (fmt(m / inproc, 2) if inproc else "n/a"), "<= 2 x", bool(inproc) and m <= 2 * inproc)
    bench.sections.append(("4. GET_UAS_CIP through Octave",
                           "%d calls per run with their packets already queued; `buf` stays the caller's, so the "
                           "host gives the module a copy to write (copy on write). The packet build is called with "
                           "its six outputs (with fewer, the call ends with the index error). CIPs/s: the calls of a "
                           "run over the time of the whole loop (octave-cli, bench/octave_call_time.m).\n\n" % calls
                           + "\n".join(table)))


# -- 5. latency ---------------------------------------------------------------------------
def latency(bench):
    table = ["| request | median, us (median of runs) | spread | 99th percentile, us | spread | CIPs per run |",
             "|---|---|---|---|---|---|"]
    for label, program, cips, port in (("packet build GET_UAS_CIP", "packet_module_receiver", 200, 13261),
                                       ("stream build GET_UAS_CIP", "stream_module_receiver", 40, 13262)):
        cips = cips // 4 if bench.quick else cips
        med, p99, failed = [], [], 0
        for _ in range(bench.repeats):
            out = subprocess.run([os.path.join(bench.bench, program), "--latency", str(cips), "--port", str(port)],
                                 stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True, cwd=REPO,
                                 timeout=cips * 6 + 60).stdout
            lines = [l for l in out.splitlines() if "median_us=" in l]
            if not lines:
                continue
            p = parse_pairs(lines[-1])
            med.append(float(p["median_us"]))
            p99.append(float(p["p99_us"]))
            failed += int(p["failed"])
        if not med:
            table.append("| %s | did not run | | | | |" % label)
            continue
        table.append("| %s | %s | %s | %s | %s | %d (%d timed out in all) |" %
                     (label, fmt(statistics.median(med)), fmt(spread(med)), fmt(statistics.median(p99)),
                      fmt(spread(p99)), cips, failed))
        if program == "packet_module_receiver":
            bench.target("Latency, packet build GET_UAS_CIP (median)", "%s us" % fmt(statistics.median(med)),
                         "<= 100 us", statistics.median(med) <= 100)
    bench.sections.append(("5. Latency: last packet sent to GET_UAS_CIP returned",
                           "An in-process sender sends each CIP's datagrams at 10,000 per second while the request "
                           "waits; the time runs from the send of the datagram holding the CIP's last sample.\n\n"
                           + "\n".join(table)))


# -- 6. memory and idle cost ------------------------------------------------------------
def memory(bench):
    cycles = 5 if bench.quick else 100
    idle_s = 3 if bench.quick else 10
    procs = {}
    for build in ("packet", "stream", "navwatch"):
        env = dict(os.environ, BENCH_BUILD=build, BENCH_CYCLES=str(cycles if build != "navwatch" else 0),
                   BENCH_IDLE_S=str(idle_s), BENCH_BACKLOG="10000", BUILD_DIR=bench.build)
        procs[build] = subprocess.Popen([OCTAVE, "-q", os.path.join(HERE, "octave_memory.m")], env=env, cwd=REPO,
                                        stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    results = {}
    for build, proc in procs.items():
        try:
            out, _ = proc.communicate(timeout=cycles * 4 + idle_s + 120)
        except subprocess.TimeoutExpired:
            proc.kill()
            out, _ = proc.communicate()
        stages, idle = {}, {}
        for line in out.splitlines():
            p = parse_pairs(line)
            if "stage" in p:
                stages[p["stage"]] = (int(p["rss_kb"]) / 1024.0, int(p["vm_kb"]) / 1024.0)
            elif line.startswith("idle"):
                idle = p
        results[build] = (stages, idle)

    table = ["| module | stage | resident, MB | virtual, MB |", "|---|---|---|---|"]
    names = {"loaded": "after load", "started": "after START", "backlog": "backlog of 10^4 datagrams",
             "stopped": "after STOP", "cycled": "after %d more START/STOP cycles" % cycles}
    for build in ("packet", "stream"):
        stages, _ = results[build]
        for key in ("loaded", "started", "backlog", "stopped", "cycled"):
            if key in stages:
                table.append("| pulsetap, %s build | %s | %s | %s |" %
                             (build, names[key], fmt(stages[key][0]), fmt(stages[key][1])))
        ok = all(k in stages for k in ("loaded", "started", "stopped", "cycled"))
        if not ok:
            bench.target("Memory, %s build" % build, "did not run", "", False)
            continue
        rss = {k: v[0] for k, v in stages.items()}
        bench.target("RSS after START, %s build" % build, "%s MB" % fmt(rss["started"]), "<= 64 MB",
                     rss["started"] <= 64)
        bench.target("RSS after STOP vs after load, %s build" % build, "+%s MB" % fmt(rss["stopped"] - rss["loaded"]),
                     "<= +8 MB", rss["stopped"] - rss["loaded"] <= 8)
        bench.target("RSS over %d START/STOP cycles, %s build" % (cycles, build),
                     "%+.1f MB" % (rss["cycled"] - rss["stopped"]), "flat (within 2 MB)",
                     abs(rss["cycled"] - rss["stopped"]) <= 2)
    idle_table = ["| module | worker CPU over %d s idle, s | share of one core |" % idle_s, "|---|---|---|"]
    for build, label in (("packet", "pulsetap, packet build"), ("stream", "pulsetap, stream build"),
                         ("navwatch", "navwatch")):
        _, idle = results[build]
        if "cpu_s" not in idle:
            idle_table.append("| %s | worker not found | |" % label)
            bench.target("Idle worker CPU, %s" % label, "not measured", "< 1 % of a core", False)
            continue
        share = 100.0 * float(idle["cpu_s"]) / float(idle["wall_s"])
        idle_table.append("| %s | %s | %s %% |" % (label, idle["cpu_s"], fmt(share, 2)))
        bench.target("Idle worker CPU, %s" % label, "%s %%" % fmt(share, 2), "< 1 % of a core", share < 1)
    bench.sections.append(("6. Memory and idle cost (one Octave process per module, single run)",
                           "From /proc/self/status of the Octave process; worker CPU from "
                           "/proc/self/task/<tid>/stat (utime + stime, 10 ms ticks).\n\n" + "\n".join(table)
                           + "\n\n" + "\n".join(idle_table)))


def run_all(bench, only=None):
    """Every section in turn; `only`: the names of those to run (harness.py --only)."""
    for section in (rate.packet_rate, rate.sustained, rate.edge_sustained, rate.busy, rate.backlog_burst,
                    rate.unprivileged,
                    rate.octave_peer, rate.stream_rate, assembly, octave_calls, latency, memory, rate.fanout,
                    rate.veth_path):
        if only and section.__name__ not in only:
            continue
        t0 = time.time()
        print("== %s" % section.__name__, flush=True)
        bench.loads.append((section.__name__, os.getloadavg()[0]))
        try:
            section(bench)
        except Exception as e:  # one broken section must not lose the others' figures
            bench.sections.append((section.__name__, "Failed: %s" % e))
            print("   failed:", e, flush=True)
        print("   %.0f s" % (time.time() - t0), flush=True)
    findings = os.path.join(HERE, "FINDINGS.md")
    if os.path.exists(findings):
        with open(findings) as f:
            bench.sections.append(("Where the time and the loss go", f.read().strip()))
