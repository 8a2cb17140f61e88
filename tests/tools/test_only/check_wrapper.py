#!/usr/bin/env python3
"""The test-only check on a tree whose program calls a function only inside a test seam: the seam is a
function of the program that only tests reach, so the call inside it is the tests' and the function it calls
fails the check, while one the program also calls from main's road passes, and so does the seam itself,
named in the allow list. A test's call on an object of unclear class counts for every function of that name,
Dial's included, which the program never calls and which therefore fails too."""

import os
import subprocess
import sys

here = os.path.dirname(os.path.abspath(__file__))
checker = sys.argv[1]
result = subprocess.run([sys.executable, checker, "--root", os.path.join(here, "wrapper_tree")],
                        capture_output=True, text=True, check=False)
failures = []
if result.returncode != 1:
    failures.append(f"exit code {result.returncode}, expected 1")
for wanted in ("TEST ONLY: Meter::calibrate (declared at src/lib/Meter.h:", "TEST ONLY: Dial::calibrate "):
    if wanted not in result.stderr:
        failures.append(f"the report lacks {wanted!r}")
for passing in ("Meter::zero", "Meter::reset", "Meter::start", "Meter::driveForTests"):
    if f"TEST ONLY: {passing} " in result.stderr:
        failures.append(f"{passing} was reported")
if failures:
    print("\n".join(failures))
    print("--- output\n" + result.stdout + "--- report\n" + result.stderr)
    sys.exit(1)
print("the call inside the test seam counted as the tests'")
