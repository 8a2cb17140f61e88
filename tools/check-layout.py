#!/usr/bin/env python3
"""Holds the layout in docs/layout.md against the tree: every folder of src/ (a room) and every folder of
a room has its line there, every line names a folder that exists, and the rooms stand on the floors that
cmake/check_layers.cmake gives them.

In the layout's code block, the lines below the one of src/ name the rooms two spaces in, each below the
line "floor N" of its floor, and a room's folders four spaces in, below their room:

      floor 3
      scanners/                         the scanner libraries ...
        Dwarvik/                        the ELF/DWARF scanner ...

    tools/check-layout.py                 # what is wrong, if anything; exit code 1 then
    tools/check-layout.py --root DIR
"""

import argparse
import os
import re
import sys

NAMED = re.compile(r"^( {2}| {4})([^\s/]+)/(?:\s|$)")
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


def check(root):
    problems = []
    with open(os.path.join(root, "docs", "layout.md"), encoding="utf-8") as handle:
        lines = layout_lines(handle.read())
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
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--root", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
    problems = check(parser.parse_args().root)
    for problem in problems:
        print(problem, file=sys.stderr)
    if problems:
        return 1
    print("docs/layout.md names every folder of src/ and of its rooms, on the layer check's floors")
    return 0


if __name__ == "__main__":
    sys.exit(main())
