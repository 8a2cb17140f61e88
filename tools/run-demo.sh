#!/usr/bin/env bash
# Runs the main job from a built program folder (the first argument): a debug session of the demo
# program scripted from the debugger's command line, then, with a display, the debugger to work in.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
bin="$(cd "${1:-$KIV_ROOT/build/release/bin}" && pwd)"
echo "Program folder: $bin"
echo "Platform: ${QT_QPA_PLATFORM:-display}"
if [ ! -x "$bin/Krestovan" ] || [ ! -f "$bin/demo/demo.elf" ] || [ ! -f "$bin/demo/demo.ini" ]; then
  echo "The program folder lacks Krestovan or the demo program; tools/demo.sh builds both."
  exit 1
fi

# The program keeps its profile and logs in the folder it starts in: the demo gets one of its own, with
# the shipped demo configuration (the target "Demo": a Cortex on the emulator without hardware).
work="$(dirname "$bin")/demo-run"
mkdir -p "$work"
cd "$work"
echo "Configuration folder: $work"
# A profile from before the emulator learned its core (the "Processor" parameter) is replaced as well.
if ! grep -q '^Demo\.PropertyName#.*=OrvEmuParam_Processor' demo.ini 2>/dev/null; then
  cp "$bin/demo/demo.ini" demo.ini
fi

# The session, as a macro named on the command line: every target runs it in its command window once
# it is active. The emulator without hardware executes nothing, so after the stop the macro writes in the
# state the program really has there (demo/demo-state.mac, made under qemu by tools/demo-state.sh): its
# registers and the RAM it uses. The breakpoint stands on the line where that state was read. The memory
# display takes the variable's address as nm reads it.
channels="$(arm-none-eabi-nm "$bin/demo/demo.elf" | awk '$3 == "channels" { print $1 }')"
line="$(sed -n 's/.*(demo\.c line \([0-9]*\)).*/\1/p' "$bin/demo/demo-state.mac")"
rm -f session.log
{
  cat <<MAC
LOG $work/session.log
LOAD $bin/demo/demo.elf
REG
BREAK SET {demo}@$line
BREAK LIST
GO
WTS 5s
MAC
  grep -v '^;' "$bin/demo/demo-state.mac"
  cat <<MAC
REG
DB 0x$channels L 40
SYM INFO channels
? stopAfter
? channels[1].samples[2]
? &channels[1]
? channel
? value
? i
WHERE
LL PC L 3
LOG OFF
QUIT
MAC
} >main.mac
echo "Debug session: Krestovan -config=demo main.mac (main.mac ends with QUIT)"
status=0
"$bin/Krestovan" -config=demo -nohello main.mac || status=$?
echo "Session log (session.log):"
sed 's/^/  /' session.log 2>/dev/null || echo "  (none written)"
echo "Krestovan ended (exit code $status)."
[ "$status" -eq 0 ] || exit "$status"

if [ "${QT_QPA_PLATFORM:-}" != "offscreen" ]; then
  exec "$bin/Krestovan" -config=demo
fi

# Offscreen nobody can close the window: a short pass that shows start-up, the instance handling and
# a clean shut-down, then ends.
# Every start writes its start-up macro into the profile once it holds the instance: the line the session
# above left there would let the second start below race the first for it.
sed -i '/^Startup\.Macro=/d' demo.ini
"$bin/Krestovan" -config=demo -nohello -bootlog &
pid=$!
trap 'kill "$pid" 2>/dev/null || true' EXIT
for _ in $(seq 1 600); do
  grep -q '^Startup.Macro=' demo.ini 2>/dev/null && break
  kill -0 "$pid" 2>/dev/null || break
  sleep 0.1
done
grep -q '^Startup.Macro=' demo.ini 2>/dev/null || {
  echo "Krestovan did not start with the configuration demo."
  exit 1
}
echo "Krestovan started again (process $pid) with the configuration demo."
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
# The offscreen runs placed the windows on a screen of Qt's own that nobody sees: a later start on a display
# places them for its screen, where a stored place from here would put the status window over the middle.
sed -i '/\.Placement=/d' demo.ini
