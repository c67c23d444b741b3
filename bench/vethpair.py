"""Two network namespaces joined by one veth pair, a sender's and a receiver's, with the
multicast groups routed over the pair: a real network path (the MTU, IP fragments and their
reassembly in the receiver's kernel, the receiving interface's counters) on one machine.

Used by the reassembly test (tests/tools/reassembly_test.py) and the benchmark's veth
section (bench/rate_sections.py). Runs only inside the private network namespace of
scripts/run-isolated.sh (no interface but the loopback), as root: private() first moves the
process into a network and mount namespace of its own, so the namespaces made here (`ip
netns`, under a /run of that mount namespace) and the veth pair never show anywhere else,
and nothing made here can reach a real network. Where that cannot be done it raises
Unavailable.
"""

import os
import subprocess
import sys

from benchcommon import Unavailable, only_loopback, run  # noqa: F401 (Unavailable: callers catch vethpair.Unavailable)

SENDER, RECEIVER = "vpsend", "vprecv"
SENDER_LINK, RECEIVER_LINK = "vpa", "vpb"
SENDER_ADDRESS, RECEIVER_ADDRESS = "10.78.0.1", "10.78.0.2"
INNER = "VETHPAIR_INNER"


def private():
    """Re-runs this program in a network and mount namespace of its own and returns its exit
    status; returns None when already there. Raises Unavailable outside run-isolated.sh's
    namespace or without root."""
    if os.environ.get(INNER) == "1":
        return None
    if not only_loopback():
        raise Unavailable("not inside a private network namespace with only the loopback "
                          "(run it through scripts/run-isolated.sh)")
    if os.geteuid() != 0:
        raise Unavailable("making network namespaces and a veth pair needs root in this namespace")
    sys.stdout.flush()
    try:
        return subprocess.run(["unshare", "-n", "-m", "env", INNER + "=1", sys.executable] + sys.argv).returncode
    except OSError as e:
        raise Unavailable("no namespace of its own: %s" % e)


class VethPair:
    """The two namespaces and the pair at `mtu`; `receiver_sysctls` are set in the receiver's
    namespace (e.g. {"net.ipv4.ipfrag_time": 1}). close() removes them."""

    def __init__(self, mtu, receiver_sysctls=None):
        if os.environ.get(INNER) != "1":
            raise RuntimeError("VethPair outside private()")
        # A /run of this mount namespace's own, for ip netns' mount points.
        if not os.path.isdir("/run/netns") or os.environ.get("VETHPAIR_RUN_MOUNTED") != "1":
            r = run("mount", "-t", "tmpfs", "vethpair", "/run")
            if r.returncode != 0:
                raise Unavailable("cannot mount a /run of its own: " + r.stdout.strip())
            os.makedirs("/run/netns", exist_ok=True)
            os.environ["VETHPAIR_RUN_MOUNTED"] = "1"
        self.mtu = mtu
        self.made = []
        try:
            for ns in (SENDER, RECEIVER):
                self._must(("ip", "netns", "add", ns), "no network namespace")
                self.made.append(ns)
            self._must(("ip", "link", "add", SENDER_LINK, "mtu", str(mtu), "netns", SENDER, "type", "veth", "peer",
                        "name", RECEIVER_LINK, "mtu", str(mtu), "netns", RECEIVER), "no veth pair")
            for ns, link, address in ((SENDER, SENDER_LINK, SENDER_ADDRESS), (RECEIVER, RECEIVER_LINK, RECEIVER_ADDRESS)):
                for step in (("ip", "link", "set", "lo", "up"), ("ip", "addr", "add", address + "/24", "dev", link),
                             ("ip", "link", "set", link, "up"), ("ip", "route", "add", "224.0.0.0/4", "dev", link)):
                    self._must(self.inside(ns, list(step)), "cannot set up " + link)
            for name, value in (receiver_sysctls or {}).items():
                self._must(self.inside(RECEIVER, ["sysctl", "-qw", "%s=%s" % (name, value)]), "cannot set " + name)
        except BaseException:
            self.close()
            raise

    @staticmethod
    def inside(ns, command):
        return ["ip", "netns", "exec", ns] + list(command)

    def sender(self, command):
        return self.inside(SENDER, command)

    def receiver(self, command):
        return self.inside(RECEIVER, command)

    def _must(self, command, what):
        r = run(*command)
        if r.returncode != 0:
            raise Unavailable("%s: %s" % (what, r.stdout.strip()))

    def close(self):
        for ns in reversed(self.made):  # deleting a namespace deletes its end of the pair, and so the pair
            run("ip", "netns", "del", ns)
        self.made = []

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
