#!/usr/bin/env bash
# Builds the release preset's program folder (the programs, modules, scanners and data files, not the
# test programs) and runs the debugger's main job on its embedded default: the emulator without
# hardware and the demo program. Without a display it runs offscreen and says what it did.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$KIV_ROOT"
tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(kiv_jobs)" --target program_folder
exec tools/run-demo.sh build/release/bin
