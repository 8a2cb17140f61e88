#!/usr/bin/env bash
# Runs the converter commands of the README's "Converting by hand" as a user would type them from the root
# of a clone, on a copy of the converter's part of a program folder in a scratch tree, so that the guide
# cannot drift from what the converter does. Each command must succeed and leave the database it promises.
# usage: tools/readme-commands.sh PROGRAM_FOLDER [README]
set -euo pipefail
bin="$(cd "${1:?usage: tools/readme-commands.sh PROGRAM_FOLDER [README]}" && pwd)"
readme="$(cd "$(dirname "${2:-$(dirname "${BASH_SOURCE[0]}")/../README.md}")" && pwd)/$(basename "${2:-README.md}")"

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# The commands name build/release/bin/ from the root of a clone; the copy stands there in the scratch tree.
copy="$work/build/release/bin"
mkdir -p "$copy/demo"
cp "$bin/Filverto" "$copy/"
for lib in Dwarvik Ferrow Halvscan; do cp "$bin/$lib.so" "$copy/"; done
cp "$bin"/*.def "$copy/" 2>/dev/null || true
cp "$bin/demo/demo.elf" "$copy/demo/"

# The shell block that follows the section's heading, its commands without their comments.
mapfile -t commands < <(awk '
  /^## Converting by hand/ { section = 1; next }
  section && /^## / { exit }
  section && /^```/ { if (inblock) exit; inblock = 1; next }
  inblock { sub(/[ \t]+#.*$/, ""); if ($0 != "") print }' "$readme")
[ "${#commands[@]}" -ge 3 ] || { echo "the README's converter commands were not found" >&2; exit 1; }

# Where each command leaves its database, in the order the README gives them.
expected=("$copy/SymCache/demo.kdb" "$copy/demo/demo.kdb" "$work/tmp-cache/demo.kdb")
cd "$work"
status=0
for i in "${!commands[@]}"; do
  # A folder of the machine's own stays out of the test: /tmp/cache becomes one in the scratch tree.
  command="${commands[$i]//\/tmp\/cache/$work/tmp-cache}"
  echo "\$ ${commands[$i]}"
  if ! bash -c "$command"; then
    echo "FAILED: ${commands[$i]}" >&2
    status=1
    continue
  fi
  want="${expected[$i]:-}"
  if [ -n "$want" ] && [ ! -s "$want" ]; then
    echo "FAILED: ${commands[$i]} left no ${want#"$work"/}" >&2
    status=1
  fi
done
exit $status
