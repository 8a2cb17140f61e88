#!/usr/bin/env python3
"""The fixed-wait check on a small tree it builds in a folder of its own: a sleep before an assertion, a poll
loop of a test's own and an event loop run for a set time each fail it, named by file and test; an entry with
its reason lets a wait stand; the shared helpers' own polling and a comment that names a sleep do not count;
an entry that names no wait any more fails, and so does one without a reason."""

import os
import subprocess
import sys
import tempfile

checker = sys.argv[1]

TEST = """#include <thread>
TEST(Suite, WaitsAWhile) {
    start();
    // sleep_for(1s) would be wrong here
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_TRUE(done());
}
"""
POLL = """class Rig {
public:
    bool ready(const std::function<bool()>& f = {}) {
        for (int i = 0; i < 100 && !seen(); ++i)
            ::usleep(1000);
        return seen();
    }
};
"""
EVENTS = """TEST_F(Window, Shows) {
    show();
    runEventsFor(100);
    EXPECT_TRUE(shown());
}
"""
HELPER = """template <class C> bool eventually(C c) {
    while (!c())
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return true;
}
"""


def make_tree(root, allow, files):
    for path, text in files.items():
        os.makedirs(os.path.dirname(os.path.join(root, path)), exist_ok=True)
        with open(os.path.join(root, path), "w", encoding="utf-8") as handle:
            handle.write(text)
    os.makedirs(os.path.join(root, "tools"), exist_ok=True)
    with open(os.path.join(root, "tools", "check-test-waits.allow"), "w", encoding="utf-8") as handle:
        handle.write(allow)


def run(root):
    result = subprocess.run([sys.executable, checker, "--root", root], capture_output=True, text=True,
                            check=False)
    return result.returncode, result.stderr


BASE = {"tests/support/Eventually.h": HELPER}
cases = [
    ("a sleep before an assertion", "", {"tests/a/ATest.cpp": TEST}, 1,
     ["tests/a/ATest.cpp:5: a fixed wait", "tests/a/ATest.cpp:Suite.WaitsAWhile"]),
    ("a poll loop of its own", "", {"tests/a/Rig.h": POLL}, 1, ["tests/a/Rig.h:5: a fixed wait", "Rig::ready"]),
    ("an event loop run for a set time", "", {"tests/a/WindowTest.cpp": EVENTS}, 1,
     ["tests/a/WindowTest.cpp:3: a fixed wait", "Window.Shows"]),
    ("a wait with its reason", "tests/a/ATest.cpp:Suite.WaitsAWhile shows that nothing happens meanwhile\n",
     {"tests/a/ATest.cpp": TEST}, 0, []),
    ("a second wait in the same test", "tests/a/ATest.cpp:Suite.WaitsAWhile one\n",
     {"tests/a/ATest.cpp": TEST.replace("    EXPECT_TRUE", "    ::sleep(1);\n    EXPECT_TRUE")}, 1,
     ["tests/a/ATest.cpp:Suite.WaitsAWhile/2"]),
    ("an entry that names no wait", "tests/a/Gone.cpp:Suite.Gone was a wait\n", {}, 1,
     ["tests/a/Gone.cpp:Suite.Gone names no fixed wait any more"]),
    ("an entry without a reason", "tests/a/ATest.cpp:Suite.WaitsAWhile\n", {"tests/a/ATest.cpp": TEST}, 1,
     ["is allowed without a reason"]),
]
failures = []
for name, allow, files, want_code, want_lines in cases:
    with tempfile.TemporaryDirectory(prefix="wait-check-") as root:
        make_tree(root, allow, {**BASE, **files})
        code, report = run(root)
    if code != want_code:
        failures.append(f"{name}: exit code {code}, wanted {want_code}\n{report}")
    for line in want_lines:
        if line not in report:
            failures.append(f"{name}: the report does not say {line!r}\n{report}")
for failure in failures:
    print(failure, file=sys.stderr)
sys.exit(1 if failures else 0)
