#!/usr/bin/env python3
"""The test-only check on a copy of the whole tree: each probe takes one line out of the program (a use the
program makes of a function that tests use too), and the check must then fail and name that function. The
probes are uses the check used to miss because another class has a member of the same name, and uses it
has always caught: a setter with a name of its own, a virtual function's only call, slots taken by address.
A probe named on the command line runs alone: those of WRAPPED leave the function a call inside a test seam
of the program, which only tests reach, so that the check must count that call as the tests'.

    check_probes.py <tools/check-test-only.py> <root of the tree> [probe]
"""

import os
import shutil
import subprocess
import sys
import tempfile

# (file, the line taken out, stripped, the function the check must then name)
PROBES = [
    # Six classes have a setOwner; the state's is the one this activation calls.
    ("src/KivManager/KivTargetOrvEmuActivate.cpp", "graph.state->setOwner(this);", "KivState::setOwner"),
    # Another setLog takes a text.
    ("src/c3x_drivers/UrdoVC33Strovik/Vc33Startup.cpp", "emu_.setLog(log_.stream());", "QvtEmu8990::setLog"),
    # The JTAG devices page has an onDelete of its own.
    ("src/ui/parts/CPathEditDlg.cpp", "connect(delete_, &QPushButton::clicked, this, &CPathEditDlg::onDelete);",
     "CPathEditDlg::onDelete"),
    # Without the target's override the program runs the base's 0, which only a test replaces.
    ("src/KivManager/KivTargetOrvEmu.h", "std::uint32_t memoryByteOrder(std::uint32_t address) override;",
     "OrvEmuTargetPort::memoryByteOrder"),
    ("src/KivView/KivSfr.cpp", "model.setDocumentTitle(title);", "KivSfrModel::setDocumentTitle"),
    ("src/KivManager/KivCoverageLookup.cpp", "return emulated != nullptr ? emulated->getCoverage() : nullptr;",
     "KivTargetOrvEmu::getCoverage"),
    ("src/ui/parts/CPathEditDlg.cpp",
     "connect(deleteAll_, &QPushButton::clicked, this, &CPathEditDlg::onDeleteAll);", "CPathEditDlg::onDeleteAll"),
    ("src/KivView/events/CevUIForm.cpp",
     '{ClearId, "Clear", &CevUI::onClear},          {ListId, "List ...", &CevUI::onList},', "CevUI::onClear"),
]

# Probes run one by one, by name: (file, the line taken out, the function the check must then name).
WRAPPED = {
    # The activation's call was the program's only one; the test seam AutoRefresh::setOwner calls it too.
    "setOwner": ("src/KivManager/KivTargetOrvEmuActivate.cpp", "graph.autoRefresh->setOwner(this);",
                 "AutoRefreshClient::setOwner"),
}

READ = (".h", ".hpp", ".cpp", ".cc", ".cmake", "CMakeLists.txt", ".allow")


def copy_tree(root, into):
    """What the check reads of the tree: sources, CMake files and the allow list."""

    def skipped(folder, names):
        return [n for n in names if not os.path.isdir(os.path.join(folder, n)) and not n.endswith(READ)]

    for folder in ("src", "sim", "tests", "fuzz", "bench", "cmake", "tools"):
        if os.path.isdir(os.path.join(root, folder)):
            shutil.copytree(os.path.join(root, folder), os.path.join(into, folder), ignore=skipped)


def run(checker, tree):
    return subprocess.run([sys.executable, checker, "--root", tree], capture_output=True, text=True, check=False)


def main():
    checker, root = sys.argv[1], sys.argv[2]
    probes = [WRAPPED[sys.argv[3]]] if len(sys.argv) > 3 else PROBES
    failures = []
    with tempfile.TemporaryDirectory(prefix="kiv-test-only-") as work:
        tree = os.path.join(work, "tree")
        copy_tree(root, tree)
        before = run(checker, tree)
        for path, line, name in probes:
            where = os.path.join(tree, path)
            with open(where, encoding="utf-8") as handle:
                original = handle.read()
            lines = original.split("\n")
            found = [i for i, text in enumerate(lines) if text.strip() == line]
            if len(found) != 1:
                failures.append(f"{path}: the probe's line stands there {len(found)} times, not once: {line}")
                continue
            if f"TEST ONLY: {name} " in before.stderr:
                failures.append(f"{name} is reported before its use is taken out")
                continue
            del lines[found[0]]
            with open(where, "w", encoding="utf-8") as handle:
                handle.write("\n".join(lines))
            result = run(checker, tree)
            with open(where, "w", encoding="utf-8") as handle:
                handle.write(original)
            if result.returncode != 1 or f"TEST ONLY: {name} " not in result.stderr:
                failures.append(f"without `{line}` in {path} the check exits {result.returncode} and does not "
                                f"name {name}:\n{result.stderr[-2000:]}")
    if failures:
        print("\n\n".join(failures))
        return 1
    print(f"each of the {len(probes)} probes failed the check and named its function")
    return 0


if __name__ == "__main__":
    sys.exit(main())
