#!/usr/bin/env python3
"""Fan-out across hosts, the way users scale out, on one machine: one sender namespace and
several receiver namespaces, each joined to a bridge by a veth pair, every receiver running
the packet build (bench/receivers/packet_module_receiver) on the same multicast group.

Runs only inside the private network namespace of scripts/run-isolated.sh (no interface but
the loopback). It makes a further namespace of its own (unshare -n) for the bridge and the
outer veth ends, so the private namespace keeps only its loopback for the tests that run
beside it, and moves the inner ends into one namespace per member, so nothing here can reach
a real network. Where that cannot be done (not root, no veth or bridge support) it raises
Unavailable.

As a program it prints one line per receiver and, with --check, exits 1 unless every
receiver got every packet by its own counters, 77 when the setup is impossible (a ctest skip).
"""

import argparse
import os
import subprocess
import sys
import time

from benchcommon import Unavailable, only_loopback, parse_pairs, run

SUBNET = "10.77.0."
BRIDGE = "fobr0"
MTU = 9000  # jumbo frames: a 27840-byte packet travels as 4 fragments instead of 19


def in_namespace(interface, address, command):
    """A process in a network namespace of its own that waits for `interface` to be moved
    in, gives it `address`, routes multicast through it and then runs `command`."""
    script = ("for i in $(seq 600); do ip link show {i} >/dev/null 2>&1 && break; sleep 0.05; done; "
              "ip link set lo up && ip addr add {a}/24 dev {i} && ip link set {i} mtu {m} up && "
              "ip route add 224.0.0.0/4 dev {i} || exit 97; exec \"$@\"").format(i=interface, a=address, m=MTU)
    return subprocess.Popen(["unshare", "-n", "bash", "-c", script, "fanout"] + command,
                            stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


class FanOut:
    """The bridge and its namespaces; close() removes what this made."""

    def __init__(self):
        if not only_loopback():
            raise Unavailable("not inside a private network namespace with only the loopback "
                              "(run it through scripts/run-isolated.sh)")
        if os.geteuid() != 0:
            raise Unavailable("making a bridge and veth pairs needs root in this namespace")
        r = run("ip", "link", "add", BRIDGE, "type", "bridge", "forward_delay", "0")
        if r.returncode != 0:
            raise Unavailable("no bridge: " + r.stdout.strip())
        self.links = [BRIDGE]
        self.procs = []
        run("ip", "link", "set", BRIDGE, "mtu", str(MTU), "up")

    def member(self, k, command):
        """Namespace k (address .k+1) on the bridge, running `command`. Returns its process."""
        outer, inner = "fo%da" % k, "fo%db" % k
        r = run("ip", "link", "add", outer, "mtu", str(MTU), "type", "veth", "peer", "name", inner, "mtu", str(MTU))
        if r.returncode != 0:
            raise Unavailable("no veth pair: " + r.stdout.strip())
        self.links.append(outer)
        run("ip", "link", "set", outer, "master", BRIDGE)
        run("ip", "link", "set", outer, "up")
        proc = in_namespace(inner, SUBNET + str(k + 1), command)
        self.procs.append(proc)
        # The process is in its own namespace only once unshare has run: a veth end moved
        # before that would land in this namespace instead.
        own = os.readlink("/proc/self/ns/net")
        deadline = time.time() + 20
        while time.time() < deadline:
            try:
                if os.readlink("/proc/%d/ns/net" % proc.pid) != own:
                    break
            except OSError:
                pass
            time.sleep(0.01)
        else:
            raise RuntimeError("a member's namespace was not made within 20 s")
        r = run("ip", "link", "set", inner, "netns", str(proc.pid))
        if r.returncode != 0:
            raise Unavailable("cannot move a veth end into a namespace: " + r.stdout.strip())
        return proc

    def close(self):
        for p in self.procs:
            if p.poll() is None:
                p.kill()
            p.wait()
        for link in reversed(self.links):
            run("ip", "link", "del", link)


def wait_ready(proc, seconds=60):
    deadline = time.time() + seconds
    while time.time() < deadline:
        line = proc.stdout.readline()
        if not line:
            return False
        if line.startswith("ready"):
            return True
    return False


def fan_out(bench_dir, receivers=3, count=4000, rate=5000, group="224.0.0.10", port=13251):
    """Sends `count` packets at `rate` from one namespace to `receivers` others. Returns the
    sender's summary line and, per receiver, its result pairs (receiver's own count plus the
    module's DEBUG counters, dbg_*)."""
    net = FanOut()
    try:
        listeners = []
        for k in range(receivers):
            proc = net.member(k + 1, [os.path.join(bench_dir, "packet_module_receiver"), "--addr", group,
                                      "--port", str(port), "--count", str(count)])
            listeners.append(proc)
        for proc in listeners:
            if not wait_ready(proc):
                proc.kill()
                raise RuntimeError("a receiver did not get ready: %s" % proc.communicate()[0].strip()[-500:])
        time.sleep(0.5)  # the receivers' group reports reach the bridge
        # One sending thread: the check below reads the module's packetsMissing, which counts
        # sequence jumps, so the packets go in order (several threads would interleave them).
        sender = net.member(0, [os.path.join(bench_dir, "blast_sender"), "--allow-veth", "--kind", "packet",
                                "--threads", "1", "--addr", group, "--port", str(port), "--rate", str(rate),
                                "--count", str(count)])
        out, _ = sender.communicate(timeout=count / max(rate, 1000) * 3 + 60)
        lines = [l for l in out.splitlines() if l.startswith("blast_sender: datagrams=")]
        if not lines:  # the sender's own words (or its namespace's setup failing, exit 97)
            raise RuntimeError("the sender did not run (exit %s): %s" % (sender.returncode, out.strip()))
        summary = lines[-1]
        results = []
        for proc in listeners:
            try:
                out, _ = proc.communicate(timeout=count / max(rate, 1000) * 3 + 60)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, _ = proc.communicate()
            lines = [l for l in out.splitlines() if "accepted=" in l]
            results.append(parse_pairs(lines[-1]) if lines else {})
        return summary.strip(), results
    finally:
        net.close()


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--bench-dir", required=True, help="where blast_sender and packet_module_receiver are")
    parser.add_argument("--receivers", type=int, default=3)
    parser.add_argument("--count", type=int, default=4000)
    parser.add_argument("--rate", type=float, default=5000)
    parser.add_argument("--check", action="store_true", help="exit 1 unless every receiver got every packet")
    args = parser.parse_args()
    if os.environ.get("FANOUT_INNER") != "1":
        if not only_loopback():
            print("SKIPPED: fan-out: not inside a private network namespace with only the loopback "
                  "(run it through scripts/run-isolated.sh)")
            return 77
        sys.stdout.flush()
        try:
            return subprocess.run(["unshare", "-n", "env", "FANOUT_INNER=1", sys.executable] + sys.argv).returncode
        except OSError as e:
            print("SKIPPED: fan-out: no namespace of its own:", e)
            return 77
    try:
        summary, results = fan_out(args.bench_dir, args.receivers, args.count, args.rate)
    except Unavailable as e:
        print("SKIPPED: fan-out:", e)
        return 77
    except RuntimeError as e:
        print("FAILED:", e)
        return 1
    print(summary)
    ok = True
    for k, r in enumerate(results, 1):
        print("receiver %d: accepted=%s module datagramsAccepted=%s packetsMissing=%s droppedKernel=%s" %
              (k, r.get("accepted"), r.get("dbg_datagramsAccepted"), r.get("dbg_packetsMissing"),
               r.get("dbg_droppedKernel")))
        every = (r.get("accepted") == str(args.count) and r.get("dbg_datagramsAccepted") == str(args.count)
                 and r.get("dbg_packetsMissing") == "0")
        ok = ok and every
    if args.check and not ok:
        print("FAILED: a receiver did not get every packet")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
