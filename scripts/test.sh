#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs the packages, builds everything
# (build/), runs every test headless (Xvfb, private D-Bus, unlocked keyring, null audio) twice:
# once as it is and once with every core kept busy by a spinning process; then the fuzz targets
# (clang, AddressSanitizer + UndefinedBehaviorSanitizer, built by scripts/fuzz.sh).
# scripts/test_sanitizers.sh runs the suite in a sanitizer build.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install_deps.sh
time bash scripts/build.sh

export HOME=$(mktemp -d)
export XDG_RUNTIME_DIR=$HOME/run XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -m700 "$XDG_RUNTIME_DIR"

# Most tests wait on sockets, timers and worker threads rather than compute: twice as many at a
# time as there are cores keeps the cores busy.
jobs=$(( $(nproc) * 2 ))
suite() {
  (cd build && xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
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

echo "== fuzz targets"
time bash scripts/fuzz.sh
