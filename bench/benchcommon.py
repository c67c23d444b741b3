"""What every script of make bench shares: where the repository is, the Octave to run, the
reading of a receiver's "key=value ..." result line, and running a command and telling
whether this network namespace has only the loopback interface. It imports none of the others, so
the imports of the bench go one way: harness -> sections -> rate_sections -> benchcommon."""

import os
import re
import subprocess

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
OCTAVE = "octave-cli"


def parse_pairs(line):
    """{"accepted": "1000", ...} from "accepted=1000 ...": every key=value of a result line."""
    return {k: v for k, v in re.findall(r"(\w+)=(\S+)", line)}


class Unavailable(Exception):
    """What a bench section or test needs (a private namespace, root) is not there."""


def run(*command):
    return subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)


def only_loopback():
    """True inside a private network namespace: its only interface is lo."""
    out = run("ip", "-o", "link", "show").stdout
    names = {l.split(": ")[1].split("@")[0] for l in out.splitlines() if ": " in l}
    return names == {"lo"}
