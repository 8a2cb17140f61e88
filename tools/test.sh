#!/usr/bin/env bash
# Builds everything with the dev preset (sanitizers on) and runs every test. Extra arguments go to ctest,
# e.g. tools/test.sh -L unit  or  tools/test.sh -R Profile. A leading --preset release builds and tests
# the optimised build instead, where faults show that only optimisation brings out.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
cd "$KIV_ROOT"
preset=dev
if [ "${1:-}" = --preset ]; then
  preset="${2:?usage: tools/test.sh [--preset dev|release] [ctest arguments]}"
  shift 2
fi
# .ci/run installs once for all its steps.
[ -n "${KIV_SETUP_DONE:-}" ] || kiv_step setup tools/setup.sh
cmake --preset "$preset" >/dev/null
kiv_step "$preset build" cmake --build --preset "$preset" -j "$(kiv_jobs)"
kiv_step "$preset tests" ctest --preset "$preset" -j "$(kiv_jobs)" "$@"
