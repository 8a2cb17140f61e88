#!/usr/bin/env bash
# Builds the fuzz preset and runs libFuzzer on one target (or on every target, "all") for SECONDS each,
# after it has run the target's sample inputs. Fails on the first finding, which is kept in
# build/fuzz/findings/<target>/ as a file to replay: build/fuzz/fuzz/fuzz_<target> <file>.
#   fuzz/run.sh profile 600      one target for ten minutes
#   fuzz/run.sh all 5            every target for five seconds (what CI runs)
# Inputs that reach new code are collected in build/fuzz/corpus/<target>/, never in the folders of sample inputs.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/../tools/env.sh"
cd "$KIV_ROOT"

if [ $# -ne 2 ] || ! [[ "$2" =~ ^[0-9]+$ ]]; then
  echo "usage: fuzz/run.sh TARGET|all SECONDS" >&2
  exit 2
fi
target="$1"
seconds="$2"

tools/setup.sh
cmake --preset fuzz >/dev/null
cmake --build --preset fuzz -j "$(kiv_jobs)"

if [ "$target" = all ]; then
  targets=()
  for inputs in fuzz/corpus/*/; do
    targets+=("$(basename "$inputs")")
  done
else
  targets=("$target")
fi

build="$KIV_ROOT/build/fuzz"
# The files the readers are handed live in memory where it can be had: a profile write syncs its file.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR="$(mktemp -d /dev/shm/kiv-fuzz-run-XXXXXX)"
  trap 'rm -rf "$TMPDIR"' EXIT
fi
# Leaks count as findings, except inside system libraries the readers cannot free.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$KIV_ROOT/tests/support/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

for name in "${targets[@]}"; do
  program="$build/fuzz/fuzz_$name"
  if [ ! -x "$program" ]; then
    echo "fuzz/run.sh: no fuzz target \"$name\" (its sample inputs are in fuzz/corpus/$name/)" >&2
    exit 2
  fi
  collected="$build/corpus/$name"
  findings="$build/findings/$name"
  work="$build/work/$name"
  mkdir -p "$collected" "$findings" "$work"
  echo "== $name: sample inputs, then $seconds s"
  # The target runs in a folder of its own: readers that write files beside their input write them there.
  # A hang of more than ten seconds on one input, or a reader running out of memory, is a finding too.
  (cd "$work" && "$program" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$collected" "$KIV_ROOT/fuzz/corpus/$name") \
    >"$build/$name.log" 2>&1 || {
    # The report from its first line on: the sanitizer's or libFuzzer's own (timeout, out of memory).
    sed -n '/ERROR: \|runtime error\|deadly signal\|ALARM\|out-of-memory/,$p' "$build/$name.log" | head -n 80
    echo "fuzz/run.sh: finding in $name, kept in $findings/" >&2
    exit 1
  }
  grep -E '^stat::number_of_executed_units|^Done' "$build/$name.log" | tr '\n' ' '
  echo
done
