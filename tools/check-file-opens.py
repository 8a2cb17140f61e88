#!/usr/bin/env python3
"""Every place of the program outside the platform layer that opens, creates, renames or replaces a file by
its path. A path a user, a command, a profile or a definition names goes through the platform's one helper
for such files (src/platform/UserFiles.h): it reads only a file, never waits on a FIFO, writes where a link
leads and never replaces a folder, a FIFO or a device. What still opens a path itself is a file the program
makes and names on its own (its caches, its temporary files, the descriptors it checked), a device whose
opening is the job, or a file the helper has already vetted; each such place says so in
tools/check-file-opens.allow.

The check reads src/ (the platform layer, src/platform/, excepted) for: fopen, freopen, the system's open,
openat and creat, rename and its kin (std::rename, renameat, std::filesystem::rename and copy_file), the
file streams (std::ifstream, std::ofstream, std::fstream, std::filebuf) made with a name or opened by one,
and QFile or QSaveFile made with a name. Each is named by its file and the function it stands in
("src/KivDb/KivDbFile.cpp:KivDbFile::create"); a place that the allow list does not name with its reason
fails the check, and so does an entry that no place matches any more, so the list stays true.

    tools/check-file-opens.py                    # the places, then what is wrong; exit code 1 when anything is
    tools/check-file-opens.py --root DIR --allow FILE
"""

import os
import re
import sys

from allow_list import check_arguments, read_allow, report

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
EXCEPTED = ("src/platform/",)

# Comments, and the text of string and character literals (which may name an opener), blanked; the line
# breaks kept so that lines keep their numbers.
LITERALS = re.compile(r'R"([^(\s"]*)\((?:.|\n)*?\)\1"|"(?:[^"\\\n]|\\.)*"|\'(?:[^\'\\\n]|\\.)*\'|//[^\n]*'
                      r'|/\*(?:.|\n)*?\*/')

STREAM = r"std::(?:basic_)?(?:i|o)?f(?:stream|ilebuf)\b"
CALLS = [
    ("fopen", re.compile(r"(?<![\w.>:])(?:std::|::)?f(?:re)?open(?:64)?\s*\(")),
    ("open", re.compile(r"(?<![\w.>])::open(?:at)?(?:64)?\s*\(|(?<![\w.>:])openat\s*\(")),
    ("creat", re.compile(r"(?<![\w.>])::creat\s*\(")),
    ("rename", re.compile(r"(?<![\w.>:])(?:std::|::)?rename(?:at2?)?\s*\(|"
                          r"(?<![\w.>])(?:std::)?(?:filesystem|fs)::(?:rename|copy_file)\s*\(")),
    # A stream made with a name: a variable, a temporary, or one made by make_unique.
    ("stream", re.compile(STREAM + r"\s+\w+\s*[({]\s*[^)}\s]|" + STREAM + r"\s*[({]\s*[^)}\s]|"
                          r"make_(?:unique|shared)\s*<\s*" + STREAM + r"\s*>\s*\(\s*[^)\s]")),
    ("QFile", re.compile(r"\bQ(?:Save)?File\s+\w+\s*[({]\s*[^)}\s]|\bQ(?:Save)?File\s*[({]\s*[^)}\s]|"
                         r"\bQFile::(?:copy|rename|link)\s*\(")),
]
# The names a file declares as streams (its own and its header's members), whose open opens a path.
STREAM_NAMES = re.compile(r"(?:" + STREAM + r"|unique_ptr\s*<\s*" + STREAM + r"\s*>)\s*&?\s*(\w+)\s*[;{(=,)]")
KEYWORDS = {"if", "for", "while", "switch", "catch", "return", "sizeof", "decltype", "alignof", "static_cast",
            "reinterpret_cast", "const_cast", "dynamic_cast", "requires", "noexcept", "alignas", "typeid",
            "static_assert", "defined"}
AFTER_PARAMETERS = {"const", "volatile", "noexcept", "override", "final", "mutable", "&", "&&", "try"}
TOKEN = re.compile(r"[A-Za-z_]\w*|::|->|&&|\S")
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def stripped(text):
    def blank(match):
        found = match.group(0)
        if found[0] in "\"'R" and not found.startswith(("//", "/*")):
            quote = '"' if found[0] != "'" else "'"
            return quote + " " * 0 + quote
        return "\n" * found.count("\n")

    text = LITERALS.sub(blank, text)
    # Preprocessor lines name no opener that runs.
    return re.sub(r"(?m)^[ \t]*#(?:[^\n\\]|\\\n|\\.)*", lambda m: "\n" * m.group(0).count("\n"), text)


def tokens(text):
    return [(m.group(0), m.start()) for m in TOKEN.finditer(text)]


def matching_open(toks, close, opener, closer):
    depth = 0
    for i in range(close, -1, -1):
        if toks[i][0] == closer:
            depth += 1
        elif toks[i][0] == opener:
            depth -= 1
            if depth == 0:
                return i
    return -1


def qualified_name(toks, at):
    """The name that ends at token `at` with the qualifiers before it ("Class::name", "Class::~Class")."""
    parts = [toks[at][0]]
    i = at - 1
    if i >= 0 and toks[i][0] == "~":
        parts.insert(0, "~")
        i -= 1
    while i >= 1 and toks[i][0] == "::" and re.match(r"[A-Za-z_]", toks[i - 1][0]):
        parts.insert(0, toks[i - 1][0] + "::")
        i -= 2
    return "".join(parts), i


def function_head(toks, brace):
    """The function whose body the brace at `brace` opens, with the offset its name starts at (so that its
    initializer list counts as its own); None for any other block."""
    i = brace - 1
    while i >= 0 and toks[i][0] in AFTER_PARAMETERS:
        i -= 1
    # A trailing return type: skip back over "-> type".
    for j in range(i, max(i - 12, -1), -1):
        if toks[j][0] == "->":
            if j > 0 and toks[j - 1][0] == ")":
                i = j - 1
            break
        if toks[j][0] in (")", ";", "{", "}", "="):
            break
    if i < 0 or toks[i][0] != ")":
        return None
    while True:
        open_at = matching_open(toks, i, "(", ")")
        if open_at <= 0:
            return None
        name_at = open_at - 1
        name = toks[name_at][0]
        if name == "]" or not re.match(r"[A-Za-z_]", name) or name in KEYWORDS:
            return None  # a lambda, a cast or a statement's condition
        full, before = qualified_name(toks, name_at)
        # A constructor's initializer list: "X::X(a) : m(a), n{b} {" ends in a member's initializer.
        if before >= 0 and toks[before][0] in (",", ":"):
            j = before - 1
            if toks[before][0] == ",":
                while j >= 0 and toks[j][0] in (")", "}"):
                    opener = "(" if toks[j][0] == ")" else "{"
                    start = matching_open(toks, j, opener, toks[j][0])
                    if start <= 0:
                        return None
                    _, prior = qualified_name(toks, start - 1)
                    if prior < 0 or toks[prior][0] == ":":
                        j = prior - 1
                        break
                    if toks[prior][0] != ",":
                        return None
                    j = prior - 1
            while j >= 0 and toks[j][0] in AFTER_PARAMETERS:
                j -= 1
            if j < 0 or toks[j][0] != ")":
                return None
            i = j
            continue
        return full, toks[before + 1][1]


def class_head(toks, brace):
    """The class a brace opens ("struct Name ... {"), or None."""
    i = brace - 1
    depth = 0
    while i >= 0:
        t = toks[i][0]
        if t in (">", ")"):
            depth += 1
        elif t in ("<", "("):
            depth -= 1
        elif depth == 0 and t in (";", "{", "}"):
            return None
        elif depth == 0 and t in ("class", "struct", "union"):
            j = i + 1
            while j < brace and not re.match(r"[A-Za-z_]", toks[j][0]):
                j += 1
            # Skip export macros in capitals before the name.
            while j + 1 < brace and toks[j][0].isupper() and re.match(r"[A-Za-z_]", toks[j + 1][0]):
                j += 1
            return toks[j][0] if j < brace else None
        i -= 1
    return None


def places(text):
    """For each offset of the text, a function that tells the function it lies in."""
    toks = tokens(text)
    scopes = []  # (kind, name, start offset, end offset)
    stack = []
    for index, (token, offset) in enumerate(toks):
        if token == "{":
            head = function_head(toks, index)
            if head is not None:
                name, start = head
                owner = next((n for k, n, _ in reversed(stack) if k == "class"), None)
                if owner and "::" not in name:
                    name = owner + "::" + name
                stack.append(("function", name, start))
            else:
                cls = class_head(toks, index)
                stack.append(("class", cls, offset) if cls else ("block", None, offset))
        elif token == "}" and stack:
            kind, name, start = stack.pop()
            if kind == "function":
                scopes.append((name, start, offset))

    def at(offset):
        inside = [s for s in scopes if s[1] <= offset <= s[2]]
        if not inside:
            return "<file scope>"
        # The outermost function: a lambda's or a local class's code belongs to the function around it.
        return min(inside, key=lambda s: s[1])[0]

    return at


def source_files(root):
    top = os.path.join(root, "src")
    for current, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.relpath(os.path.join(current, name), root).replace(os.sep, "/")
                if not path.startswith(EXCEPTED):
                    yield path


def read(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
        return handle.read()


def findings(root):
    """Place ("path:function") -> [(line, kind)]."""
    found = {}
    paths = list(source_files(root))
    # Streams that are members, declared in a header the file includes, are opened through their objects
    # as well ("shell.logFile.open(...)").
    members = {}
    for path in paths:
        if path.endswith((".h", ".hpp")):
            members[path] = set(STREAM_NAMES.findall(stripped(read(root, path))))
    for path in paths:
        source = read(root, path)
        text = stripped(source)
        declared = set(STREAM_NAMES.findall(text))
        included = set()
        for name in INCLUDE.findall(source):
            for base in (os.path.dirname(path), "src"):
                candidate = os.path.normpath(os.path.join(base, name)).replace(os.sep, "/")
                if candidate in members:
                    included |= members[candidate]
                    break
        header = os.path.splitext(path)[0] + ".h"
        if header != path and header in members:
            declared |= members[header]
        hits = []
        for kind, pattern in CALLS:
            hits += [(m.start(), kind) for m in pattern.finditer(text)]
        if included - declared:
            names = "|".join(sorted(re.escape(n) for n in included - declared))
            through = re.compile(r"(?<=[.>])\s*(?:" + names + r")\s*(?:\.|->)\s*open\s*\(")
            hits += [(m.start(), "stream") for m in through.finditer(text)]
        if declared:
            names = "|".join(sorted(re.escape(n) for n in declared))
            opened = re.compile(r"(?<![\w.>])(?:" + names + r")\s*(?:\.|->)\s*(?:rdbuf\s*\(\s*\)\s*->\s*)?open\s*\(")
            hits += [(m.start(), "stream") for m in opened.finditer(text)]
        if not hits:
            continue
        at = places(text)
        for offset, kind in sorted(set(hits)):
            line = text.count("\n", 0, offset) + 1
            found.setdefault(f"{path}:{at(offset)}", []).append((line, kind))
    return found


def main():
    _, root, allow_path = check_arguments(__file__, __doc__, "check-file-opens.allow")
    allowed, problems = read_allow(allow_path)

    found = findings(root)
    for place in sorted(found):
        where = ", ".join(f"line {line} ({kind})" for line, kind in found[place])
        if place in allowed:
            print(f"{place} {where}: {allowed[place]}")
        else:
            print(f"{place} {where}")
            problems.append(f"RAW OPEN: {place} opens a path itself at {where}: route it through "
                            "src/platform/UserFiles.h, or name the place in tools/check-file-opens.allow with "
                            "the reason it may")
    for entry in sorted(allowed):
        if entry not in found:
            problems.append(f"GONE: {entry} is in the allow list but opens no path any more: take it off the list")
    if report(problems):
        return 1
    print(f"\n{len(found)} places open a path themselves, each with its reason")
    return 0


if __name__ == "__main__":
    sys.exit(main())
