#!/usr/bin/env bash
# Installs the packages, builds Brenvoly Shell pointed at the local TLS test server, starts that
# server with two demo accounts and an invitation code, and opens two Brenvoly Shell windows,
# logged out, each with its own data folders, D-Bus session and keyring.
#   BRENVOLY_TEST_SERVER_PORT  server port on 127.0.0.1 (default 8443)
#   BRENVOLY_SKIP_INSTALL=1    skip the package installation
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$(pwd)
PORT=${BRENVOLY_TEST_SERVER_PORT:-8443}
RUN_DIR=$(mktemp -d /tmp/brenvoly-run.XXXXXX)
CA_FILE=${BRENVOLY_TEST_CA_FILE:-/tmp/brenvoly_test_ca.pem}  # fixed: it is a build setting
BUILD=build-local

if [ "${BRENVOLY_SKIP_INSTALL:-0}" != "1" ]; then
  bash scripts/install_deps.sh
fi
# A build of its own: the product's build settings name the local server and trust its CA.
cmake -S . -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBRENVOLY_BUILD_BENCH=OFF \
  -DBRENVOLY_SERVER_HOST=127.0.0.1 -DBRENVOLY_SERVER_PORT="$PORT" -DBRENVOLY_EXTRA_CA_FILE="$CA_FILE" >/dev/null
cmake --build "$BUILD" -j"$(nproc)" --target brenvoly_shell brenvoly_test_server

PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
}
trap cleanup EXIT INT TERM

BRENVOLY_TEST_SERVER_PORT=$PORT BRENVOLY_TEST_CA_FILE=$CA_FILE BRENVOLY_TEST_INVITE=${BRENVOLY_TEST_INVITE:-BRENVOLY-TEST} \
  "$BUILD/tests/support/brenvoly_test_server" >"$RUN_DIR/server.log" 2>&1 &
PIDS+=($!)
for _ in $(seq 1 100); do
  grep -q "listening on" "$RUN_DIR/server.log" 2>/dev/null && break
  if ! kill -0 "${PIDS[0]}" 2>/dev/null; then cat "$RUN_DIR/server.log"; exit 1; fi
  sleep 0.1
done
grep "test server: account\|invitation code\|listening" "$RUN_DIR/server.log"
echo "Demo accounts: alice / alice-test and bob / bob-test (invitation code: ${BRENVOLY_TEST_INVITE:-BRENVOLY-TEST})"

for who in 1 2; do
  home=$RUN_DIR/window$who
  mkdir -p "$home/data" "$home/config" "$home/cache" "$home/run"
  chmod 700 "$home/run"
  XDG_DATA_HOME=$home/data XDG_CONFIG_HOME=$home/config XDG_CACHE_HOME=$home/cache XDG_RUNTIME_DIR=$home/run \
    dbus-run-session -- bash "$ROOT/scripts/with_keyring.sh" "$ROOT/$BUILD/apps/desktop/host/brenvoly-shell" \
    >"$home/shell.log" 2>&1 &
  PIDS+=($!)
done
echo "Two Brenvoly Shell windows are open (logs in $RUN_DIR). Close both windows to end."
wait "${PIDS[1]}" "${PIDS[2]}" || true
