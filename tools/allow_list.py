"""The allow lists of the source checks: one name a line, then the reason it is allowed; '#' starts a comment."""

import argparse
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


def check_arguments(script, doc, allow_file, switches=()):
    """The arguments of a check with an allow list: --root, the tree it reads (by default the one the check's
    own script stands in), --allow, its list (by default tools/<allow_file> of the root), and the switches,
    (flag, help) pairs that are on or off. Gives the arguments, the root and the allow list's path."""
    parser = argparse.ArgumentParser(description=doc.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(os.path.abspath(script))),
                        help="the tree whose sources are read")
    parser.add_argument("--allow", help=f"the allow list (default: tools/{allow_file} of the root)")
    for flag, text in switches:
        parser.add_argument(flag, action="store_true", help=text)
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    return arguments, root, arguments.allow or os.path.join(root, "tools", allow_file)
