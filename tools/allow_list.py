"""The allow lists of the source checks: one name a line, then the reason it is allowed; '#' starts a comment."""

import os
import sys


def read_allow(path):
    """Allowed name -> reason, and a problem line for each name allowed without a reason."""
    allowed = {}
    problems = []
    if not os.path.exists(path):
        return allowed, problems
    with open(path, encoding="utf-8") as handle:
        for number, line in enumerate(handle, 1):
            line = line.split("#", 1)[0].strip()
            if not line:
                continue
            name, _, reason = line.partition(" ")
            if not reason.strip():
                problems.append(f"{os.path.basename(path)}:{number}: {name} is allowed without a reason")
            allowed[name] = reason.strip()
    return allowed, problems


def report(problems):
    """Prints the problems on the error stream after a blank line; true when there were any."""
    if problems:
        print(file=sys.stderr)
        for problem in problems:
            print(problem, file=sys.stderr)
    return bool(problems)
