#!/usr/bin/env bash
# Follows the README's "Reaching the 80186 and the C3x" as a user would from the root of a clone: its shell
# commands run as they are written, in a scratch tree whose build/release/bin and build/release/tests are a
# copy of the program folder and the folder of the simulators given; the build step only checks that the simulators it
# names are there. Before each start of Krestovan the profile the section shows for that configuration goes
# into the folder, as the section says a user may do, with the target's start-up macro (named after the
# target, as the section says) listing the target's registers and ending the program; the start must end by
# itself with the registers listed and no error.
# usage: tools/readme-targets.sh PROGRAM_FOLDER SIMULATOR_FOLDER [README]
set -euo pipefail
usage="usage: tools/readme-targets.sh PROGRAM_FOLDER SIMULATOR_FOLDER [README]"
bin="$(cd "${1:?$usage}" && pwd)"
sims="$(cd "${2:?$usage}" && pwd)"
readme="${3:-$(dirname "${BASH_SOURCE[0]}")/../README.md}"

# Named as a test program's world: where a time-out kills this run before its trap, the next test program
# to start removes the folder.
work="$(mktemp -d -t "kiv-world-$$-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The programs run in a world of their own, as every test program's do.
export KIV_NAMED_OBJECTS="$work/world/named" XDG_CONFIG_HOME="$work/world/config" \
  XDG_CACHE_HOME="$work/world/cache" XDG_DATA_HOME="$work/world/data" QT_QPA_PLATFORM=offscreen
mkdir -p -m 700 "$work/world" "$KIV_NAMED_OBJECTS" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"
mkdir -p "$work/clone/build/release"
# A copy of the program folder: what the programs write beside themselves stays out of the build's.
source "$(dirname "${BASH_SOURCE[0]}")/program-copy.sh"
copy_program_folder "$bin" "$work/clone/build/release/bin"
ln -s "$sims" "$work/clone/build/release/tests"

section="$work/section.md"
awk '/^## Reaching the 80186 and the C3x/ { s = 1; next } s && /^## / { exit } s' "$readme" >"$section"
[ -s "$section" ] || { echo "the README has no section on the 80186 and the C3x" >&2; exit 1; }

# The profiles, each in the file the text before it names ("in `wex.ini`:").
mkdir -p "$work/profiles"
awk -v out="$work/profiles" '
  !inblock && match($0, /`[A-Za-z0-9]+\.ini`/) { file = substr($0, RSTART + 1, RLENGTH - 2) }
  /^```ini/ { inblock = 1; next }
  inblock && /^```/ { inblock = 0; close(out "/" file); next }
  inblock { print > (out "/" file) }' "$section"
# The commands of the shell blocks, without their comments.
mapfile -t commands < <(awk '/^```sh/ { inblock = 1; next } inblock && /^```/ { inblock = 0; next }
  inblock { sub(/[ \t]+#.*$/, ""); if ($0 != "") print }' "$section")
[ "${#commands[@]}" -ge 5 ] || { echo "the section's commands were not found" >&2; exit 1; }

{
  echo 'set -u'
  echo 'trap '\''kill $(jobs -p) 2>/dev/null || true'\'' EXIT'
  for command in "${commands[@]}"; do
    echo "echo '\$ ${command//\'/\'\\\'\'}'"
    if [[ "$command" == "cmake --build "* ]]; then
      for target in $(sed -n 's/.*--target //p' <<<"$command"); do
        echo "[ -x \"$sims/$target\" ] || { echo 'the build has no $target' >&2; exit 1; }"
      done
    elif [[ "$command" =~ Krestovan\ -config=([A-Za-z0-9]+) ]]; then
      config="${BASH_REMATCH[1]}"
      profile="$work/profiles/$config.ini"
      [ -s "$profile" ] || { echo "the section shows no profile $config.ini" >&2; exit 1; }
      name="$(sed -n 's/^Target0\.Name=//p' "$profile")"
      echo "cp '$profile' $config.ini"
      echo "printf 'LOG %s\nREG\nLOG OFF\nQUIT\n' \"\$PWD/$config.log\" > $name.mac"
      printf 'timeout 120 bash -c %q > %s.out 2>&1 || { echo "Krestovan -config=%s did not end by itself" >&2; cat %s.out >&2; exit 1; }\n' \
        "$command" "$config" "$config" "$config"
      echo "grep -A1 '^>REG\$' $config.log | grep -q '=0x' || { echo 'the target of $config listed no registers' >&2; cat $config.log $config.out >&2; exit 1; }"
      echo "! grep -q 'ERROR' $config.log || { echo 'the target of $config reported an error' >&2; cat $config.log >&2; exit 1; }"
      echo "sed -n '/^>REG\$/,/^>LOG OFF\$/p' $config.log"
    else
      echo "$command"
    fi
  done
  echo 'exit 0'
} >"$work/follow.sh"
cd "$work/clone"
bash "$work/follow.sh"
