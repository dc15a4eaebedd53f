#!/bin/sh
# Runs a widget test binary on the xcb platform with a private session bus of its own:
#   run_on_xcb.sh <test binary> [gtest arguments...]
# The tray registers at a StatusNotifierWatcher only on xcb (offscreen offers none), only xcb has
# a screen-reader bridge, and the test doubles of the desktop host and the accessibility bus take
# well-known names that must not clash with tests running at the same time on the shared bus.
# Exits 77 (skipped) without a display; a test that skips itself on xcb counts as a failure, since
# this run exists to run it.
[ -n "$DISPLAY" ] || { echo "no X display: not run"; exit 77; }
command -v dbus-run-session >/dev/null 2>&1 || { echo "no dbus-run-session: not run"; exit 77; }
log=$(mktemp)
QT_QPA_PLATFORM=xcb dbus-run-session -- "$@" >"$log" 2>&1
rc=$?
cat "$log"
if grep -q '^\[  SKIPPED \]' "$log"; then
  rc=1
fi
rm -f "$log"
exit $rc
