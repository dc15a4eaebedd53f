#!/usr/bin/env bash
# Installs every Debian package the build, the tests and the app need (Debian 12).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update -q
$SUDO apt-get install -y -q --no-install-recommends \
  cmake g++ ninja-build pkg-config git ca-certificates qt6-base-dev qt6-base-dev-tools qt6-websockets-dev \
  qt6-multimedia-dev qt6-svg-dev qt6-httpserver-dev qcoro-qt6-dev qtkeychain-qt6-dev libsecret-1-0 \
  nlohmann-json3-dev libqrencode-dev libssl-dev libsqlite3-dev libgtest-dev libgmock-dev \
  libbenchmark-dev libgstreamer1.0-dev libgstreamer-plugins-base1.0-dev \
  libgstreamer-plugins-bad1.0-dev gstreamer1.0-plugins-base gstreamer1.0-plugins-good \
  gstreamer1.0-plugins-bad gstreamer1.0-nice fonts-noto-core fonts-noto-mono fonts-noto-color-emoji fonts-dejavu-core xvfb xauth \
  dbus-daemon gnome-keyring pulseaudio pulseaudio-utils clang libclang-rt-14-dev x11-apps libzbar-dev qt6-translations-l10n at-spi2-core
