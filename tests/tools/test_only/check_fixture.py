#!/usr/bin/env python3
"""The test-only check on a small tree: a function only a test calls (though another class's function of
that name is the program's), a virtual no code of the tree calls and a default the program runs that only a
test overrides fail it, an allow-list entry whose function is gone fails too, and so does one still marked
"untriaged"; a function the program calls, takes by address, names in a string, an override of an outside
base, an exported function, an allowed one and a local variable that shares a test's name pass."""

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
expected_err = ["TEST ONLY: Panel::height (declared at src/lib/Panel.h:", "TEST ONLY: Panel::repaintSelf",
                "TEST ONLY: Panel::order (declared at src/lib/Panel.h:", "GONE: removedLongAgo",
                "UNTRIAGED: Panel::notYetDecided (declared at src/lib/Panel."]
for wanted in expected_err:
    if wanted not in result.stderr:
        failures.append(f"the report lacks {wanted!r}")
for passing in ("Panel::resizeTo", "Panel::width", "Panel::onTimer", "Panel::paintEvent", "exportedEntry",
                "Panel::keptForTheTests", "blocker", "Panel::redrawAll", "Gauge::height"):
    if f"TEST ONLY: {passing} " in result.stderr:
        failures.append(f"{passing} was reported")
if not any(line.startswith("Panel::keptForTheTests (") and line.endswith("allowed: accessor for the tests")
           for line in result.stdout.splitlines()):
    failures.append("the allowed name is not listed with its reason")
if failures:
    print("\n".join(failures))
    print("--- output\n" + result.stdout + "--- report\n" + result.stderr)
    sys.exit(1)
print("the check failed on the fixture as it should")
