#!/usr/bin/env bash
# Runs a command with a private PulseAudio server: a null sink and a microphone fed from it.
set -uo pipefail
pulseaudio -n --daemonize=no --exit-idle-time=-1 --use-pid-file=no \
  -L module-native-protocol-unix -L "module-null-sink sink_name=ci_sink" \
  -L "module-remap-source source_name=ci_mic master=ci_sink.monitor format=s16le rate=48000 channels=1" \
  -L module-always-sink >/dev/null 2>&1 &
pa=$!
for _ in $(seq 1 100); do pactl info >/dev/null 2>&1 && break; sleep 0.1; done
pactl set-default-sink ci_sink >/dev/null 2>&1 || true
pactl set-default-source ci_mic >/dev/null 2>&1 || true
"$@"
rc=$?
kill "$pa" 2>/dev/null || true
wait "$pa" 2>/dev/null || true
exit $rc
