#!/usr/bin/env bash
# Installs the packages, builds everything and starts the local TLS test server on 127.0.0.1.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/install_deps.sh
bash scripts/build.sh
exec ./build/tests/support/brenvoly_test_server "$@"
