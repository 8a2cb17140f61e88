#!/usr/bin/env python3
"""The file-open check on a copy of the tree: each probe adds one raw open of a name a user gives to a
function of the program, and the check must then fail and name that place. The copy as it is must pass.

    check_probes.py <tools/check-file-opens.py> <root of the tree>
"""

import os
import shutil
import subprocess
import sys
import tempfile

# (file, the line after which the probe goes, stripped; the probe; the place the check must then name)
PROBES = [
    # The stream a user's name opens, as a command that skipped the helper would write it.
    ("src/KivCommand/KivComParserTrace.cpp", 'out << "Loading trace from file " << name << "\\n";',
     "std::ofstream probe(name);", "src/KivCommand/KivComParserTrace.cpp:KivComParserTrace::load"),
    # A C stream in a constructor's initializer list counts for the constructor.
    ("src/diag/Sondrel/legacy/ProductionLog.cpp", "std::fputs(StartRule, recordFile_);",
     'std::fclose(std::fopen(summaryPath, "r"));', "src/diag/Sondrel/legacy/ProductionLog.cpp:ProductionLog::ProductionLog"),
    # A member stream opened through its object, in another file than the class's.
    ("src/KivTerm/ShellTestWords.cpp", 'run.out << "recording macro " << name << " - end using EXIT command\\n";',
     "shell.testLogFile.open(name);", "src/KivTerm/ShellTestWords.cpp:shellTest::macroWord"),
    # A rename by the system's call, in a lambda inside a member function.
    ("src/KivTrace/coverage/CvrFiles.cpp", "bool writeCoverageFile(const std::string& path, const std::string& text, std::string& reason) {",
     '[&] { std::rename(path.c_str(), "x"); }();', "src/KivTrace/coverage/CvrFiles.cpp:writeCoverageFile"),
]


def copy_tree(root, into):
    """What the check reads of the tree: the sources and its allow list."""
    shutil.copytree(os.path.join(root, "src"), os.path.join(into, "src"),
                    ignore=lambda folder, names: [n for n in names if not os.path.isdir(os.path.join(folder, n))
                                                  and not n.endswith((".h", ".hpp", ".cpp", ".cc"))])
    os.makedirs(os.path.join(into, "tools"))
    shutil.copy(os.path.join(root, "tools", "check-file-opens.allow"), os.path.join(into, "tools"))


def run(checker, tree):
    return subprocess.run([sys.executable, checker, "--root", tree], capture_output=True, text=True, check=False)


def main():
    checker, root = sys.argv[1], sys.argv[2]
    failures = []
    with tempfile.TemporaryDirectory(prefix="kiv-file-opens-") as work:
        tree = os.path.join(work, "tree")
        copy_tree(root, tree)
        before = run(checker, tree)
        if before.returncode != 0:
            failures.append(f"the copy of the tree fails the check as it is:\n{before.stderr[-2000:]}")
        for path, anchor, probe, place in PROBES:
            where = os.path.join(tree, path)
            with open(where, encoding="utf-8") as handle:
                original = handle.read()
            lines = original.split("\n")
            found = [i for i, text in enumerate(lines) if text.strip() == anchor]
            if len(found) != 1:
                failures.append(f"{path}: the probe's line stands there {len(found)} times, not once: {anchor}")
                continue
            lines.insert(found[0] + 1, probe)
            with open(where, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines))
            result = run(checker, tree)
            with open(where, "w", encoding="utf-8") as handle:
                handle.write(original)
            if result.returncode != 1 or f"RAW OPEN: {place} " not in result.stderr:
                failures.append(f"with `{probe}` in {path} the check exits {result.returncode} and does not name "
                                f"{place}:\n{result.stderr[-2000:]}")
    if failures:
        print("\n\n".join(failures))
        return 1
    print(f"each of the {len(PROBES)} probes failed the check and named its place")
    return 0


if __name__ == "__main__":
    sys.exit(main())
