#!/usr/bin/env bash
# Runs a command with an unlocked Secret Service keyring on the current (private) D-Bus.
set -euo pipefail
eval "$(printf pw | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL
exec "$@"
