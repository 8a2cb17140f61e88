#!/usr/bin/env python3
"""Lists every fixed-time wait in tests/: a sleep, or an event loop run for a set time. A test waits for the
state it needs (tests/support/Eventually.h: `eventually`, the display's window searches and `giveKeyboard`;
tests/support/WaitFor.h: `waitFor` for a test's own event loop), never for a time a quiet machine needs: on a
busy one the time passes before the state is there, and the test fails at random. A poll loop of its own
counts too, so that every wait shares the one helper and its long limit.

A fixed wait is kept only with its reason in tools/check-test-waits.allow: a stand-in that is slow on
purpose (a fake device's work, a key held down), or a wait that shows nothing happens meanwhile. An entry
names the file and the test or function the wait stands in (`tests/a/BTest.cpp:Suite.Name`,
`tests/a/Rig.h:Rig::poll`), with `/2`, `/3` ... for the second and third wait there; an entry that no wait
matches any more fails as well, so the list stays true.

    tools/check-test-waits.py                    # the waits not allowed; exit code 1 when there are any
    tools/check-test-waits.py --list             # every fixed wait and its entry name, one a line
    tools/check-test-waits.py --root DIR --allow FILE
"""

import os
import re
import sys

from allow_list import check_arguments, read_allow, report

# The helpers themselves, whose polling is the one every test shares.
HELPERS = {"tests/support/Eventually.h", "tests/support/WaitFor.h"}
CXX_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
CXX_WAIT = re.compile(r"(?<![\w.])(?:(?:std::)?this_thread::sleep_for|(?:std::)?this_thread::sleep_until|"
                      r"(?:::)?usleep|(?:::)?nanosleep|(?:::)?sleep|QThread::(?:m|u)?sleep|msleep|"
                      r"QTest::qWait|QTest::qSleep|runEventsFor)\s*\(")
PY_WAIT = re.compile(r"\btime\.sleep\s*\(|^\s*from\s+time\s+import\s+sleep\b", re.M)
SH_WAIT = re.compile(r"(?:^|[;&|]\s*|\bthen\s+|\bdo\s+)sleep\s+[0-9.]", re.M)
TEST_MACRO = re.compile(r"\b(?:TEST|TEST_F|TEST_P|TYPED_TEST|TYPED_TEST_P)\s*\(\s*(\w+)\s*,\s*(\w+)\s*\)\s*$")
FUNCTION = re.compile(r"((?:\w+::)*~?\w+)\s*\([^()]*(?:\([^()]*\)[^()]*)*\)\s*(?:const\s*)?(?:override\s*)?"
                      r"(?:noexcept\s*)?(?:->\s*[\w:<>,\s\*&]+)?(?::[^{}]*)?$", re.S)
CLASS = re.compile(r"\b(?:class|struct)\s+(\w+)[^;{}()]*$")
NOT_FUNCTIONS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof"}


def strip_cxx(text):
    """The text with comments, strings and character literals blanked, line breaks kept."""
    out = []
    i, n = 0, len(text)
    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            out.append(" " * (end - i))
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif text.startswith('R"', i) and (i == 0 or not (text[i - 1].isalnum() or text[i - 1] == "_")):
            delimiter = text[i + 2:text.find("(", i + 2)]
            end = text.find(")" + delimiter + '"', i)
            end = n if end < 0 else end + len(delimiter) + 2
            out.append(re.sub(r"[^\n]", " ", text[i:end]))
            i = end
        elif c in "\"'" and not (c == "'" and i > 0 and text[i - 1].isalnum()):
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(" " * (min(j + 1, n) - i))
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def cxx_scopes(code):
    """The named scopes open after each brace or semicolon of the code, innermost last, by offset."""
    stack = []  # (name or None, the header's start when the brace is an initializer's)
    header_start = 0
    events = []
    for match in re.finditer(r"[{};]", code):
        ch = match.group()
        if ch == "{":
            before = code[header_start:match.start()].rstrip()
            if before.endswith(("=", "(", ",", "return", "{")):
                # A braced initializer (a default argument's too): the header it stands in goes on.
                stack.append((None, header_start))
                continue
            header = " ".join(before.split())
            stack.append((scope_name(header), None))
        elif ch == "}":
            if stack:
                _, resume = stack.pop()
                if resume is not None:
                    header_start = resume
                    continue
        elif stack and stack[-1][1] is not None:
            continue
        header_start = match.end()
        events.append((match.end(), [name for name, _ in stack]))
    return events


def scope_name(header):
    test = TEST_MACRO.search(header)
    if test:
        return ("test", f"{test.group(1)}.{test.group(2)}")
    klass = CLASS.search(header)
    if klass:
        return ("class", klass.group(1))
    function = FUNCTION.search(header)
    if function and function.group(1) not in NOT_FUNCTIONS and \
            not re.search(r"\]\s*(?:\([^()]*\))?\s*(?:mutable\s*)?(?:->[^{}]*)?$", header):
        return ("function", function.group(1))
    return None


def scope_at(events, offset):
    names = []
    for end, stack in events:
        if end > offset:
            break
        names = stack
    # The innermost test or function, named with its class when it stands in one.
    named = [entry for entry in names if entry]
    for index in range(len(named) - 1, -1, -1):
        kind, name = named[index]
        if kind == "test":
            return name
        if kind == "function":
            classes = [n for k, n in named[:index] if k == "class"]
            if classes and "::" not in name:
                return f"{classes[-1]}::{name}"
            return name
    classes = [n for k, n in named if k == "class"]
    return classes[-1] if classes else "(file)"


def line_of(text, offset):
    return text.count("\n", 0, offset) + 1


def python_scope(text, offset):
    name = "(file)"
    for match in re.finditer(r"^\s*def\s+(\w+)", text[:offset], re.M):
        name = match.group(1)
    return name


def waits(root):
    """(entry name, file, line, text of the line) for every fixed wait under tests/."""
    found = []
    top = os.path.join(root, "tests")
    for current, dirs, names in os.walk(top):
        dirs.sort()
        for file_name in sorted(names):
            path = os.path.join(current, file_name)
            relative = os.path.relpath(path, root).replace(os.sep, "/")
            if relative in HELPERS:
                continue
            if file_name.endswith(CXX_SUFFIXES):
                kind = "cxx"
            elif file_name.endswith(".py"):
                kind = "py"
            elif file_name.endswith(".sh"):
                kind = "sh"
            else:
                continue
            with open(path, encoding="utf-8", errors="replace") as handle:
                text = handle.read()
            if kind == "cxx":
                code = strip_cxx(text)
                matches = [m for m in CXX_WAIT.finditer(code) if not is_declaration(code, m)]
                events = cxx_scopes(code) if matches else []
                scopes = [scope_at(events, m.start()) for m in matches]
            else:
                pattern = PY_WAIT if kind == "py" else SH_WAIT
                matches = list(pattern.finditer(text))
                scopes = [python_scope(text, m.start()) if kind == "py" else "(file)" for m in matches]
            seen = {}
            lines = text.split("\n")
            for match, scope in zip(matches, scopes):
                seen[scope] = seen.get(scope, 0) + 1
                name = f"{relative}:{scope}" + (f"/{seen[scope]}" if seen[scope] > 1 else "")
                number = line_of(text, match.start())
                found.append((name, relative, number, lines[number - 1].strip()))
    return found


def is_declaration(code, match):
    """A definition of a waiting function (its name after a type), not a call of it."""
    before = code[max(0, match.start() - 40):match.start()]
    return re.search(r"\b(?:void|inline|static|bool|int)\s+$", before) is not None


def main():
    arguments, root, allow_path = check_arguments(__file__, __doc__, "check-test-waits.allow",
                                                  [("--list", "list every fixed wait with its place")])
    found = waits(root)
    if arguments.list:
        for name, _, number, line in found:
            print(f"{name}\t{number}\t{line}")
        return 0
    allowed, problems = read_allow(allow_path)
    names = {name for name, _, _, _ in found}
    for name, relative, number, line in found:
        if name not in allowed:
            problems.append(f"{relative}:{number}: a fixed wait ({line}); wait for the state the test needs "
                            f"(tests/support/Eventually.h), or give {name} its reason in "
                            f"{os.path.basename(allow_path)}")
    for name in sorted(set(allowed) - names):
        problems.append(f"{os.path.basename(allow_path)}: {name} names no fixed wait any more")
    if report(problems):
        return 1
    print(f"{len(found)} fixed waits in tests/, each with its reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
