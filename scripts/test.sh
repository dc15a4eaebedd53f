#!/usr/bin/env bash
# The whole test suite on a fresh Debian 12 machine: installs the packages, builds everything,
# runs every test headless (Xvfb, private D-Bus, unlocked keyring, null audio), then the fuzzers.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
bash scripts/install_deps.sh
bash scripts/build.sh

export HOME=$(mktemp -d) 
export XDG_RUNTIME_DIR=$HOME/run XDG_DATA_HOME=$HOME/.local/share XDG_CONFIG_HOME=$HOME/.config
mkdir -m700 "$XDG_RUNTIME_DIR"
cd build
xvfb-run -a -s "-screen 0 1280x800x24" dbus-run-session -- \
  "$root/scripts/with_keyring.sh" "$root/scripts/with_pulse.sh" \
  ctest --output-on-failure -j"$(nproc)" --timeout 600
cd "$root"
if [ -f scripts/fuzz.sh ]; then
  bash scripts/fuzz.sh
fi
