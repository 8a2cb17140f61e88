# Sourced by the build scripts: one place for what every build and test run shares.
KIV_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
export CCACHE_BASEDIR="$KIV_ROOT"
export CCACHE_NOHASHDIR=1
# Windows are created and painted exactly as on a screen, without needing one.
if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ]; then
  export QT_QPA_PLATFORM="${QT_QPA_PLATFORM:-offscreen}"
fi
kiv_jobs() { nproc 2>/dev/null || echo 2; }
