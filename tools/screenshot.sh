#!/usr/bin/env bash
# Takes the README's picture of the stopped demo from the real program: the demo's own session (the macro
# tools/run-demo.sh writes, whatever it holds), stopped at its breakpoint, in Krestovan with a new profile
# on a virtual display of 1600 x 1000 pixels, with the main road's windows opened where the program places
# them; the screen is saved as a PNG file. The watch window opens with the expressions that
# data/demo/demo-watch.ini keeps, and the memory window at the demo's `channels`, as a user's earlier
# session would have left them in the profile.
#
#   tools/screenshot.sh [PROGRAM_FOLDER [PICTURE]]
#
# PROGRAM_FOLDER defaults to build/release/bin (tools/demo.sh builds it), PICTURE to docs/demo-windows.png.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bin="$(cd "${1:-$KIV_ROOT/build/release/bin}" && pwd)"
picture="${2:-$KIV_ROOT/docs/demo-windows.png}"
for tool in Xvfb import; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)"; exit 1; }
done
if [ ! -x "$bin/Krestovan" ] || [ ! -f "$bin/demo/demo.elf" ]; then
  echo "The program folder $bin lacks Krestovan or the demo program; tools/demo.sh builds both."
  exit 1
fi

work="$(mktemp -d)"
xvfb=""
krestovan=""
cleanup() {
  [ -z "$krestovan" ] || kill "$krestovan" 2>/dev/null || true
  [ -z "$xvfb" ] || kill "$xvfb" 2>/dev/null || true
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The demo's session as the demo runs it; run-demo.sh leaves its macro in the demo's run folder.
echo "Running the demo session (tools/run-demo.sh, offscreen) for its macro ..."
QT_QPA_PLATFORM=offscreen "$KIV_ROOT/tools/run-demo.sh" "$bin" >"$work/demo.out" 2>&1 || {
  cat "$work/demo.out"
  exit 1
}
macro="$(dirname "$bin")/demo-run/main.mac"
[ -f "$macro" ] || { echo "tools/run-demo.sh wrote no $macro"; exit 1; }

# The same session in a folder of its own with a new profile, its log where this script reads it; it
# stops where the demo stops, and instead of ending, opens the windows a user looks at there.
mkdir -p "$work/run"
cp "$bin/demo/demo.ini" "$work/run/demo.ini"
# A new profile has no watch expressions: a user types them, and the watch window keeps them in the
# profile when it closes. The profile is given the entries a user's earlier session left there, as the
# program writes them, so that the watch window shows at the stop what the locals window does not: globals,
# an element of an array of structures, arithmetic, a value in hex, a dereferenced pointer and a structure
# to expand.
watchEntries="$KIV_ROOT/data/demo/demo-watch.ini"
[ -f "$watchEntries" ] || { echo "$watchEntries is missing"; exit 1; }
# The memory window opens at the space's first address; a user points it at the program's data
# (right-click, View at address..., channels), and it keeps that place in the profile as "Addr": the
# address, then kind 0 and space 4 (the target's default data space), byte by byte, low byte first.
channels="$(arm-none-eabi-nm "$bin/demo/demo.elf" | awk '$3 == "channels" { print $1 }')"
[ -n "$channels" ] || { echo "The demo program has no symbol channels (arm-none-eabi-nm)"; exit 1; }
address=$((16#$channels))
{
  echo
  cat "$watchEntries"
  echo "memory.1.Addr=8 $((address & 255)) $((address >> 8 & 255)) $((address >> 16 & 255)) $((address >> 24 & 255)) 0 0 4 0"
} >>"$work/run/demo.ini"
grep -v -i -E '^[[:space:]]*(QUIT|LOG[[:space:]]+OFF)[[:space:]]*$' "$macro" |
  sed -E "s#^([[:space:]]*LOG[[:space:]]+).*#\1$work/session.log#" >"$work/run/main.mac"
grep -q -i -E '^[[:space:]]*LOG[[:space:]]' "$work/run/main.mac" ||
  sed -i "1i LOG $work/session.log" "$work/run/main.mac"
cat >>"$work/run/main.mac" <<MAC
WINOPEN Demo:SOURCE
WINOPEN Demo:STATUS
WINOPEN Demo:memory
WINOPEN Demo:watch
WINOPEN Demo:locals
WINOPEN Demo:callstack
WINOPEN Demo:stack
WINTOP Demo:command.1
WINORDER
MAC

# A display of its own: Xvfb picks a free number and writes it to the descriptor it is given.
Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
for _ in $(seq 1 100); do
  [ -s "$work/display" ] && break
  sleep 0.1
done
[ -s "$work/display" ] || { echo "Xvfb did not start"; exit 1; }
display=":$(head -n1 "$work/display")"

echo "Krestovan on $display with the demo session and its windows ..."
(
  cd "$work/run"
  # No session bus on this display: without an address the bus library would try to start one.
  exec env DISPLAY="$display" QT_QPA_PLATFORM=xcb DBUS_SESSION_BUS_ADDRESS="unix:path=$work/no-bus" \
    "$bin/Krestovan" -config=demo -nohello -nogoodbye main.mac >"$work/krestovan.out" 2>&1
) &
krestovan=$!
# The session has run once the window list it ends with is in the log and the shell prompts again.
for _ in $(seq 1 600); do
  if grep -q '^>WINORDER$' "$work/session.log" 2>/dev/null && [ "$(tail -c1 "$work/session.log")" = ">" ]; then
    break
  fi
  kill -0 "$krestovan" 2>/dev/null || { echo "Krestovan ended early:"; cat "$work/krestovan.out"; exit 1; }
  sleep 0.2
done
grep -q '^>WINORDER$' "$work/session.log" 2>/dev/null || {
  echo "The session did not finish:"
  cat "$work/session.log" 2>/dev/null || true
  exit 1
}
# The windows paint after the last command.
sleep 2
mkdir -p "$(dirname "$picture")"
import -display "$display" -window root "$picture"
echo "Picture: $picture"
