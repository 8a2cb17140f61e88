#!/usr/bin/env python3
"""Lists every function of the program that the program never uses while a test does: the program never runs
what the test shows. The program is src/ and what the program folder ships of sim/ (its module libraries and
programs, with the libraries they link); the tests are tests/, fuzz/, bench/ and the rest of sim/.

A function counts as the program's only when a road from the program reaches it: from main and the names a
module exports, from what runs without a call naming it (initializers, constructors and destructors, a name
in a string or a #define), from an override an outside base calls, and on through the uses in the bodies of
the functions reached, a slot or callback taken by address and a virtual function called through its base
among them. A use in the body of a function that only tests reach (a test seam of the program) counts as
the tests'.

Functions are told apart by class. A use counts for the class whose member it names: a qualified name
(`Class::name`, a slot `&Class::name`), a call inside a member of the class, a member of an object whose
declared type the code writes down (tools/cxx_outline.py says how far that goes), and, through virtual
calls, for the overrides in the classes derived from it. A use whose object's type cannot be told counts for
every function of that name, and so does a name that stands alone in a string (looked up at run time) or in a
#define. An override of a base outside the tree (Qt's event handlers, the standard library's) is called by
that base, and the names a module exports (EXPORTS in CMake, extern "C") are called from outside.

Also listed: a virtual function the program calls while no class of the program overrides it and a test does,
with a body of its own: the program only ever runs the default that the test replaces.

Each such function fails the check unless tools/check-test-only.allow names it with the reason ("test seam:
the program's default is ...", "accessor for the tests", "unused: remove"); an entry names a function as
`Class::name`, or by its bare name for every class that has it. An entry still marked "untriaged" fails as
well, and so does one that no listed function matches any more, so the list stays true.

    tools/check-test-only.py                     # the list, then what is wrong; exit code 1 when anything is
    tools/check-test-only.py --candidates        # every function the tests alone use, one a line
    tools/check-test-only.py --update-allow      # adds each new function to the allow list with the reason
                                                 # "untriaged: ..." (which fails until it is replaced),
                                                 # drops the gone ones
    tools/check-test-only.py --root DIR --allow FILE
"""

import multiprocessing
import os
import re
import sys

import cxx_outline
from allow_list import check_arguments, read_allow, report

TEST_FOLDERS = ("tests", "fuzz", "bench")
SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
UNTRIAGED = "untriaged:"
CMAKE_COMMAND = re.compile(r"\b(add_library|add_executable|kiv_module_library|kiv_test_library|"
                           r"set_target_properties|target_sources|target_link_libraries)\s*\(([^()]*(?:\([^()]*\)"
                           r"[^()]*)*)\)", re.S)
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
CMAKE_KEYWORDS = {"STATIC", "SHARED", "MODULE", "OBJECT", "PUBLIC", "PRIVATE", "INTERFACE", "SOURCES", "EXPORTS",
                  "LINK", "SUBDIR", "PROPERTIES"}


def source_files(root, folder):
    top = os.path.join(root, folder)
    for current, dirs, names in os.walk(top):
        dirs.sort()
        for name in sorted(names):
            if name.endswith(SOURCE_SUFFIXES):
                yield os.path.relpath(os.path.join(current, name), root)


def cmake_words(text):
    return [w for w in re.split(r"\s+", re.sub(r"#[^\n]*", "", text).strip()) if w]


def shipped_sim_files(root):
    """The files of sim/ that the program folder ships: the sources of the module libraries and programs there
    whose output lands in the program folder, of the libraries they link, and the headers these include."""
    targets = {}  # name -> (folder, sources, links, shipped)
    sim = os.path.join(root, "sim")
    for current, dirs, names in os.walk(sim):
        dirs.sort()
        if "CMakeLists.txt" not in names:
            continue
        with open(os.path.join(current, "CMakeLists.txt"), encoding="utf-8") as handle:
            text = handle.read()
        for command, body in CMAKE_COMMAND.findall(text):
            words = cmake_words(body)
            if not words:
                continue
            name = words[0]
            if command in ("set_target_properties",):
                if name in targets and any(w.endswith("OUTPUT_DIRECTORY") for w in words):
                    where = words[words.index(next(w for w in words if w.endswith("OUTPUT_DIRECTORY"))) + 1]
                    if "KIV_BIN_DIR" not in where:
                        targets[name]["shipped"] = False
                continue
            if command in ("target_sources", "target_link_libraries"):
                if name in targets:
                    key = "sources" if command == "target_sources" else "links"
                    targets[name][key] += [w for w in words[1:] if w not in CMAKE_KEYWORDS]
                continue
            entry = targets.setdefault(name, {"folder": current, "sources": [], "links": [], "shipped": False})
            section = "sources"
            for word in words[1:]:
                if word in ("LINK",):
                    section = "links"
                elif word in ("EXPORTS", "SUBDIR"):
                    section = None
                elif word == "SOURCES":
                    section = "sources"
                elif word in CMAKE_KEYWORDS:
                    continue
                elif section is not None:
                    entry[section].append(word)
            entry["shipped"] = command in ("kiv_module_library", "add_executable")
    files = set()
    seen = set()

    def take(name):
        if name in seen or name not in targets:
            return
        seen.add(name)
        entry = targets[name]
        for source in entry["sources"]:
            objects = re.match(r"\$<TARGET_OBJECTS:(\w+)>", source)
            if objects:
                take(objects.group(1))
            elif "$" not in source:
                files.add(os.path.relpath(os.path.join(entry["folder"], source), root))
        for link in entry["links"]:
            take(link)

    for name, entry in sorted(targets.items()):
        if entry["shipped"]:
            take(name)
    pending = sorted(files)
    while pending:
        path = pending.pop()
        try:
            with open(os.path.join(root, path), encoding="utf-8", errors="replace") as handle:
                included = INCLUDE.findall(handle.read())
        except OSError:
            continue
        for name in included:
            for base in (os.path.dirname(path), "sim", "src"):
                candidate = os.path.normpath(os.path.join(base, name))
                if os.path.exists(os.path.join(root, candidate)):
                    if candidate.startswith("sim" + os.sep) and candidate not in files:
                        files.add(candidate)
                        pending.append(candidate)
                    break
    return files


def exported_names(root):
    """The names the program's modules export by CMake's EXPORTS lists."""
    names = set()
    for folder in ("src", "sim"):
        for current, _, found in os.walk(os.path.join(root, folder)):
            if "CMakeLists.txt" in found:
                with open(os.path.join(current, "CMakeLists.txt"), encoding="utf-8") as handle:
                    cmake = handle.read()
                for block in re.finditer(r"\bEXPORTS\s+([^)]*?)(?=\b(?:LINK|SOURCES|SUBDIR)\b|\))", cmake):
                    names.update(re.findall(r"[A-Za-z_]\w*", block.group(1)))
    build = os.path.join(root, "cmake", "KivBuild.cmake")
    if os.path.exists(build):
        with open(build, encoding="utf-8") as handle:
            for block in re.finditer(r"set\(\w*EXPORTS\s+([^)]*)\)", handle.read()):
                names.update(re.findall(r"[A-Za-z_]\w*", block.group(1)))
    return names


def roles_of(root):
    """Each source file with its role: "program" or "test"."""
    roles = {}
    for path in source_files(root, "src"):
        roles[path] = "program"
    shipped = shipped_sim_files(root)
    for path in source_files(root, "sim"):
        roles[path] = "program" if path in shipped else "test"
    for folder in TEST_FOLDERS:
        for path in source_files(root, folder):
            roles[path] = "test"
    return roles


# --- the two readings, one file a task; the tree reaches the second reading's workers as they fork

_ROOT = None
_TREE = None
_OUTLINES = None


def read_outline(path):
    with open(os.path.join(_ROOT, path), encoding="utf-8", errors="replace") as handle:
        found, _ = cxx_outline.outline(path, handle.read(), path.endswith((".cpp", ".cc")))
    return path, found


def read_uses(path):
    return path, cxx_outline.uses_by_function(_OUTLINES[path], _TREE)


def in_parallel(function, items):
    workers = min(8, os.cpu_count() or 1)
    if workers < 2 or len(items) < 50:
        return [function(item) for item in items]
    with multiprocessing.get_context("fork").Pool(workers) as pool:
        return pool.map(function, items, chunksize=16)


def read_tree(root):
    global _ROOT, _TREE, _OUTLINES
    _ROOT = root
    roles = roles_of(root)
    paths = sorted(roles)
    _OUTLINES = dict(in_parallel(read_outline, paths))
    _TREE = cxx_outline.Tree(_OUTLINES, roles)
    uses = dict(in_parallel(read_uses, paths))
    return _TREE, _OUTLINES, uses


# --- which functions each use reaches


class Functions:
    """Every function of the tree as a node: (class node, name) for a member, ("", name) for a free function of
    the program and ("test:", name) for one of the tests."""

    def __init__(self, tree):
        self.tree = tree
        self.by_name = {}
        for node, record in tree.classes.items():
            for name in record.methods:
                self.by_name.setdefault(name, set()).add((node, name))
        for name in tree.functions["program"]:
            self.by_name.setdefault(name, set()).add(("", name))
        for name in tree.functions["test"]:
            self.by_name.setdefault(name, set()).add(("test:", name))
        self.cache = {}

    def reached(self, use):
        found = self.cache.get(use)
        if found is not None:
            return found
        tree = self.tree
        if use[0] == "m":
            _, node, name = use
            declaring, outside = tree.declaring(node, name)
            if declaring:
                found = {(c, name) for c in declaring}
                found.update((d, name) for d in tree.descendants(node) if name in tree.classes[d].methods)
            elif outside:
                found = set()
            else:
                found = self.by_name.get(name, set())
        elif use[0] == "f":
            found = {(kind, use[1]) for kind in ("", "test:") if use[1] in
                     tree.functions["program" if kind == "" else "test"]}
        else:
            found = self.by_name.get(use[1], set())
        self.cache[use] = found
        return found


def display(tree, node, name):
    if node in ("", "test:"):
        return name
    return f"{tree.classes[node].key}::{name}"


def overridden(tree, node, name):
    """The classes above `node` that declare `name` (the functions it overrides), nearest first."""
    found = []
    for base in tree.bases.get(node, ()):
        declaring, _ = tree.declaring(base, name)
        found += declaring
    return found


def reach(tree, functions, uses, exported):
    """The functions a road from the program reaches, and those the tests reach where the program does not, each
    with the tests that reach it (through the functions of the program that only tests reach, too)."""
    calls = {}  # a function of the program -> the uses its body makes
    entries = set()  # the uses made where no call leads: initializers, strings, constructors, destructors
    for path, by_function in uses.items():
        if tree.roles[path] != "program":
            continue
        for key, found in by_function.items():
            if key is None:
                entries |= found
            else:
                calls.setdefault((key[0] if key[0] is not None else "", key[1]), set()).update(found)
    program = set()
    pending = []

    def take(node):
        if node not in program:
            program.add(node)
            pending.append(node)

    for use in entries:
        for node in functions.reached(use):
            take(node)
    # What runs from outside: main, the exported names, the overrides an outside base calls.
    for node, record in tree.classes.items():
        if tree.class_role[node] != "program":
            continue
        for name, method in record.methods.items():
            if method.exported or name in exported or method.override and not overridden(tree, node, name):
                take((node, name))
    for name, method in tree.functions["program"].items():
        if method.exported or name in exported:
            take(("", name))
    while pending:
        for use in calls.get(pending.pop(), ()):
            for node in functions.reached(use):
                take(node)

    tested = {}
    for path, by_function in uses.items():
        if tree.roles[path] == "test":
            for found in by_function.values():
                for use in found:
                    for node in functions.reached(use):
                        tested.setdefault(node, set()).add(path)
    # A use inside a function of the program that only tests reach is the tests' use.
    frontier = sorted(node for node in tested if node not in program and node in calls)
    seen = set(frontier)
    while frontier:
        following = []
        for node in frontier:
            for use in sorted(calls[node], key=repr):
                for callee in sorted(functions.reached(use)):
                    if callee in program:
                        continue
                    tested.setdefault(callee, set()).update(tested[node])
                    if callee not in seen and callee in calls:
                        seen.add(callee)
                        following.append(callee)
        frontier = following
    return program, tested


def candidates(root):
    """Every listed function: display name -> (declaration site, the tests that use it or override it)."""
    tree, _, uses = read_tree(root)
    functions = Functions(tree)
    exported = exported_names(root) | {"main"}
    program, tested = reach(tree, functions, uses, exported)

    def site(node, method):
        path = tree.class_file[node] if node not in ("", "test:") else tree.function_files[("program", method.name)]
        return f"{path}:{method.line}"

    listed = {}
    for node, record in tree.classes.items():
        if tree.class_role[node] != "program":
            continue
        for name, method in record.methods.items():
            if name.startswith(("operator", "~")) or name.isupper() or method.deleted or method.exported or \
                    name in exported:
                continue
            if (node, name) in program or (node, name) not in tested:
                continue
            if (method.pure or method.virtual and method.bodies and all(is_placeholder(b) for b in method.bodies)) \
                    and any((d, name) in program for d in tree.descendants(node)):
                continue  # no code of its own, or a default: the program calls what overrides it
            bases = overridden(tree, node, name)
            if method.override and not bases:
                continue  # called by a base outside the tree
            if any(b in tree.class_role and (b, name) not in program and (b, name) in tested for b in bases):
                continue  # listed with the function it overrides
            listed[display(tree, node, name)] = (site(node, method), sorted(tested[(node, name)]), "used")
    for name, method in tree.functions["program"].items():
        if name in exported or method.exported or name.isupper() or name.startswith("operator"):
            continue
        if ("", name) in program or ("", name) not in tested:
            continue
        listed[name] = (site("", method), sorted(tested[("", name)]), "used")
    # Defaults the program runs while only tests replace them.
    for node, record in tree.classes.items():
        if tree.class_role[node] != "program":
            continue
        for name, method in record.methods.items():
            if not method.virtual or method.pure or (node, name) not in program or overridden(tree, node, name):
                continue
            below = [d for d in tree.descendants(node) if d != node and name in tree.classes[d].methods]
            if any(tree.class_role[d] == "program" for d in below):
                continue
            defaults = set(method.bodies)
            if not defaults or not all(is_placeholder(body) for body in defaults):
                continue  # the base does the work; tests that override it stand in for what it reaches
            replacing = sorted({tree.class_file[d] for d in below if any(
                body not in defaults for body in tree.classes[d].methods[name].bodies)})
            if replacing:
                listed.setdefault(display(tree, node, name), (site(node, method), replacing, "default"))
    return listed


PLACEHOLDER_WORDS = {"true", "false", "nullptr", "std", "string", "nullopt", "optional", "vector"}


def is_placeholder(body):
    """Whether a function's body (its tokens joined by spaces) only answers a constant: nothing, `return 0;`,
    `return {};`, `return nullptr;` and the like, after any `(void) parameter;`."""
    body = re.sub(r"^(?:\( void \) \w+ [;,] )*", "", body + " ").strip()
    if body == "":
        return True
    match = re.fullmatch(r"return (.*) ;", body)
    if match is None:
        return False
    for token in match.group(1).split():
        if token[0].isdigit() or token[0] in "\"'-{}(),:" or token in PLACEHOLDER_WORDS or \
                (token.isupper() and token[0].isalpha()):
            continue
        return False
    return True


def matches(entry, name):
    return entry == name or ("::" not in entry and name.rsplit("::", 1)[-1] == entry)


def update_allow(path, found, allowed):
    """Keeps the reasons of functions still found, adds the new ones as untriaged, drops the rest."""
    header = []
    if os.path.exists(path):
        with open(path, encoding="utf-8") as handle:
            for line in handle:
                if line.startswith("#") or not line.strip():
                    header.append(line.rstrip("\n"))
                else:
                    break
    lines = header or ["# Functions of the program that only tests use, each with the reason (read by",
                       "# tools/check-test-only.py: `Class::name` or a bare name, then the reason, on one line).", ""]
    kept = []  # the entries still needed, in the order the list gives them
    new = {}
    for name in found:
        entry = next((e for e in allowed if matches(e, name)), None)
        if entry is None:
            sites, tests, _ = found[name]
            new[name] = f"{UNTRIAGED} declared at {sites}, used by {tests[0]}"
        elif entry not in kept:
            kept.append(entry)
    kept.sort(key=list(allowed).index)

    def key(entry):
        return entry.rsplit("::", 1)[-1].lower(), entry

    entries = [(entry, allowed[entry]) for entry in kept]
    for name in sorted(new, key=key):
        at = next((i for i, (entry, _) in enumerate(entries) if key(entry) > key(name)), len(entries))
        entries.insert(at, (name, new[name]))
    lines += [f"{entry} {reason}" for entry, reason in entries]
    with open(path, "w", encoding="utf-8") as handle:
        handle.write("\n".join(lines) + "\n")


def main():
    arguments, root, allow_path = check_arguments(
        __file__, __doc__, "check-test-only.allow",
        [("--candidates", "only list the functions the tests alone use"),
         ("--update-allow", "bring the allow list up to date")])

    found = candidates(root)
    allowed, problems = read_allow(allow_path)
    if arguments.candidates:
        for name in sorted(found, key=str.lower):
            sites, tests, _ = found[name]
            print(f"{name} {sites} {' '.join(tests)}")
        return 0
    if arguments.update_allow:
        update_allow(allow_path, found, allowed)
        print(f"{allow_path}: {len(found)} functions")
        return 0

    used_entries = set()
    for name in sorted(found, key=str.lower):
        sites, tests, kind = found[name]
        entry = next((e for e in (name, name.rsplit("::", 1)[-1]) if e in allowed and matches(e, name)), None)
        if entry is not None:
            used_entries.add(entry)
        if entry is not None and allowed[entry].startswith(UNTRIAGED):
            print(f"{name} ({sites}) {allowed[entry]}")
            problems.append(f"UNTRIAGED: {name} (declared at {sites}) stands in the allow list without a "
                            "decision: make the program use it, remove it, or replace \"untriaged\" by the reason "
                            "it stays")
        elif entry is not None:
            print(f"{name} ({sites}) allowed: {allowed[entry]}")
        elif kind == "default":
            print(f"{name} ({sites}) overridden only by {', '.join(tests)}")
            problems.append(f"TEST ONLY: {name} (declared at {sites}) is called by the program, which overrides it "
                            f"nowhere, while {', '.join(tests[:3])} override it: the program only ever runs the "
                            "default; give the program its override, or name it in the allow list with the reason")
        else:
            print(f"{name} ({sites}) used only by {', '.join(tests)}")
            problems.append(f"TEST ONLY: {name} (declared at {sites}) is used by {', '.join(tests[:3])} and by "
                            "nothing in the program: make the program use it, remove it, or name it in the allow "
                            "list with the reason")
    for entry in sorted(allowed, key=str.lower):
        if entry not in used_entries:
            problems.append(f"GONE: {entry} is in the allow list but no function it names is one that only tests "
                            "use (the program uses it, no test does, or it is gone): take it off the list")

    if report(problems):
        return 1
    print(f"\n{len(found)} functions only tests use, all allowed with their reasons")
    return 0


if __name__ == "__main__":
    sys.exit(main())
