#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan + UBSan, every library with libFuzzer's coverage)
# and runs each for a while on a copy of its committed seed corpus. Fails on any finding.
# FUZZ_SECONDS overrides the time per target (default 30); FUZZ_TARGETS runs only the named
# targets. FUZZ_BUILD names a build folder configured with -DBRENVOLY_FUZZ=ON to build them in
# (scripts/test.sh passes its own build); without it they are built in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-30}
# target:folder (the target's source folder; its seeds are in <folder>/corpus/<target>/)
all=(fuzz_envelope:packages/signal_protocol/fuzz fuzz_ratchet_message:packages/signal_protocol/fuzz
     fuzz_session_json:packages/signal_protocol/fuzz fuzz_pre_key_bundle:packages/signal_protocol/fuzz
     fuzz_backup_restore:packages/shared/fuzz fuzz_incoming_frame:apps/desktop/fuzz)
selected=()
for entry in "${all[@]}"; do
  if [ -z "${FUZZ_TARGETS:-}" ] || [[ " $FUZZ_TARGETS " == *" ${entry%%:*} "* ]]; then
    selected+=("$entry")
  fi
done
targets=("${selected[@]%%:*}")

build=${FUZZ_BUILD:-}
if [ -z "$build" ]; then
  build=build-fuzz
  CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBRENVOLY_FUZZ=ON -DBRENVOLY_BUILD_TESTS=OFF -DBRENVOLY_BUILD_BENCH=OFF
fi
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
export QT_QPA_PLATFORM=offscreen
# The frame target makes new SQLite files for every input: in memory when the machine has a
# memory file system, so the disk's syncs do not set the pace.
if [ -z "${TMPDIR:-}" ] && [ -d /dev/shm ] && [ -w /dev/shm ]; then
  export TMPDIR=/dev/shm
fi
# The targets run side by side, as many at a time as there are cores (at most four: each holds
# its own sanitizer heap); each gets its whole time. Reports follow in the list's order.
parallel=$(nproc)
[ "$parallel" -gt 4 ] && parallel=4
run_one() {
  local t=$1 dir=$2 work=$3
  if "$build/$dir/$t" -max_total_time="$seconds" -timeout=60 -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/log.txt" 2>&1; then
    echo 0 > "$work/status"
  else
    echo 1 > "$work/status"
  fi
}
running=0
for entry in "${selected[@]}"; do
  t=${entry%%:*}
  dir=${entry#*:}
  work="$build/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "$dir/corpus/$t/." "$work/corpus/"
  run_one "$t" "$dir" "$work" &
  running=$((running + 1))
  if [ "$running" -ge "$parallel" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait
status=0
for entry in "${selected[@]}"; do
  t=${entry%%:*}
  work="$build/fuzz-run/$t"
  echo "== $t (${seconds}s)"
  if [ "$(cat "$work/status" 2>/dev/null)" != 0 ]; then
    echo "FAILED: $t crashed; see $root/$work/log.txt and $root/$work/artifacts/"
    tail -n 60 "$work/log.txt"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$work/log.txt" | tail -n 2 || true
  fi
done
exit $status
