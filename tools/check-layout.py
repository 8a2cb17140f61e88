#!/usr/bin/env python3
"""Holds the layout in docs/layout.md against the tree: every folder of src/ (a room) and every folder of
a room has its line there, every line names a folder that exists, and the rooms stand on the floors that
cmake/check_layers.cmake gives them. Its key of names ("## Names") has a line for every prefix in use and
none for a prefix nothing begins with.

In the layout's code block, the lines below the one of src/ name the rooms two spaces in, each below the
line "floor N" of its floor, and a room's folders four spaces in, below their room:

      floor 3
      scanners/                         the scanner libraries ...
        Dwarvik/                        the ELF/DWARF scanner ...

A prefix is the first word of a name in src/ (a class or struct, a file, a deliverable): a capitalised word
with the digits behind it (`Kiv`, `Dwarf2`) or the capitals before one (`I` of `IOrvEmu`, `IP`). It is in
use when two names or more begin with it, and it is the project's own when it is capitals only or a word
that neither a comment of src/ nor the prose of the README and docs/ writes in small letters: `Target` is
a word of the language, `Orv` and `Cvr` are not. The key's first table names its prefixes in backticks in
its first column, several to a row where one line explains them together.

    tools/check-layout.py                 # what is wrong, if anything; exit code 1 then
    tools/check-layout.py --root DIR
"""

import argparse
import os
import re
import sys

NAMED = re.compile(r"^( {2}| {4})([^\s/]+)/(?:\s|$)")
FIRST_WORD = re.compile(r"[A-Z]+(?=[A-Z][a-z])|[A-Z][a-z]+[0-9]*|[A-Z][0-9]+[a-z]*")
TYPE = re.compile(r"^\s*(?:class|struct)\s+([A-Za-z_]\w*)\s*(?:final\s*)?[:{]", re.M)
DELIVERABLE = re.compile(r"\b(?:kiv_module_library|add_executable)\(\s*([A-Za-z]\w*)")
COMMENT = re.compile(r"^\s*//(.*)$", re.M)
QUOTED = re.compile(r"\"[^\"]*\"|`[^`]*`|'[^']*'")
SMALL_WORD = re.compile(r"(?<![\w./-])[a-z]+(?![\w/(-])")
KEY_ROW = re.compile(r"^\|([^|]*)\|")
FLOOR = re.compile(r"^ {2}floor (\d+)\s*$")


def layout_lines(text):
    """The lines of the layout's code block that stand below the line of src/, up to the next top line."""
    section = text.split("\n## Layout", 1)
    if len(section) < 2:
        return None
    block = section[1].split("```", 2)
    if len(block) < 3:
        return None
    lines = block[1].split("\n")
    for at, line in enumerate(lines):
        if line.startswith("src/"):
            below = []
            for rest in lines[at + 1 :]:
                if rest and not rest.startswith(" "):
                    break
                below.append(rest)
            return below
    return None


def read_layout(lines, problems):
    """Room -> floor, and room -> its folders, as the layout names them."""
    floors, folders = {}, {}
    floor, room = None, None
    for line in lines:
        found = FLOOR.match(line)
        if found:
            floor, room = int(found.group(1)), None
            continue
        found = NAMED.match(line)
        if not found:
            continue
        name = found.group(2)
        if len(found.group(1)) == 2:
            if name in floors:
                problems.append(f"docs/layout.md names src/{name}/ twice")
            elif floor is None:
                problems.append(f"docs/layout.md names src/{name}/ before any floor")
            floors[name] = floor
            folders.setdefault(name, [])
            room = name
        elif room is None:
            problems.append(f"docs/layout.md names {name}/ under no room")
        elif name in folders[room]:
            problems.append(f"docs/layout.md names src/{room}/{name}/ twice")
        else:
            folders[room].append(name)
    return floors, folders


def layer_floors(path):
    """Room -> floor, from the floors list of the layer check."""
    with open(path, encoding="utf-8") as handle:
        text = handle.read()
    block = re.search(r"set\(floors\s*(.*?)\)", text, re.S)
    floors = {}
    if block:
        for floor, line in enumerate(re.findall(r'"([^"]*)"', block.group(1))):
            for room in line.split():
                floors[room] = floor
    return floors


def subfolders(path):
    return sorted(name for name in os.listdir(path) if os.path.isdir(os.path.join(path, name)))


def names_section(text):
    """The text of "## Names" up to the next heading of its level, and the text without it."""
    start = text.find("\n## Names")
    if start < 0:
        return None, text
    end = text.find("\n## ", start + 1)
    end = len(text) if end < 0 else end
    return text[start:end], text[:start] + text[end:]


def key_prefixes(section):
    """The prefixes in backticks in the first column of the section's first table."""
    prefixes, in_table = [], False
    for line in section.split("\n"):
        row = KEY_ROW.match(line)
        if not row:
            if in_table:
                break
            continue
        if not in_table:
            in_table = True  # the heading row
            continue
        prefixes += re.findall(r"`([^`]+)`", row.group(1))
    return prefixes


def names_in_use(src):
    """First word -> the names of src/ that begin with it."""
    names = {}
    for folder, _, files in os.walk(src):
        for name in files:
            found = [os.path.splitext(name)[0]]
            path = os.path.join(folder, name)
            if name.endswith((".h", ".cpp")):
                with open(path, encoding="utf-8", errors="replace") as handle:
                    found += TYPE.findall(handle.read())
            elif name == "CMakeLists.txt":
                with open(path, encoding="utf-8", errors="replace") as handle:
                    found += DELIVERABLE.findall(handle.read())
            for whole in found:
                word = FIRST_WORD.match(whole)
                if word:
                    names.setdefault(word.group(0), set()).add(whole)
    return names


def small_words(root, src, prose):
    """The words written in small letters in the comments of src/ and in the prose of the documents."""
    words = set()
    for folder, _, files in os.walk(src):
        for name in files:
            if not name.endswith((".h", ".cpp")):
                continue
            with open(os.path.join(folder, name), encoding="utf-8", errors="replace") as handle:
                for comment in COMMENT.findall(handle.read()):
                    if "namespace" not in comment:
                        words.update(SMALL_WORD.findall(QUOTED.sub("", comment)))
    for text in prose:
        text = re.sub(r"```.*?```", "", text, flags=re.S)
        words.update(SMALL_WORD.findall(QUOTED.sub("", text)))
    return words


def check_names(root, layout, problems):
    section, rest = names_section(layout)
    if section is None:
        problems.append("docs/layout.md has no key of names under \"## Names\"")
        return
    key = key_prefixes(section)
    src = os.path.join(root, "src")
    names = names_in_use(src)
    prose = [rest]
    docs = os.path.join(root, "docs")
    for path in [os.path.join(root, "README.md")] + [os.path.join(docs, name) for name in os.listdir(docs)
                                                    if name.endswith(".md") and name != "layout.md"]:
        if os.path.isfile(path):
            with open(path, encoding="utf-8") as handle:
                prose.append(handle.read())
    plain = small_words(root, src, prose)
    for word in sorted(names):
        begun = names[word]
        own = word.isupper() or re.sub(r"[0-9]+$", "", word).lower() not in plain
        if len(begun) > 1 and own and word not in key:
            some = ", ".join(sorted(begun)[:3])
            problems.append(f"{len(begun)} names in src/ begin with {word} ({some}, ...), and docs/layout.md's "
                            f"key of names has no line for it")
    seen = set()
    for word in key:
        if word in seen:
            problems.append(f"docs/layout.md's key of names explains {word} twice")
        seen.add(word)
        if word not in names:
            problems.append(f"docs/layout.md's key of names explains {word}, which no name in src/ begins with")


def check(root):
    problems = []
    with open(os.path.join(root, "docs", "layout.md"), encoding="utf-8") as handle:
        layout = handle.read()
    lines = layout_lines(layout)
    if lines is None:
        return ["docs/layout.md has no code block under \"## Layout\" with a line of src/"]
    floors, folders = read_layout(lines, problems)
    src = os.path.join(root, "src")
    for room in subfolders(src):
        if room not in floors:
            problems.append(f"src/{room}/ has no line in docs/layout.md")
            continue
        for folder in subfolders(os.path.join(src, room)):
            if folder not in folders[room]:
                problems.append(f"src/{room}/{folder}/ has no line in docs/layout.md")
    for room, named in folders.items():
        if not os.path.isdir(os.path.join(src, room)):
            problems.append(f"docs/layout.md names src/{room}/, which does not exist")
            continue
        for folder in named:
            if not os.path.isdir(os.path.join(src, room, folder)):
                problems.append(f"docs/layout.md names src/{room}/{folder}/, which does not exist")
    layers = layer_floors(os.path.join(root, "cmake", "check_layers.cmake"))
    for room, floor in floors.items():
        if room in layers and layers[room] != floor:
            problems.append(f"docs/layout.md puts src/{room}/ on floor {floor}, cmake/check_layers.cmake "
                            f"on floor {layers[room]}")
    check_names(root, layout, problems)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems = check(parser.parse_args().root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print("docs/layout.md names every folder of src/ and of its rooms, on the layer check's floors, and "
          "explains every prefix in use")
    return 0


if __name__ == "__main__":
    sys.exit(main())
