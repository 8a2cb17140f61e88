#!/usr/bin/env bash
# Builds the release preset and runs the debugger's main job on its embedded default: the emulator
# without hardware and the demo program. Without a display it runs offscreen and says what it did.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$KIV_ROOT"
tools/setup.sh
cmake --preset release >/dev/null
cmake --build --preset release -j "$(kiv_jobs)"
exec tools/run-demo.sh build/release/bin
