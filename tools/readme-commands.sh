#!/usr/bin/env bash
# Runs the converter commands of the README's "Converting by hand" as a user would type them from the root
# of a clone, on a copy of the converter's part of a program folder in a scratch tree, so that the guide
# cannot drift from what the converter does. Each command must succeed and leave the database it promises.
# With "commands" as the third argument it runs instead the command-window lines the README shows (each
# `...` that is a whole command line of the debugger) in Krestovan on the stopped demo, with the stop's state
# written in, and fails when the command language refuses one as unknown or as wrong syntax; then the
# script of "Scripts without a screen" on a failing session, which must say so and end the program.
# usage: tools/readme-commands.sh PROGRAM_FOLDER [README [converter|commands]]
set -euo pipefail
bin="$(cd "${1:?usage: tools/readme-commands.sh PROGRAM_FOLDER [README [converter|commands]]}" && pwd)"
readme="$(cd "$(dirname "${2:-$(dirname "${BASH_SOURCE[0]}")/../README.md}")" && pwd)/$(basename "${2:-README.md}")"
mode="${3:-converter}"

# Named as a test program's world: where a time-out kills this run before its trap, the next test program
# to start removes the folder.
work="$(mktemp -d -t "kiv-world-$$-XXXXXX")"
trap 'rm -rf "$work"' EXIT
# The programs run in a world of their own, as every test program's do, so that a user's session beside
# them (the demo left running) is never met.
export KIV_NAMED_OBJECTS="$work/world/named" XDG_CONFIG_HOME="$work/world/config" \
  XDG_CACHE_HOME="$work/world/cache" XDG_DATA_HOME="$work/world/data"
mkdir -p -m 700 "$work/world" "$KIV_NAMED_OBJECTS" "$XDG_CONFIG_HOME" "$XDG_CACHE_HOME" "$XDG_DATA_HOME"

if [ "$mode" = commands ]; then
  # Krestovan runs from a copy of the program folder: what it writes beside itself (its link log) stays out
  # of the build's.
  source "$(dirname "${BASH_SOURCE[0]}")/program-copy.sh"
  copy_program_folder "$bin" "$work/bin"
  bin="$work/bin"
  # Words the README names as commands without showing a line of them (they need what it leaves out), and
  # names that are no commands; lines with a placeholder (<file>) are left out too.
  named=' LOAD | BREAK SET | SD | LOG | ? | WINOPEN | WINTOP | WINMAX | WINMIN | WINSHOW | DO | DCD | ADDRESS | QUIT | MACRO /ADD '
  mapfile -t lines < <(grep -o '`[^`]*`' "$readme" | tr -d '`' | grep -E '^(\?|[A-Z][A-Z]+)( |$)' |
    grep -v '<' | awk -v named="$named" '!seen[$0]++ && index(named, " " $0 " ") == 0')
  [ "${#lines[@]}" -ge 10 ] || { echo "the README's command lines were not found" >&2; exit 1; }
  run="$work/run"
  mkdir -p "$run" "$work/cache"
  sed "2i Global.SymCache=$work/cache" "$bin/demo/demo.ini" >"$run/demo.ini"
  # The README's lines in a macro of their own, which goes on after a failing line; ONERROR lines last, so
  # that they change nothing for the others. A run is waited for, as the demo waits for its stop.
  {
    echo "ONERROR IGNORE"
    for line in "${lines[@]}"; do
      case "$line" in ONERROR*) ;; *) echo "$line"; [ "$line" = GO ] && echo "WTS 5s" ;; esac
    done
    for line in "${lines[@]}"; do case "$line" in ONERROR*) echo "$line" ;; esac; done
  } >"$run/readme.mac"
  cat >"$run/main.mac" <<MAC
LOG $run/session.log
LOAD $bin/demo/demo.elf
BREAK SET record
GO
WTS 5s
DO $bin/demo/demo-state.mac
ONERROR IGNORE
DO $run/readme.mac
LOG OFF
QUIT
MAC
  (cd "$run" && QT_QPA_PLATFORM=offscreen timeout 120 "$bin/Krestovan" -config=demo -nohello main.mac \
    >"$work/out.txt" 2>&1) || { echo "Krestovan did not run the README's lines to their end" >&2; cat "$work/out.txt" >&2; exit 1; }
  printf '$ %s\n' "${lines[@]}"
  # Each refusal, with the line it answered.
  refused="$(awk '/^>/ { line = $0; sub(/^>([^>]*> )?/, "", line) }
    /ERROR: Unrecognized command!|ERROR: Bad command syntax!/ { print "FAILED: " line ": " $0 }' "$run/session.log")"
  if [ -n "$refused" ] || ! grep -q "^>.*readme.mac> ${lines[-1]}\$" "$run/session.log"; then
    echo "${refused:-not every line of the README ran}" >&2
    tail -n 60 "$run/session.log" >&2
    exit 1
  fi

  # The script of "Scripts without a screen", as the program's macro, on a session that fails (it opens
  # the log the check reads): it says so and ends the program itself.
  awk '/^## Scripts without a screen/ { section = 1; next }
    section && /^## / { exit }
    section && /^```/ { if (inblock) exit; inblock = 1; next }
    inblock' "$readme" >"$run/script.mac"
  grep -q '^DO session.mac$' "$run/script.mac" || { echo "the README's script was not found" >&2; exit 1; }
  printf 'LOG %s\nGO TILL record\n' "$run/script.log" >"$run/session.mac"
  echo "\$ Krestovan -config=demo -nohello script.mac"
  (cd "$run" && QT_QPA_PLATFORM=offscreen timeout 120 "$bin/Krestovan" -config=demo -nohello script.mac \
    >"$work/out.txt" 2>&1) || { echo "the README's script did not end the program" >&2; cat "$work/out.txt" >&2; exit 1; }
  grep -q '^session failed$' "$run/script.log" || { echo "the README's script did not say the session failed" >&2; cat "$run/script.log" "$work/out.txt" >&2; exit 1; }
  exit 0
fi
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
