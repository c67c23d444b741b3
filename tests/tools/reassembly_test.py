#!/usr/bin/env python3
"""Every packet accounted for on a path of IP fragments: radarsim --fragment-mtu sends over a
veth pair between two namespaces (bench/vethpair.py), leaving out the last fragment of every
Nth packet; the packet build in Octave, in the receiving namespace (reassembly time-out
net.ipv4.ipfrag_time 1 s), must say where each packet went, exactly: sent = received +
dropped at the socket + not reassembled (reassembly_accounting.m), and STOP's line says so.
At MTU 9000 (4 fragments per packet) and 1500 (19).

Exit 0 when both pass, 1 on a failure, 77 (a ctest skip) where the namespaces cannot be made.
"""

import argparse
import os
import re
import subprocess
import sys

REPO = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(REPO, "bench"))
import vethpair  # noqa: E402

COUNT, EVERY = 2005, 20  # 100 packets lose a fragment; the last one arrives whole
RATE = 2000


def one_mtu(args, mtu):
    # Room for every incomplete datagram the 1 s time-out holds (at the default 4 MiB, fragments
    # of new datagrams are refused, each counted as a failure of its own).
    with vethpair.VethPair(mtu, {"net.ipv4.ipfrag_time": 1, "net.ipv4.ipfrag_high_thresh": 64 << 20}) as pair:
        sender = " ".join(pair.sender([os.path.join(args.build, "tools", "radarsim"), "--allow-veth",
                                       "--fragment-mtu", str(mtu), "--drop-fragment-every", str(EVERY),
                                       "--count", str(COUNT), "--rate", str(RATE)]))
        # Without --allow-veth a namespace of veth ends is no place to send multicast from.
        refused = subprocess.run(pair.sender([os.path.join(args.build, "tools", "radarsim"), "--fragment-mtu",
                                              str(mtu), "--count", "1"]),
                                 stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        if refused.returncode != 1 or "refusing to send multicast" not in refused.stdout:
            return "MTU %d: radarsim sent from a namespace of veth ends without --allow-veth: %s" % (
                mtu, refused.stdout.strip())
        env = dict(os.environ, SENDER=sender, SENT=str(COUNT), LEFT_OUT=str(COUNT // EVERY),
                   INTERFACE=vethpair.RECEIVER_LINK)
        r = subprocess.run(pair.receiver([os.path.join(REPO, "scripts", "octave-test.sh"), args.octave, args.build,
                                          os.path.join(REPO, "tests", "tools", "reassembly_accounting.m")]),
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env, timeout=240)
    # Apart: Octave's buffered standard output and the module's lines on standard error
    # interleave anywhere, even inside a line.
    print(r.stdout)
    print(r.stderr)
    if "PASSED: reassembly_accounting" not in r.stdout:
        return "MTU %d: the Octave check failed" % mtu
    figures = dict(re.findall(r"figure (\w+)=(\d+)", r.stdout))
    left = COUNT // EVERY
    socket, missing = int(figures.get("droppedKernel", -1)), int(figures.get("packetsMissing", -1))
    expected = ("[pulsetap] lost since START: %d packets missing by sequence number; %d packets dropped at the "
                "socket (receive buffer full), %d IP datagrams not reassembled in this network namespace (%d of "
                "them timed out), 0 frames dropped by interface %s; the rest, %d, lost on the way"
                % (missing, socket, left, left, vethpair.RECEIVER_LINK, max(missing - socket - left, 0)))
    if expected not in r.stderr:
        return "MTU %d: STOP did not say: %s" % (mtu, expected)
    return None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", required=True)
    parser.add_argument("--octave", required=True)
    args = parser.parse_args()
    try:
        status = vethpair.private()
        if status is not None:
            return status
        failures = [f for f in (one_mtu(args, mtu) for mtu in (9000, 1500)) if f]
    except vethpair.Unavailable as e:
        print("SKIPPED: reassembly accounting:", e)
        return 77
    for f in failures:
        print("FAIL:", f)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
