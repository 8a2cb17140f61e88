# Sourced by the build scripts: one place for what every build and test run shares.
KIV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# One compiler cache for every preset and every copy of the tree: paths under the tree's root are hashed
# relative to it, and the compiler writes them relative into the objects (-ffile-prefix-map in
# cmake/KivBuild.cmake), so a clean clone in another folder builds from what this one compiled.
export CCACHE_BASEDIR="$KIV_ROOT"
export CCACHE_NOHASHDIR=1
# Every compile command writes its dependency file (-MD), so the cache keys on the headers it lists instead
# of running the preprocessor first: a miss (a cold build, a new clone's path tables) costs about 5 % less
# CPU, and what is already cached is found as before.
export CCACHE_DEPEND="${CCACHE_DEPEND:-1}"
# The dev, release and fuzz builds of the tree side by side, with room for the next commits' objects.
KIV_CCACHE_SIZE=20G
if command -v ccache >/dev/null && [ -z "${CCACHE_MAXSIZE:-}" ]; then
  kiv_ccache_size="$(numfmt --from=iec "$(ccache --get-config max_size 2>/dev/null)" 2>/dev/null || echo 0)"
  # 0 is a cache without a limit.
  if [ "$kiv_ccache_size" -gt 0 ] && [ "$kiv_ccache_size" -lt "$(numfmt --from=iec $KIV_CCACHE_SIZE)" ]; then
    export CCACHE_MAXSIZE=$KIV_CCACHE_SIZE
  fi
  unset kiv_ccache_size
fi

# Windows are created and painted exactly as on a screen, without needing one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi

# Jobs for builds, tests and fuzzing: KIV_JOBS when set (e.g. KIV_JOBS=2 on a shared machine), else every core.
kiv_jobs() {
  if [[ "${KIV_JOBS:-}" =~ ^[1-9][0-9]*$ ]]; then
    echo "$KIV_JOBS"
  else
    nproc 2>/dev/null || echo 2
  fi
}

# kiv_step NAME COMMAND...: runs the command and says how long it took; with KIV_STEP_LOG set, the step
# is added to that file, from which .ci/run prints the time of every step of a run and the total.
kiv_step() {
  local name="$1" start took status=0
  shift
  start=$(date +%s)
  echo "== $name"
  "$@" || status=$?
  took=$(($(date +%s) - start))
  printf '== %s: %d:%02d%s\n' "$name" $((took / 60)) $((took % 60)) "$([ $status -eq 0 ] || echo ", failed ($status)")"
  if [ -n "${KIV_STEP_LOG:-}" ]; then
    printf '%s\t%s\t%s\n' "$name" "$took" "$status" >>"$KIV_STEP_LOG"
  fi
  return $status
}
