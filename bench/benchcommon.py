"""What every script of make bench shares: where the repository is, the Octave to run, and
the reading of a receiver's "key=value ..." result line. It imports none of the others, so
the imports of the bench go one way: harness -> sections -> rate_sections -> benchcommon."""

import os
import re

HERE = os.path.dirname(os.path.abspath(__file__))
REPO = os.path.dirname(HERE)
OCTAVE = "octave-cli"


def parse_pairs(line):
    """{"accepted": "1000", ...} from "accepted=1000 ...": every key=value of a result line."""
    return {k: v for k, v in re.findall(r"(\w+)=(\S+)", line)}
