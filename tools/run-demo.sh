#!/usr/bin/env bash
# Runs the main job from a built program folder (the first argument): as far as the road is built.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bin="$(cd "${1:-$KIV_ROOT/build/release/bin}" && pwd)"
echo "Program folder: $bin"
echo "Platform: ${QT_QPA_PLATFORM:-display}"
if [ ! -x "$bin/Krestovan" ]; then
  echo "Built:"
  ls -1 "$bin" | sed 's/^/  /'
  echo "The debugger program is not part of this build yet; the libraries above were built and their tests run with tools/test.sh."
  exit 0
fi

# The program keeps its profile and logs in the folder it starts in: the demo gets one of its own.
work="$(dirname "$bin")/demo-run"
mkdir -p "$work"
cd "$work"
echo "Configuration folder: $work"

# The demo program's symbols, converted the way the debugger asks for them: into its symbol cache.
if [ -x "$bin/Filverto" ] && [ -f "$bin/demo/demo.elf" ]; then
  mkdir -p "$work/symcache"
  echo "Converting the demo program's symbols:"
  "$bin/Filverto" "$bin/demo/demo.elf" "-c$work/symcache" 2>&1 | sed 's/^/  /'
  ls "$work/symcache"/*.kdb >/dev/null 2>&1 && echo "  symbol database: $(ls "$work/symcache"/*.kdb)"
fi

# A debug session without windows on the same default, through the command language: the demo program
# loaded into the emulator without hardware, a breakpoint on record(), a run that stops there, then the
# registers, the first channel's bytes, the symbol channels and the source lines where the run stopped.
session="$(dirname "$bin")/tests/KivDemoSession"
if [ -x "$session" ] && [ -f "$bin/demo/demo.elf" ]; then
  channels="$(arm-none-eabi-nm "$bin/demo/demo.elf" 2>/dev/null | awk '$3 == "channels" { print $1 }')"
  echo "Debug session on the demo program (headless):"
  "$session" "$bin" "$bin/demo/demo.elf" "$work" "REG" "BREAK SET record" "BREAK LIST" "GO" "WTS 5s" \
    "REG" ${channels:+"DB 0x$channels L 12"} "SYM INFO channels" "? stopAfter" "LL PC L 3" 2>&1 | sed 's/^/  /' &&
    echo "Debug session ended." || echo "Debug session failed (exit code ${PIPESTATUS[0]})."
fi

# The demo configuration's one target: the Cortex on the emulator without hardware, restored and
# activated at start-up and saved again at exit.
target='Target0.Configured=1\nTarget0.Name=Demo\nTarget0.Config=OrvEmu\nTarget0.Active=1\nTarget0.SelectedTarget=Cortex\nTarget0.SelectedEmulator=Voidrel\nTarget0.SelectedInterface=None'
if ! grep -q '^Target0\.Configured=1' demo.ini 2>/dev/null; then
  if grep -q '^\[GLOBAL\]' demo.ini 2>/dev/null; then
    sed -i -e '/^Target0\./d' -e "/^\[GLOBAL\]/a $target" demo.ini
  else
    printf "[GLOBAL]\n$target\n" >>demo.ini
  fi
fi

if [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  exec "$bin/Krestovan" -config=demo
fi

# Offscreen nobody can close the window: a short pass that shows start-up, the instance handling and
# a clean shut-down, then ends.
"$bin/Krestovan" -config=demo -nohello -bootlog &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 100); do
  grep -q '^Startup.Macro=' demo.ini 2>/dev/null && break
  sleep 0.1
done
echo "Krestovan started (process $pid) with the configuration demo."
echo "A second start of the same configuration is refused:"
"$bin/Krestovan" -config=demo -nohello 2>&1 | sed 's/^/  /' || true
echo "A second start with /signal hands its command to the running instance:"
"$bin/Krestovan" -config=demo -signal=go && echo "  command left for the running instance"
sleep 2
kill -TERM "$pid"
wait "$pid" && status=0 || status=$?
trap - EXIT
echo "Krestovan shut down (exit code $status)."
echo "Boot log (Krestovan-boot.log):"
sed 's/^/  /' Krestovan-boot.log
echo "Stored layout (demo.ini):"
grep -E '^(Global.Version|Open\.|Krestovan.Placement|Syslog.Placement)' demo.ini | sed 's/^/  /'
echo "Saved target (demo.ini):"
grep -E '^Target0\.' demo.ini | sed 's/^/  /'
