#!/usr/bin/env python3
"""The layout check on a small tree it builds in a folder of its own: the tree as its layout describes it
passes; a room's folder without its line, a line whose folder is gone, a room on another floor than the
layer check's, a prefix in use without its line in the key of names and a key line no name begins with
each fail it, naming what is wrong."""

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

## Names
| prefix | what it stands for |
|---|---|
| `Zorv` | the tree's own framework |

## Build
A target is a word the prose writes in small letters.
"""
FLOORS = 'set(floors\n  "low"\n  "high")\n'


# Two names begin with Zorv, which the key explains; two with Target, a word of the language.
SOURCES = {
    "src/high/ZorvTarget.h": "// The high room's target.\nclass ZorvTarget {};\nstruct ZorvPart {\n};\n",
    "src/high/TargetList.h": "class TargetPlace : public ZorvTarget {};\n",
}


def make_tree(root, layout=LAYOUT, floors=FLOORS, folders=("src/low/parts", "src/high", "sim/peer"),
              sources=SOURCES):
    for folder in ("docs", "cmake") + tuple(folders):
        os.makedirs(os.path.join(root, folder), exist_ok=True)
    for name, text in sources.items():
        if os.path.isdir(os.path.dirname(os.path.join(root, name))):
            with open(os.path.join(root, name), "w", encoding="utf-8") as handle:
                handle.write(text)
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
    ("a prefix without its line in the key",
     {"sources": dict(SOURCES, **{"src/low/QuelFile.h": "class QuelBlock {};\n"})}, 1,
     ["2 names in src/ begin with Quel (QuelBlock, QuelFile, ...), and docs/layout.md's key of names has no "
      "line for it"]),
    ("capitals before a name without their line",
     {"sources": dict(SOURCES, **{"src/low/XRead.h": "struct XWrite : XRead {};\nclass XRead;\n"})}, 1,
     ["2 names in src/ begin with X (XRead, XWrite, ...), and docs/layout.md's key of names has no line for "
      "it"]),
    ("a key line no name begins with", {"sources": {"src/high/TargetList.h": "class TargetPlace {};\n"}}, 1,
     ["docs/layout.md's key of names explains Zorv, which no name in src/ begins with"]),
    ("no key of names", {"layout": LAYOUT.split("\n## Names")[0]}, 1,
     ['docs/layout.md has no key of names under "## Names"']),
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
