#!/usr/bin/env bash
# Writes the state the demo program really has at its stop. The emulator without hardware executes
# nothing, so the demo brings this state along: the program runs on a Cortex-M3 board model in qemu under
# gdb up to the line in record where the demo's breakpoint stands, and gdb reads its registers and the RAM
# it uses. The state becomes a macro of the debugger's own commands (register assignments and SD memory
# writes) that the demo runs after its stop; gdb's answers at the same stop are written beside it, for
# the end-to-end tests and for a reader who wants to compare.
#
#   tools/demo-state.sh [<demo.elf> [<output folder>]]
#
# The defaults are the release program folder's demo program and data/demo/, where the state is kept.
# The state depends only on the program's code, so a test runs this again and compares.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
elf="${1:-$root/build/release/bin/demo/demo.elf}"
out="${2:-$root/data/demo}"
# The demo's breakpoint: the first line of record's loop, after its prologue.
line="$(grep -n 'channel->samples\[i\] = channel->samples\[i - 1\];' "$root/data/demo/demo.c" | cut -d: -f1)"
for tool in qemu-system-arm gdb-multiarch arm-none-eabi-nm arm-none-eabi-readelf; do
  command -v "$tool" >/dev/null || { echo "$tool is missing (tools/setup.sh installs it)" >&2; exit 1; }
done
[ -f "$elf" ] || { echo "$elf does not exist (tools/demo.sh builds it)" >&2; exit 1; }
[ -n "$line" ] || { echo "the breakpoint's line is not in demo.c" >&2; exit 1; }
mkdir -p "$out"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

# The RAM the program uses: its variables (.data up to the end of .bss) and its stack, from the stack
# pointer at the stop up to the top of RAM.
sections="$(arm-none-eabi-readelf -SW "$elf" | sed 's/^ *\[ *[0-9]*\] *//' |
  awk '$1 == ".data" || $1 == ".bss" { print $1, $3, $5 }')"
read -r _ dataAt _ <<<"$(grep '^\.data ' <<<"$sections" || true)"
read -r _ bssAt bssSize <<<"$(grep '^\.bss ' <<<"$sections" || true)"
top="$(arm-none-eabi-nm "$elf" | awk '$3 == "stackTop" { print $1 }')"
[ -n "${dataAt:-}" ] && [ -n "${bssAt:-}" ] && [ -n "$top" ] ||
  { echo "$elf lacks .data, .bss or stackTop" >&2; exit 1; }
ramFrom=$((16#$dataAt))
ramTo=$((16#$bssAt + 16#$bssSize))
top=$((16#$top))

# qemu is gdb's remote target through a pipe: no port is opened, and it ends with gdb.
qemu="qemu-system-arm -M lm3s6965evb -nographic -monitor none -serial none -S -gdb stdio -kernel $elf"
cat >"$work/stop.gdb" <<GDB
set pagination off
set confirm off
set filename-display basename
set print address on
target remote | $qemu
break demo.c:$line
continue
GDB
cat >"$work/state.gdb" <<GDB
printf "registers\n"
info registers
printf "variables\n"
x/$(((ramTo - ramFrom) / 4))xw $ramFrom
printf "stack\n"
eval "x/%dxw \$sp", ($top - (unsigned int) \$sp) / 4
printf "system\n"
x/4xw 0xE000E010
x/3xw 0xE000ED00
GDB
# The watch window's entries of the demo's picture (data/demo/demo-watch.ini), each as gdb prints it.
watchPrints() {
  sed -n -E 's/^watch\.1\.Exp[0-9]+=(.*)$/\1/p' "$root/data/demo/demo-watch.ini" |
    while IFS= read -r expression; do
      printf 'echo == print %s\\n\nprint %s\n' "$expression" "$expression"
    done
}
# main's and the reset handler's frames, each selected, with their arguments and locals.
callerFrames() {
  for level in 1 2; do
    printf 'echo == frame %d\\n\nframe %d\n' "$level" "$level"
    printf 'echo == frame %d info %s\\n\ninfo %s\n' "$level" args args "$level" locals locals
  done
}
# The answers the windows are compared with, as gdb gives them at the stop. gdb's bt ends at main by a
# setting of its own; past main it lists the whole stack, which ends at the reset handler, whose LR holds
# the core's reset value. The callers' arguments and locals come last, as each selects its frame.
cat >"$work/answers.gdb" <<GDB
echo == info registers\n
info registers
echo == x/40xb &channels\n
x/40xb &channels
echo == print stopAfter\n
print stopAfter
echo == print channels[1].samples[2]\n
print channels[1].samples[2]
echo == print &channels[1]\n
print &channels[1]
$(watchPrints)
echo == print &*channel\n
print &*channel
echo == info args\n
info args
echo == info locals\n
info locals
echo == print &channel\n
print &channel
echo == print &value\n
print &value
echo == print &i\n
print &i
echo == bt\n
bt
echo == x/4xw 0xE000E010\n
x/4xw 0xE000E010
echo == x/3xw 0xE000ED00\n
x/3xw 0xE000ED00
echo == bt past main\n
set backtrace past-main on
bt
$(callerFrames)
GDB
# gdb ends qemu as it leaves; how the pipe closes then is no concern, so its output is what counts.
timeout 60 gdb-multiarch -batch -nx -x "$work/stop.gdb" -x "$work/state.gdb" -ex 'echo == answers\n' \
  -x "$work/answers.gdb" "$elf" >"$work/gdb.out" 2>"$work/gdb.err" || true
if grep -q "Error in" "$work/gdb.err" || ! grep -q "^Breakpoint 1, record " "$work/gdb.out" ||
  ! grep -q "^== bt$" "$work/gdb.out"; then
  echo "the program did not stop in record under qemu:" >&2
  cat "$work/gdb.out" "$work/gdb.err" >&2
  exit 1
fi

# Register lines "r0  0x20000014  536870932" become "R0 = 0x20000014"; memory lines
# "0x20000000 <channels>:  0x00010001 ..." become SD writes of up to eight words, the most a line holds
# here with room to spare; the system registers' lines go to a file of their own.
awk -v line="$line" -v systemFile="$work/system.mac" '
  /^registers$/ { part = "r"; next }
  /^variables$/ || /^stack$/ { part = "m"; next }
  /^system$/ { part = "s"; next }
  /^== answers$/ { exit }
  part == "r" && $1 ~ /^(r[0-9]+|sp|lr|pc|xpsr)$/ { registers[++n] = toupper($1) " = " $2; next }
  (part == "m" || part == "s") && $1 ~ /^0x[0-9a-f]+/ {
    split($0, halves, ":")
    split(halves[1], head, " ")
    words = halves[2]
    gsub(/\t/, " ", words)
    printf "SD %s =%s\n", head[1], words >> (part == "s" ? systemFile : "/dev/stdout")
  }
  END {
    for (i = 1; i <= n; ++i) print registers[i] > "/dev/stderr"
  }' "$work/gdb.out" >"$work/memory.mac" 2>"$work/registers.mac"
{
  echo "; The demo program at its breakpoint in record (demo.c line $line) as it ran under qemu"
  echo "; (lm3s6965evb, a Cortex-M3), read by gdb-multiarch: written by tools/demo-state.sh."
  echo "; The RAM it uses: its variables, then its stack from SP up."
  cat "$work/memory.mac"
  echo "; The system timer's registers and the first of the system control block's, as the status window"
  echo "; shows them."
  cat "$work/system.mac"
  echo "; Its registers."
  cat "$work/registers.mac"
} >"$out/demo-state.mac"
sed -n '/^== answers$/,$p' "$work/gdb.out" | sed '1d' >"$out/demo-state-gdb.txt"
echo "Wrote $out/demo-state.mac and $out/demo-state-gdb.txt (breakpoint at demo.c line $line)"
