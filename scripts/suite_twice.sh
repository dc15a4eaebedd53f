#!/usr/bin/env bash
# Runs the whole ctest suite of build folder $1 headless (Xvfb, private D-Bus, unlocked keyring,
# null audio) twice: once as it is and once with every core kept busy by a spinning process.
# Expects HOME and the XDG folders set by the caller.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$1

# Most tests wait on sockets, timers and worker threads rather than compute: twice as many at a
# time as there are cores keeps the cores busy.
jobs=$(( $(nproc) * 2 ))
suite() {
  (cd "$build" && xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
    "$root/scripts/with_keyring.sh" "$root/scripts/with_pulse.sh" \
    ctest --output-on-failure -j"$jobs" --timeout 600)
}

echo "== test suite"
time suite

echo "== test suite with every core busy"
busy=()
stop_busy() {
  for pid in "${busy[@]}"; do kill "$pid" 2>/dev/null || true; done
  busy=()
}
trap stop_busy EXIT
for _ in $(seq "$(nproc)"); do
  bash -c 'while :; do :; done' &
  busy+=($!)
done
time suite
stop_busy
