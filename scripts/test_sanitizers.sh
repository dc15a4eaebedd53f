#!/usr/bin/env bash
# The whole test suite in a sanitizer build: installs the packages, builds everything once with
# clang, AddressSanitizer and UndefinedBehaviorSanitizer (build-san/; every finding fails, leaks
# included), runs every test headless (Xvfb, private D-Bus, unlocked keyring, null audio) twice:
# once as it is and once with every core kept busy by a spinning process; then the fuzz targets
# (built in the same folder). scripts/test.sh is the plain build's run.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-san
bash scripts/install_deps.sh

# -O1 with line tables only: quick to build, and enough for the sanitizers' stack traces. The
# benchmarks are built here so they keep compiling; they measure the plain build
# (scripts/run.sh builds it), so they are not run here.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DBRENVOLY_FUZZ=ON
time cmake --build "$build" -j"$(nproc)"

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export HOME=$(mktemp -d)
export XDG_RUNTIME_DIR=$HOME/run XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -m700 "$XDG_RUNTIME_DIR"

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

FUZZ_BUILD=$build bash scripts/fuzz.sh
