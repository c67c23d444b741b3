#!/usr/bin/env python3
"""Section 8 of make bench: the packet build beside the raw recvmmsg receiver on a network
path, a veth pair at MTU 9000 between a sender's namespace and a receiver's
(bench/vethpair.py), where every 27,840-byte packet travels as 4 IP fragments that the
receiver's kernel puts back together. Both receivers run in the receiver's namespace on the
same group, fed by blast_sender in the other; the steps are rate_sections.stepped's, and the
table adds the receiving namespace's own counters: socket drops (Udp RcvbufErrors), IP
reassembly failures (Ip ReasmFails) and the receiving interface's drops, so that every loss
has its place.

Over a veth pair the sender's threads do the receiving kernel's work too (each fragment is
delivered, and the datagram reassembled, in the sending thread's context), so blast_sender
runs four threads here.

Prints the section's text after a line "=== section"; exit 77 where the namespaces cannot be
made (run it inside scripts/run-isolated.sh, as root)."""

import argparse
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import harness  # noqa: E402
import rate_sections as rate  # noqa: E402
import vethpair  # noqa: E402

MTU = 9000
SENDER_THREADS = 4
RATES = [20000, 40000, 60000, 80000, 100000, 120000, 0]
RATES_QUICK = [20000, 40000, 60000, 80000, 0]


def receiver_counters():
    """The receiving namespace's socket drops, reassembly failures and interface drops."""
    out = subprocess.run(vethpair.VethPair.inside(vethpair.RECEIVER, ["cat", "/proc/net/snmp", "/proc/net/dev"]),
                         stdout=subprocess.PIPE, text=True).stdout
    lines = out.splitlines()
    counters = {}
    for prefix in ("Ip:", "Udp:"):
        rows = [l.split() for l in lines if l.startswith(prefix)]
        if len(rows) >= 2:
            counters.update(zip(rows[0][1:], (int(v) for v in rows[1][1:])))
    for l in lines:
        if l.strip().startswith(vethpair.RECEIVER_LINK + ":"):
            fields = l.split(":", 1)[1].split()
            counters["InterfaceDrops"] = int(fields[2]) + int(fields[3])  # receive errs + drop
    return counters


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("--mtu", type=int, default=MTU, help="the pair's MTU (1500: 19 fragments per packet)")
    parser.add_argument("--sysctl", action="append", default=[], metavar="NAME=VALUE",
                        help="set in the receiving namespace, e.g. net.ipv4.ipfrag_high_thresh=67108864")
    args = parser.parse_args()
    try:
        status = vethpair.private()
        if status is not None:
            return status
        pair = vethpair.VethPair(args.mtu, dict(kv.split("=", 1) for kv in args.sysctl))
    except vethpair.Unavailable as e:
        print("SKIPPED: the veth path:", e)
        return 77
    try:
        bench = harness.Bench(args.build, args.quick)
        seconds = 1.0 if args.quick else 2.0
        receivers = [(name, (lambda n, make=make: pair.receiver(make(n))), env)
                     for name, make, env in rate.packet_receivers(bench)]
        send = rate.packet_sender(bench)
        sender = lambda r, n: pair.sender(send(r, n) + ["--allow-veth", "--threads", str(SENDER_THREADS)])
        best, top, _ = rate.stepped(
            bench, "veth", receivers, sender, RATES_QUICK if args.quick else RATES,
            lambda r: rate.packet_steps(r, seconds),
            "A veth pair at MTU %d between two namespaces: %d IP fragments per packet, put back together by the "
            "receiving namespace's kernel. Both receivers are joined to the group there; blast_sender sends from "
            "%d threads in the other namespace, and those threads also do the receiving kernel's delivery and "
            "reassembly (veth hands each frame over in the sender's context). %.0f s of traffic per step; the "
            "last columns are the receiving namespace's own counters, grown over the step.%s" %
            (args.mtu, -(-(27848) // ((args.mtu - 20) // 8 * 8)), SENDER_THREADS, seconds,
             (" Set in the receiving namespace: %s." % ", ".join(args.sysctl)) if args.sysctl else ""),
            kernel=receiver_counters,
            columns=[("socket drops (Udp RcvbufErrors)", "RcvbufErrors"),
                     ("not reassembled (Ip ReasmFails)", "ReasmFails"),
                     ("interface drops (%s errs + drop)" % vethpair.RECEIVER_LINK, "InterfaceDrops")])
    finally:
        pair.close()
    title, body = bench.sections[-1]
    print("=== section")
    print(body)
    return 0


if __name__ == "__main__":
    sys.exit(main())
