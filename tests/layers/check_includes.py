#!/usr/bin/env python3
"""Holds the tree to its layers: a file in one layer includes (with quotes)
only headers of its own layer or of the layers below it, in the order the
README gives. Programs and tests stand above every layer; no layer includes
them. Prints each include that points up and exits 1 if there is one."""
import os
import re
import sys

# Bottom first. A path belongs to the longest prefix that matches it.
LAYERS = [
    "platform",
    "platform/ui",
    "support",
    "kit",
    "service",
    "connections",
    "dialogs",
    "plugin/wfx.h",  # the host's interface: types and values, nothing of ours
    "plugin/vfs",
    "plugin",
]
PROGRAMS = ["dialogs_helper", "host", "tools", "resources", "tests", "fuzz", "bench"]
SOURCE = re.compile(r"\.(c|cc|cpp|h|hpp)$")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def home(path):
    """The layer (its rank) or program a repository path belongs to."""
    best = None
    for rank, layer in enumerate(LAYERS):
        if path == layer or path.startswith(layer + "/"):
            if best is None or len(layer) > len(LAYERS[best]):
                best = rank
    if best is not None:
        return best, LAYERS[best]
    top = path.split("/", 1)[0]
    if top in PROGRAMS:
        return len(LAYERS), top
    return None, None


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", ".."))
    bad = []
    checked = 0
    for top in LAYERS[:1] + [l for l in LAYERS if "/" not in l][1:] + PROGRAMS:
        base = os.path.join(root, top)
        for folder, dirs, files in os.walk(base):
            dirs[:] = [d for d in dirs if d not in ("build", "corpus")]
            for name in files:
                if not SOURCE.search(name):
                    continue
                rel = os.path.relpath(os.path.join(folder, name), root)
                rank, layer = home(rel)
                if rank is None or rank == len(LAYERS):
                    continue
                with open(os.path.join(root, rel), encoding="utf-8", errors="replace") as f:
                    text = f.read()
                checked += 1
                for target in INCLUDE.findall(text):
                    trank, tlayer = home(target)
                    if trank is None:
                        continue  # a header beside the file or a generated one
                    if trank > rank:
                        bad.append(f"{rel}: includes \"{target}\" ({tlayer}) from below it ({layer})")
    for line in bad:
        print(line)
    print(f"{checked} files checked, {len(bad)} includes point up the layers")
    return 1 if bad or checked == 0 else 0


if __name__ == "__main__":
    sys.exit(main())
