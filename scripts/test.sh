#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs the packages, builds everything once
# with clang, AddressSanitizer and UndefinedBehaviorSanitizer (build-san/; every finding fails,
# leaks included; the libFuzzer targets are built in the same folder), runs
# every test headless (Xvfb, private D-Bus, unlocked keyring, null audio) twice: once as it is and
# once with every core kept busy by a spinning process; then the fuzz targets.
# scripts/build.sh builds the plain tree (build/) that scripts/run.sh and the benchmarks use.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build=build-san
bash scripts/install_deps.sh

# -O1 with line tables only: quick to build, and enough for the sanitizers' stack traces. The test
# cases' own sources, which only drive the code under test, are not optimised at all: optimising
# them took half of this build's time. The benchmarks measure the plain build (scripts/build.sh),
# so this one leaves them out.
CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -gline-tables-only -DNDEBUG" -DBRENVOLY_FUZZ=ON -DBRENVOLY_BUILD_BENCH=OFF \
  -DBRENVOLY_TEST_CASE_OPTIONS=-O0
time cmake --build "$build" -j"$(nproc)"

# A 64 MB quarantine (the default is 256 MB) still holds every freed block of a test for long
# enough to catch a use after free, and costs a quarter less time on a loaded machine.
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:check_initialization_order=1:quarantine_size_mb=64
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export LSAN_OPTIONS=suppressions=$root/scripts/lsan.supp:print_suppressions=0
export HOME=$(mktemp -d)
export XDG_RUNTIME_DIR=$HOME/run XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -m700 "$XDG_RUNTIME_DIR"

bash scripts/suite_twice.sh "$build"

echo "== fuzz targets"
time FUZZ_BUILD=$build bash scripts/fuzz.sh
