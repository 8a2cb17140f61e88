#!/usr/bin/env bash
# Runs the main job from a built program folder (the first argument): as far as the road is built.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bin="$(cd "${1:-$KIV_ROOT/build/release/bin}" && pwd)"
echo "Program folder: $bin"
echo "Platform: ${QT_QPA_PLATFORM:-display}"
if [ -x "$bin/Krestovan" ]; then
  exec "$bin/Krestovan" -config=demo
fi
echo "Built:"
ls -1 "$bin" | sed 's/^/  /'
echo "The debugger program is not part of this build yet; the libraries above were built and their tests run with tools/test.sh."
