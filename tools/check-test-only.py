#!/usr/bin/env python3
"""Lists every function or method defined in src/ that no code in src/ uses outside its own declarations
and definitions while a test does (tests/, fuzz/, bench/ and the simulators in sim/): the program never
runs what the test shows. Such a name fails the check unless tools/check-test-only.allow names it with
the reason ("test seam: the program's default is ...", "accessor for the tests", "unused: remove"); a name
still marked "untriaged" fails as well, and so does an allowed name that the program now uses, that tests
no longer use, or that is gone, so the list stays true.

Names are matched as words, not by class: a name several classes share counts as used when any use of it
stands in src/. A use is any appearance that is not a declaration or definition: a call, a member taken by
address, a name in a string (looked up at run time), a slot named in a connection. An override of a base
class that src/ does not declare (Qt's event handlers, the standard library's) is called by that base and
counts as used, and so do the names a module exports (EXPORTS in CMake, extern "C").

    tools/check-test-only.py                     # the list, then what is wrong; exit code 1 when anything is
    tools/check-test-only.py --candidates        # every name the tests alone use, one a line, allowed or not
    tools/check-test-only.py --update-allow      # adds each new name to the allow list with the reason
                                                 # "untriaged: ..." (which fails until it is replaced),
                                                 # drops the gone ones
    tools/check-test-only.py --root DIR --allow FILE
"""

import argparse
import os
import re
import sys

from allow_list import read_allow, report

TEST_FOLDERS = ("tests", "fuzz", "bench", "sim")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
UNTRIAGED = "untriaged:"

KEYWORDS = set("""
alignas alignof and asm auto bool break case catch char class const consteval constexpr constinit const_cast
continue co_await co_return co_yield decltype default delete do double dynamic_cast else enum explicit export
extern false float for friend goto if inline int long mutable namespace new noexcept not nullptr operator or
private protected public register reinterpret_cast requires return short signed sizeof static static_assert
static_cast struct switch template this thread_local throw true try typedef typeid typename union unsigned using
virtual void volatile wchar_t while override final defined main
""".split())

WORD = re.compile(r"[A-Za-z_]\w*")
TYPE_NAME = re.compile(r"\b(?:class|struct|union|enum(?:\s+class)?)\s+(?:\[\[[^\]]*\]\]\s*)?([A-Za-z_]\w*)")
QUALIFIERS = re.compile(r"(?:~?\w+(?:<[^<>]*>)?::)+$")
# What stands before a name that is used, not declared.
USE_CONTEXT = ("(", "[", ",", "=", "!", "&&", "||", "?", ":", "{", "}", ";", "<<", ">>", "+", "-", "/", "%", "|",
               "^", "<", "~", ")")
USE_WORDS = {"return", "else", "throw", "case", "new", "delete", "co_return", "co_await", "emit", "and", "or",
             "not", "sizeof", "decltype", "noexcept", "alignof", "typeid", "do", "goto"}
STRING = re.compile(r'"(?:[^"\\\n]|\\.)*"')


def files(root, folder):
    top = os.path.join(root, folder)
    for current, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.join(current, name)


def code_text(path):
    """The file without comments; string literals kept, as names in them are looked up at run time."""
    with open(path, encoding="utf-8", errors="replace") as handle:
        text = handle.read()
    out = []
    i = 0
    n = len(text)
    while i < n:
        c = text[i]
        if c == "/" and text.startswith("//", i):
            j = text.find("\n", i)
            i = n if j < 0 else j
        elif c == "/" and text.startswith("/*", i):
            j = text.find("*/", i + 2)
            j = n if j < 0 else j + 2
            out.append("\n" * text.count("\n", i, j))
            i = j
        elif c == '"' or c == "'":
            if c == '"' and i > 0 and text[i - 1] == "R":
                m = re.match(r'"([^(]*)\(', text[i:])
                if m:
                    end = text.find(")" + m.group(1) + '"', i)
                    end = n if end < 0 else end + len(m.group(1)) + 2
                    out.append(text[i:end])
                    i = end
                    continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            out.append(text[i:j + 1])
            i = j + 1
        else:
            j = i
            while j < n and text[j] not in "/\"'":
                j += 1
            if j == i:
                j += 1
            out.append(text[i:j])
            i = j
    return "".join(out)


def is_declaration(line, start, end):
    """Whether the name at line[start:end] is declared or defined there rather than used."""
    if line.lstrip().startswith("#") or not line[end:].lstrip().startswith("("):
        return False
    before = line[:start].rstrip()
    if before.endswith((".", "->")):
        return False
    qualified = QUALIFIERS.search(before)
    if qualified:
        before = before[:qualified.start()].rstrip()
    if before == "" or before.endswith(USE_CONTEXT):
        return False
    last = before[-1]
    if last in "*&>":
        # `T* name(`, `T& name(`, `vector<T> name(` declare; `a * name(`, `&Class::name`, `a > name(` use.
        return len(before) > 1 and (before[-2].isalnum() or before[-2] in "_>*&")
    if last.isalnum() or last == "_":
        return re.search(r"\w+$", before).group(0) not in USE_WORDS
    return False


def scan(root):
    """Per name: src declaration sites (file:line), src use count, and the test files that use it; the
    names declared virtual in src, the names declared override in src, type names and exported names."""
    declared = {}
    src_uses = {}
    virtual = set()
    overrides = set()
    types = set()
    exported = set()
    for path in files(root, "src"):
        relative = os.path.relpath(path, root)
        text = code_text(path)
        types.update(TYPE_NAME.findall(text))
        extern_c = 'extern "C"' in text
        source = path.endswith((".cpp", ".cc"))
        for number, line in enumerate(text.split("\n"), 1):
            quoted = [m.span() for m in STRING.finditer(line)]
            # In a source file an indented line ending in ";" declares a local variable, not a function.
            local = source and line[:1].isspace() and line.rstrip().endswith(";")
            for match in WORD.finditer(line):
                name = match.group(0)
                if name in KEYWORDS or name[0].isdigit():
                    continue
                in_string = any(a <= match.start() < b for a, b in quoted)
                if not in_string and is_declaration(line, match.start(), match.end()):
                    if local:
                        continue
                    declared.setdefault(name, []).append(f"{relative}:{number}")
                    if re.search(r"\bvirtual\b", line[:match.start()]):
                        virtual.add(name)
                    tail = line[match.end():]
                    if re.search(r"\)\s*(?:const\s*)?(?:noexcept\s*)?(?:override|final)\b", tail):
                        overrides.add(name)
                    if extern_c and re.search(r'extern\s+"C"', line):
                        exported.add(name)
                else:
                    src_uses[name] = src_uses.get(name, 0) + 1
    for folder, _, names in os.walk(os.path.join(root, "src")):
        if "CMakeLists.txt" in names:
            with open(os.path.join(folder, "CMakeLists.txt"), encoding="utf-8") as handle:
                cmake = handle.read()
            for block in re.finditer(r"\bEXPORTS\s+([^)]*?)(?=\b(?:LINK|SOURCES|SUBDIR)\b|\))", cmake):
                exported.update(WORD.findall(block.group(1)))
    build = os.path.join(root, "cmake", "KivBuild.cmake")
    if os.path.exists(build):
        with open(build, encoding="utf-8") as handle:
            for block in re.finditer(r"set\(\w*EXPORTS\s+([^)]*)\)", handle.read()):
                exported.update(WORD.findall(block.group(1)))
    test_uses = {}
    for folder in TEST_FOLDERS:
        for path in files(root, folder):
            relative = os.path.relpath(path, root)
            for name in set(WORD.findall(code_text(path))):
                if name in declared:
                    test_uses.setdefault(name, set()).add(relative)
    return declared, src_uses, virtual, overrides, types, exported, test_uses


def candidates(root):
    declared, src_uses, virtual, overrides, types, exported, test_uses = scan(root)
    found = {}
    for name, sites in declared.items():
        if name in types or name.startswith("operator") or name.isupper():
            continue
        if src_uses.get(name, 0) > 0 or name in exported:
            continue
        # Called by a base class outside src/ (Qt, the standard library).
        if name in overrides and name not in virtual:
            continue
        if name not in test_uses:
            continue
        found[name] = (sites, sorted(test_uses[name]))
    return found


def update_allow(path, found, allowed):
    """Keeps the reasons of names still found, adds the new names as untriaged, drops the rest."""
    header = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("#") or not line.strip():
                    header.append(line.rstrip("\n"))
                else:
                    break
    lines = header or ["# Functions of src/ that only tests use, each with the reason (read by tools/check-test-only.py:",
                       "# the name, then the reason, on one line).", ""]
    for name in sorted(found, key=str.lower):
        sites, tests = found[name]
        reason = allowed.get(name) or f"{UNTRIAGED} declared at {sites[0]}, used by {tests[0]}"
        lines.append(f"{name} {reason}")
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--root", default=os.path.dirname(here), help="the tree whose src/ and tests are read")
    parser.add_argument("--allow", help="the allow list (default: tools/check-test-only.allow of the root)")
    parser.add_argument("--candidates", action="store_true", help="only list the names the tests alone use")
    parser.add_argument("--update-allow", action="store_true", help="bring the allow list up to date")
    arguments = parser.parse_args()
    root = os.path.abspath(arguments.root)
    allow_path = arguments.allow or os.path.join(root, "tools", "check-test-only.allow")

    found = candidates(root)
    allowed, problems = read_allow(allow_path)
    if arguments.candidates:
        for name in sorted(found, key=str.lower):
            sites, tests = found[name]
            print(f"{name} {sites[0]} {' '.join(tests)}")
        return 0
    if arguments.update_allow:
        update_allow(allow_path, found, allowed)
        print(f"{allow_path}: {len(found)} names")
        return 0

    for name in sorted(found, key=str.lower):
        sites, tests = found[name]
        if name in allowed and allowed[name].startswith(UNTRIAGED):
            print(f"{name} ({sites[0]}) {allowed[name]}")
            problems.append(f"UNTRIAGED: {name} (declared at {', '.join(sites[:3])}) stands in the allow list "
                            "without a decision: make the program use it, remove it, or replace \"untriaged\" "
                            "by the reason it stays")
        elif name in allowed:
            print(f"{name} ({sites[0]}) allowed: {allowed[name]}")
        else:
            print(f"{name} ({sites[0]}) used only by {', '.join(tests)}")
            problems.append(f"TEST ONLY: {name} (declared at {', '.join(sites[:3])}) is used by "
                            f"{', '.join(tests[:3])} and by nothing in src/: make the program use it, remove it, "
                            "or name it in the allow list with the reason")
    for name in sorted(allowed, key=str.lower):
        if name not in found:
            problems.append(f"GONE: {name} is in the allow list but is no longer a function that only tests "
                            "use (the program uses it, no test does, or it is gone): take it off the list")

    if report(problems):
        return 1
    print(f"\n{len(found)} functions only tests use, all allowed with their reasons")
    return 0


if __name__ == "__main__":
    sys.exit(main())
