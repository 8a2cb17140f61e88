#!/usr/bin/env python3
"""Lists every link an object in src/ takes (sink, owner, hook, callback, handler, log, factory, runner,
maker ...: a set.../install... function declared in a header of src/ whose name says it hands over
something to call or to report to, and the members of a `struct Hooks`) with the places in src/ that
make it. A link that nothing in src/ makes is made only by tests: the program never does what the test
shows. Such a link fails the check unless tools/check-connections.allow names it with the reason nothing
in the program needs it; an allowed link that gained callers, or that is gone, fails too, so the list
stays true.

Links are matched by name: a name several classes share counts as made when any of them is called.

    tools/check-connections.py            # the list, then what is wrong; exit code 1 when anything is
    tools/check-connections.py --root DIR --allow FILE
"""

import os
import re
import sys

from allow_list import check_arguments, read_allow, report

# The words a link's name ends in: what it hands over is called or written to later.
LINK_WORDS = ("Sink", "Owner", "Hook", "Callback", "Handler", "Log", "Factory", "Runner", "Maker", "Opener",
              "Listener", "Reporter", "Resolver", "Host", "Server", "Target", "Manager", "Window",
              "Environment", "Line", "Clock", "Instance", "Definitions", "Program", "Function", "Delegate")
SETTER = re.compile(r"\b((?:set|install)[A-Z]\w*)\s*\(")
HOOKS = re.compile(r"\bstruct\s+Hooks\s*\{(.*?)\};", re.S)
HOOK_MEMBER = re.compile(r"std::function<[^;]*>\s+(\w+)\s*;")
CALL_CONTEXT = ("(", ")", "[", ",", "=", "!", "&&", "||", "?", ":", "{", "}", ";", "return", "else", "<<")


def is_link(name):
    return name.startswith("install") or name.endswith(LINK_WORDS)


def source_files(root, suffixes):
    for folder, dirs, files in os.walk(os.path.join(root, "src")):
        dirs.sort()
        for file in sorted(files):
            if file.endswith(suffixes):
                yield os.path.join(folder, file)


def code_lines(path):
    """The file's lines without // comments and without the insides of /* */ comments."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    text = re.sub(r"/\*.*?\*/", lambda m: "\n" * m.group(0).count("\n"), text, flags=re.S)
    return [re.sub(r"//.*", "", line) for line in text.split("\n")]


def declared_links(root):
    """Link name -> the headers (relative) that declare it; and the names that are hooks."""
    links = {}
    hooks = set()
    for path in source_files(root, (".h", ".hpp")):
        lines = code_lines(path)
        relative = os.path.relpath(path, root)
        for line in lines:
            for match in SETTER.finditer(line):
                if is_link(match.group(1)) and not is_call(line, match.start(1)):
                    links.setdefault(match.group(1), set()).add(relative)
        for block in HOOKS.finditer("\n".join(lines)):
            for member in HOOK_MEMBER.finditer(block.group(1)):
                links.setdefault(member.group(1), set()).add(relative)
                hooks.add(member.group(1))
    return links, hooks


def is_call(line, start):
    """Whether the name starting at `start` is used there rather than declared or defined."""
    before = line[:start].rstrip()
    if before.endswith((".", "->")):
        return True
    # Class::name( is a call when no type stands before the qualified name.
    before = re.sub(r"(?:\w+(?:<[^<>]*>)?::)+$", "", before).rstrip()
    return before == "" or before.endswith(CALL_CONTEXT)


def callers(root, names, hooks):
    """Link name -> the files of src/ (relative, without extension) that make it: a setter is made by a
    call, a hook by an assignment (calling a hook uses it, it does not make it)."""
    found = {name: set() for name in names}
    pattern = re.compile(r"\b(" + "|".join(sorted(map(re.escape, names))) + r")\b(\s*\()?")
    for path in source_files(root, (".h", ".hpp", ".cpp", ".cc")):
        relative = os.path.splitext(os.path.relpath(path, os.path.join(root, "src")))[0]
        for line in code_lines(path):
            for match in pattern.finditer(line):
                name = match.group(1)
                if name not in hooks:
                    if match.group(2) and is_call(line, match.start(1)):
                        found[name].add(relative)
                elif re.match(r"\s*=[^=]", line[match.end(1):]) and not re.search(r"\w\s+$", line[:match.start(1)]):
                    found[name].add(relative)
    return found


def main():
    _, root, allow_path = check_arguments(__file__, __doc__, "check-connections.allow")

    links, hooks = declared_links(root)
    made = callers(root, links, hooks) if links else {}
    allowed, problems = read_allow(allow_path)

    for name in sorted(links, key=str.lower):
        where = ", ".join(sorted(made[name]))
        if where:
            print(f"{name} -> {where}")
        elif name in allowed:
            print(f"{name} -> (none) allowed: {allowed[name]}")
        else:
            print(f"{name} -> (none)")
            problems.append(f"MISSING: {name} (declared in {', '.join(sorted(links[name]))}) has no caller in "
                            "src/: make the program connect it, or name it in the allow list with the reason "
                            "nothing in the program needs it")
    for name in sorted(allowed, key=str.lower):
        if name not in links:
            problems.append(f"GONE: {name} is in the allow list but no header of src/ declares it any more")
        elif made[name]:
            problems.append(f"CONNECTED: {name} is in the allow list but is made by {', '.join(sorted(made[name]))}:"
                            " take it off the list")

    if report(problems):
        return 1
    print(f"\n{len(links)} links, {len(allowed)} allowed without a caller")
    return 0


if __name__ == "__main__":
    sys.exit(main())
