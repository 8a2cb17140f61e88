#!/usr/bin/env bash
# Builds the fuzz preset and runs libFuzzer on one target (or on every target, "all") for SECONDS each,
# after it has run the target's sample inputs. The targets run side by side, as many at once as there are
# jobs (KIV_JOBS or every core). Any finding fails the run; each is kept in build/fuzz/findings/<target>/
# as a file to replay: build/fuzz/fuzz/fuzz_<target> <file>.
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

if [ "$target" = all ]; then
  targets=()
  for inputs in fuzz/corpus/*/; do
    targets+=("$(basename "$inputs")")
  done
  build_targets=(fuzz_targets)
else
  targets=("$target")
  build_targets=("fuzz_$target")
fi

[ -n "${KIV_SETUP_DONE:-}" ] || kiv_step setup tools/setup.sh
cmake --preset fuzz >/dev/null
kiv_step "fuzz build" cmake --build --preset fuzz -j "$(kiv_jobs)" --target "${build_targets[@]}"

build="$KIV_ROOT/build/fuzz"
# The files the readers are handed live in memory where it can be had: a profile write syncs its file.
if [ -d /dev/shm ] && [ -w /dev/shm ]; then
  scratch="$(mktemp -d /dev/shm/kiv-fuzz-run-XXXXXX)"
else
  scratch="$(mktemp -d)"
fi
trap 'rm -rf "$scratch"' EXIT
# Leaks count as findings, except inside system libraries the readers cannot free.
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export LSAN_OPTIONS="${LSAN_OPTIONS:-suppressions=$KIV_ROOT/tests/support/lsan.supp}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1}"

for name in "${targets[@]}"; do
  if [ ! -x "$build/fuzz/fuzz_$name" ]; then
    echo "fuzz/run.sh: no fuzz target \"$name\" (its sample inputs are in fuzz/corpus/$name/)" >&2
    exit 2
  fi
done

# One target over its sample inputs and then for the given time; a finding leaves its report in the log.
fuzz_one() {
  local name="$1"
  local collected="$build/corpus/$name" findings="$build/findings/$name" work="$build/work/$name"
  local log="$build/$name.log"
  mkdir -p "$collected" "$findings" "$work" "$scratch/$name"
  # The target runs in a folder of its own, with temporary files and named system objects of its own:
  # readers that write files beside their input write them there, and targets running side by side
  # never meet. A hang of more than ten seconds on one input, or a reader running out of memory, is a
  # finding too.
  if (cd "$work" && TMPDIR="$scratch/$name" KIV_NAMED_OBJECTS="$scratch/$name/named" \
    "$build/fuzz/fuzz_$name" -max_total_time="$seconds" -timeout=10 -close_fd_mask=3 -print_final_stats=1 \
    -artifact_prefix="$findings/" "$collected" "$KIV_ROOT/fuzz/corpus/$name") >"$log" 2>&1; then
    echo "$name: $(grep -E '^stat::number_of_executed_units|^Done' "$log" | tr '\n' ' ')"
    : >"$build/$name.passed"
  else
    # The report from its first line on: the sanitizer's or libFuzzer's own (timeout, out of memory).
    {
      echo "== $name: finding, kept in $findings/"
      sed -n '/ERROR: \|runtime error\|deadly signal\|ALARM\|out-of-memory/,$p' "$log" | head -n 80
    } >"$build/$name.finding"
    echo "$name: finding"
    return 1
  fi
}

fuzz_all() {
  local jobs running=0 name
  jobs="$(kiv_jobs)"
  # Only this run's targets: a run of another target beside it keeps its results.
  for name in "${targets[@]}"; do
    rm -f "$build/$name.finding" "$build/$name.passed"
  done
  for name in "${targets[@]}"; do
    if [ "$running" -ge "$jobs" ]; then
      wait -n || true
      running=$((running - 1))
    fi
    fuzz_one "$name" &
    running=$((running + 1))
  done
  wait || true
  # A target that neither passed nor left its report was stopped from outside: a finding as well.
  for name in "${targets[@]}"; do
    if [ ! -e "$build/$name.passed" ] && [ ! -e "$build/$name.finding" ]; then
      echo "== $name: stopped without a result, see $build/$name.log" >"$build/$name.finding"
    fi
  done
  local found=()
  for name in "${targets[@]}"; do
    [ ! -e "$build/$name.finding" ] || found+=("$build/$name.finding")
  done
  if [ ${#found[@]} -gt 0 ]; then
    cat "${found[@]}"
    echo "fuzz/run.sh: findings in ${#found[@]} target(s): $(basename -s .finding "${found[@]}" | tr '\n' ' ')" >&2
    return 1
  fi
}

kiv_step "fuzzing ${#targets[@]} targets, $seconds s each" fuzz_all
