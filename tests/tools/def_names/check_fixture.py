#!/usr/bin/env python3
"""The definition-name check on a small tree: names the schema lacks, read directly, through a helper and
through a lambda, at the root and as the wrong kind, a tree the map does not name and an entry of the map
no read uses all fail it; what the schema declares and what a tree without a schema reads pass."""

import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
checker = sys.argv[1]
result = subprocess.run([sys.executable, checker, "--root", os.path.join(here, "tree")], capture_output=True,
                        text=True, check=False)
failures = []
if result.returncode != 1:
    failures.append(f"exit code {result.returncode}, expected 1")
expected = [
    "MISSING: src/app/reader.cpp:9: the program reads the record or field Block at the root of DefCpu",
    "MISSING: src/app/reader.cpp:13: the program reads the field Kind at the root of DefCpu",
    "MISSING: src/app/reader.cpp:14 (through numberOf (src/app/helpers.h:5)): the program reads the field Elemsize",
    "MISSING: src/app/reader.cpp:16: the program reads the record Name at the root of DefCpu",
    "MISSING: src/app/reader.cpp:19 (through text (src/app/reader.cpp:18)): the program reads the field Cache",
    "UNKNOWN TREE: src/app/reader.cpp:21: other (in src/app/reader.cpp) is read for Anything",
    "MISSING: src/app/reader.cpp:25 (through firstOf (src/app/helpers.h:12)): the program reads the record or field Mapper",
    "GONE: the map names the tree removed of src/app/gone.cpp",
]
for wanted in expected:
    if wanted not in result.stderr:
        failures.append(f"the report lacks {wanted!r}")
for unwanted in ("Memory at the root", " Min ", "Whatever"):
    if unwanted in result.stderr:
        failures.append(f"the report names {unwanted.strip()!r}, which passes")
if "src/app/reader.cpp:7 (through numberOf (src/app/helpers.h:5)): field Min of DefCpu" not in result.stdout:
    failures.append("the list lacks the read of Min through the helper")
if failures:
    print("\n".join(failures))
    print("--- output\n" + result.stdout + "--- report\n" + result.stderr)
    sys.exit(1)
print("the check failed on the fixture as it should")
