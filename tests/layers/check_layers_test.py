#!/usr/bin/env python3
"""Cases of check_layers.py over a small tree of its own: every arrow that points up is
reported once, and the arrows that point down, the host's own headers and a bench script
imported from two others are not."""

import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import check_layers  # noqa: E402

TREE = {
    # reported
    "src/base/Up.hpp": '#include "net/ReceiveLoop.hpp"\n',
    "src/net/Up.hpp": '#include "mexutil/Arguments.hpp"\n',
    "src/mexutil/Up.hpp": '#include "korv_mex/pulsetap.hpp"\n#include "navwatch.hpp"\n',
    "matlabhost/probe.cpp": '#include "mex.hpp"\n#include "base/Messages.hpp"\n',
    "bench/a.py": "import b\n",
    "bench/b.py": "from a import thing\n",
    # not reported
    "src/net/Down.hpp": '#include "base/Messages.hpp"\n#include "net/syncudp.hpp"\n#include <vector>\n',
    "src/mexutil/Down.hpp": '#include "MatlabDataArray.hpp"\n#include "net/ReceiveCounters.hpp"\n',
    "src/base/Host.hpp": '#include "matlabhost/Interrupt.hpp"\n',
    "MATLAB_COMMON/Util/navwatch.hpp": '#include "mexutil/Arguments.hpp"\n',
    "bench/top.py": "import common\nimport middle\n",
    "bench/middle.py": "import common\n",
    "bench/common.py": "import os\n",
}
EXPECTED = [
    'matlabhost/probe.cpp: the host layer includes "base/Messages.hpp" (base layer)',
    'src/base/Up.hpp: the base layer includes "net/ReceiveLoop.hpp" (net layer)',
    'src/net/Up.hpp: the net layer includes "mexutil/Arguments.hpp" (mexutil layer)',
    'src/mexutil/Up.hpp: the mexutil layer includes "korv_mex/pulsetap.hpp" (module layer)',
    'src/mexutil/Up.hpp: the mexutil layer includes "navwatch.hpp" (module layer)',
    "bench/: the imports go round: a -> b -> a",
]


def main():
    with tempfile.TemporaryDirectory() as root:
        for path, text in TREE.items():
            os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
            with open(os.path.join(root, path), "w") as f:
                f.write(text)
        got = check_layers.include_faults(root) + check_layers.import_faults(root)
    missing = [e for e in EXPECTED if e not in got]
    extra = [g for g in got if g not in EXPECTED]
    for line in missing:
        print("not reported:", line)
    for line in extra:
        print("reported wrongly:", line)
    return 1 if missing or extra else 0


if __name__ == "__main__":
    sys.exit(main())
