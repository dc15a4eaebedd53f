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

bash scripts/suite_twice.sh build

echo "== fuzz targets"
time bash scripts/fuzz.sh
