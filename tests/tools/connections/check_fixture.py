#!/usr/bin/env python3
"""The connection check on a small tree: a sink nobody gives, a hook never assigned, an allow-list entry
that gained a caller and one whose link is gone all fail it; the links the program makes are listed with
their callers."""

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
expected_out = ["setMessageSink -> app/main", "setOwner -> app/main", "atStart -> app/main",
                "setErrorSink -> (none)", "atExit -> (none)"]
expected_err = ["MISSING: setErrorSink (declared in src/lib/Reporter.h)", "MISSING: atExit",
                "CONNECTED: setClock is in the allow list but is made by app/main",
                "GONE: setRemovedSink"]
lines = result.stdout.splitlines()
for wanted in expected_out:
    if wanted not in lines:
        failures.append(f"the list lacks the line {wanted!r}")
for wanted in expected_err:
    if wanted not in result.stderr:
        failures.append(f"the report lacks {wanted!r}")
if any(line.startswith("setWidth") for line in lines):
    failures.append("a value setter was taken for a link")
if failures:
    print("\n".join(failures))
    print("--- output\n" + result.stdout + "--- report\n" + result.stderr)
    sys.exit(1)
print("the check failed on the fixture as it should")
