#!/usr/bin/env python3
"""The layout check on a small tree it builds in a folder of its own: the tree as its layout describes it
passes; a room's folder without its line, a line whose folder is gone and a room on another floor than the
layer check's each fail it, naming what is wrong."""

import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]
LAYOUT = """# Layout and build

## Layout
```
cmake/check_layers.cmake            the floors
src/                                the rooms by floor
  floor 0
  low/                              the lower room
    parts/                          its parts, described over
                                    two lines/
  floor 1
  high/                             the higher room
sim/                                not a room
```
"""
FLOORS = 'set(floors\n  "low"\n  "high")\n'


def make_tree(root, layout=LAYOUT, floors=FLOORS, folders=("src/low/parts", "src/high", "sim/peer")):
    for folder in ("docs", "cmake") + tuple(folders):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    with open(os.path.join(root, "docs", "layout.md"), "w", encoding="utf-8") as handle:
        handle.write(layout)
    with open(os.path.join(root, "cmake", "check_layers.cmake"), "w", encoding="utf-8") as handle:
        handle.write(floors)


def run(root):
    result = subprocess.run([sys.executable, checker, "--root", root], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stderr


cases = [
    ("as described", {}, 0, []),
    ("a folder without its line", {"folders": ("src/low/parts", "src/low/extra", "src/high")}, 1,
     ["src/low/extra/ has no line in docs/layout.md"]),
    ("a room without its line", {"folders": ("src/low/parts", "src/high", "src/new")}, 1,
     ["src/new/ has no line in docs/layout.md"]),
    ("a line whose folder is gone", {"folders": ("src/low", "src/high")}, 1,
     ["docs/layout.md names src/low/parts/, which does not exist"]),
    ("a room on another floor", {"floors": 'set(floors\n  "low high")\n'}, 1,
     ["docs/layout.md puts src/high/ on floor 1, cmake/check_layers.cmake on floor 0"]),
]
failures = []
for name, tree, want_code, want_lines in cases:
    with tempfile.TemporaryDirectory(prefix="layout-check-") as root:
        make_tree(root, **tree)
        code, report = run(root)
    if code != want_code:
        failures.append(f"{name}: exit code {code}, expected {want_code}\n{report}")
    for line in want_lines:
        if line not in report.splitlines():
            failures.append(f"{name}: the report lacks {line!r}\n{report}")
    if want_code == 0 and report:
        failures.append(f"{name}: the report is not empty\n{report}")
if failures:
    print("\n".join(failures))
    sys.exit(1)
print("the layout check held the fixture trees as it should")
