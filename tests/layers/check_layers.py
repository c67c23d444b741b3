#!/usr/bin/env python3
"""check_layers.py REPO: the code's arrows point one way.

C++: a module (src/korv_mex, src/korv_radar_8chan, src/imu, MATLAB_COMMON/Util) builds on
the module layer (src/mexutil), which builds on the network layer (src/net), which builds
on the base layer (src/base); the host layer (matlabhost/) stands in for MATLAB's own
headers and builds on none of them. A header of a layer that includes one of a layer above
it, or a host-layer source that includes any of ours, is reported.

Python: the scripts of make bench import each other without a circle.

Prints one line per fault and exits 1 when there is any."""

import ast
import os
import re
import sys

# Layers from the bottom up; a source may include its own layer and those before it.
ORDER = ["base", "net", "mexutil", "module"]
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def layer_of_include(name, module_headers):
    """The layer an #include "name" reaches, or None for the host's and the system's."""
    first = name.split("/")[0]
    if first in ("base", "net", "mexutil"):
        return first
    if first in ("korv_mex", "korv_radar_8chan", "imu") or name in module_headers:
        return "module"
    return None


def sources(folder):
    for top, _, files in os.walk(folder):
        for f in sorted(files):
            if f.endswith((".hpp", ".cpp", ".h")):
                yield os.path.join(top, f)


def include_faults(repo):
    util = os.path.join(repo, "MATLAB_COMMON", "Util")
    module_headers = set(os.listdir(util)) if os.path.isdir(util) else set()
    folders = [("host", os.path.join(repo, "matlabhost"))]
    folders += [(layer, os.path.join(repo, "src", layer)) for layer in ORDER[:-1]]
    faults = []
    for layer, folder in folders:
        for path in sources(folder):
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for name in INCLUDE.findall(text):
                reached = layer_of_include(name, module_headers)
                if reached is None:
                    continue
                if layer == "host" or ORDER.index(reached) > ORDER.index(layer):
                    faults.append("%s: the %s layer includes \"%s\" (%s layer)" %
                                  (os.path.relpath(path, repo), layer, name, reached))
    return faults


def import_faults(repo):
    folder = os.path.join(repo, "bench")
    scripts = {f[:-3] for f in os.listdir(folder) if f.endswith(".py")} if os.path.isdir(folder) else set()
    imports = {}
    for name in scripts:
        with open(os.path.join(folder, name + ".py"), encoding="utf-8") as f:
            tree = ast.parse(f.read())
        found = set()
        for node in ast.walk(tree):
            if isinstance(node, ast.Import):
                found |= {a.name.split(".")[0] for a in node.names}
            elif isinstance(node, ast.ImportFrom) and node.module and node.level == 0:
                found.add(node.module.split(".")[0])
        imports[name] = sorted(found & scripts)
    faults, state = [], {}  # state: 1 on the current path, 2 finished

    def visit(name, path):
        state[name] = 1
        for other in imports[name]:
            if state.get(other) == 1:
                circle = path[path.index(other):] + [other]
                faults.append("bench/: the imports go round: " + " -> ".join(circle))
            elif other not in state:
                visit(other, path + [other])
        state[name] = 2

    for name in sorted(scripts):
        if name not in state:
            visit(name, [name])
    return faults


def main():
    repo = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else ".")
    faults = include_faults(repo) + import_faults(repo)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
