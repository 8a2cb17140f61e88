#!/usr/bin/env bash
# Builds everything with the dev preset (sanitizers on) and runs every test. Extra arguments go to ctest,
# e.g. tools/test.sh -L unit  or  tools/test.sh -R Profile
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$KIV_ROOT"
tools/setup.sh
cmake --preset dev >/dev/null
cmake --build --preset dev -j "$(kiv_jobs)"
ctest --preset dev -j "$(kiv_jobs)" "$@"
