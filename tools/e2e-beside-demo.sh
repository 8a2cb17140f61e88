#!/usr/bin/env bash
# Runs the end-to-end tests of a preset's build while a user's demo session is running beside them. When
# the user's own demo (Krestovan on the demo configuration) already runs, the tests run beside it; only
# when none does is one started as the README starts it (offscreen, in a folder of its own, with the
# user's own named objects and folders) and left running until the tests have ended. The tests own their
# world, so none may meet that session, and the one started here must still run when they end. The one
# started here runs from a copy of the program folder of its own, so that the build's program folder
# stays as the tests leave it: a test gives the programs it starts their own cache and log folders (or a
# copy of the program folder), and the run fails when the build's program folder changed while the tests
# ran. Extra arguments go to ctest.
set -euo pipefail
source "$(dirname "${BASH_SOURCE[0]}")/env.sh"
source "$(dirname "${BASH_SOURCE[0]}")/program-copy.sh"
cd "$KIV_ROOT"
preset=dev
if [ "${1:-}" = --preset ]; then
  preset="${2:?usage: tools/e2e-beside-demo.sh [--preset dev|release] [ctest arguments]}"
  shift 2
fi
bin="$KIV_ROOT/build/$preset/bin"

# A running instance of a configuration holds a shared lock on its instance block's reference file in
# the folder of named objects, the one Krestovan chooses from the same environment.
named="${KIV_NAMED_OBJECTS:-}"
if [ -z "$named" ]; then
  if [ -w /dev/shm ]; then named="/dev/shm/kiv-named-$(id -u)"; else named="/tmp/kiv-named-$(id -u)"; fi
fi
instance="$named/Krestovan-demo.shm.ref"
demo_runs() {
  [ -f "$instance" ] && ! flock -n -x "$instance" true 2>/dev/null
}

# Every file and folder of the program folder with its size and time of change.
listing() {
  find "$1" -printf '%P\t%y\t%s\t%T@\n' | LC_ALL=C sort
}
demo=
if demo_runs; then
  echo "A demo session (Krestovan -config=demo) is already running; the end-to-end tests run beside it"
else
  work="$(mktemp -d)"
  copy_program_folder "$bin" "$work/bin"
  cp "$bin/demo/demo.ini" "$work/demo.ini"
  (cd "$work" && QT_QPA_PLATFORM=offscreen exec "$work/bin/Krestovan" -config=demo -nohello) &
  demo=$!
  trap 'kill "$demo" 2>/dev/null || true; wait "$demo" 2>/dev/null || true; rm -rf "$work"' EXIT
  # The session holds its instance once it has written its start-up macro into the profile.
  for _ in $(seq 1 600); do
    grep -q '^Startup.Macro=' "$work/demo.ini" 2>/dev/null && break
    kill -0 "$demo" 2>/dev/null || break
    sleep 0.1
  done
  grep -q '^Startup.Macro=' "$work/demo.ini" || {
    echo "Krestovan did not start on the demo configuration"
    exit 1
  }
  echo "Krestovan -config=demo is running (process $demo); the end-to-end tests run beside it"
fi
before="$(listing "$bin")"
status=0
ctest --preset "$preset" -L e2e -j "$(kiv_jobs)" "$@" || status=$?
if ! changed="$(diff <(echo "$before") <(listing "$bin"))"; then
  echo "the end-to-end tests changed the build's program folder $bin (< before, > after):"
  echo "$changed"
  if [ -n "$demo" ]; then
    [ "$status" -ne 0 ] || status=1
  else
    # A user's session may run from this folder too, and what it wrote cannot be told from the tests'.
    echo "(not counted as a failure: a user's demo session ran beside the tests)"
  fi
fi
if [ -n "$demo" ]; then
  kill -0 "$demo" 2>/dev/null || {
    echo "the demo session ended while the tests ran"
    exit 1
  }
elif ! demo_runs; then
  # The user's session is the user's to end (the scripted demo ends by itself), so this is no failure.
  echo "(the user's demo session ended while the tests ran)"
fi
exit "$status"
