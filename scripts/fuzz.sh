#!/usr/bin/env bash
# Builds the libFuzzer targets of signal_protocol with clang (ASan + UBSan) into build-fuzz/
# and runs each for a while on a copy of its committed seed corpus. Fails on any crash.
# FUZZ_SECONDS overrides the time per target (default 30).
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
seconds=${FUZZ_SECONDS:-30}
build=build-fuzz
targets=(fuzz_envelope fuzz_ratchet_message fuzz_session_json fuzz_pre_key_bundle)

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DBRENVOLY_FUZZ=ON -DBRENVOLY_BUILD_TESTS=OFF -DBRENVOLY_BUILD_BENCH=OFF
cmake --build "$build" -j"$(nproc)" --target "${targets[@]}"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
for t in "${targets[@]}"; do
  work="$build/fuzz-run/$t"
  rm -rf "$work"
  mkdir -p "$work/corpus" "$work/artifacts"
  cp -r "packages/signal_protocol/fuzz/corpus/$t/." "$work/corpus/"
  echo "== $t (${seconds}s)"
  if ! "$build/packages/signal_protocol/fuzz/$t" -max_total_time="$seconds" -print_final_stats=1 \
      -artifact_prefix="$work/artifacts/" "$work/corpus" > "$work/log.txt" 2>&1; then
    echo "FAILED: $t crashed; see $root/$work/log.txt and $root/$work/artifacts/"
    tail -n 60 "$work/log.txt"
    status=1
  else
    grep -E 'stat::number_of_executed_units|Done' "$work/log.txt" | tail -n 2 || true
  fi
done
exit $status
