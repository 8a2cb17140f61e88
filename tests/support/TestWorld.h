#pragma once
// Every test program runs in a world of its own: named objects, the per-user store, caches, data and
// temporary files live in a temporary folder of the test process, set in its environment before main,
// so every program a test starts (Krestovan, Sondrel, a module host, a simulator) inherits them and a
// user's session on the same machine (the demo left running) is never met. Processes the test process starts
// that are test programs themselves (death tests) keep the same world.

#include <string>

// The folder holding the world; empty when it could not be made.
const std::string& testWorldFolder();

// The environment variables the world sets, each pointing into its folder.
// TMPDIR too: two runs of one test program at once (a developer's and CI's) would otherwise meet in the
// temporary files their tests name alike.
inline constexpr const char* kTestWorldVariables[] = {"KIV_NAMED_OBJECTS", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                                      "XDG_DATA_HOME", "TMPDIR"};
