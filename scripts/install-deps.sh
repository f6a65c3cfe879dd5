#!/usr/bin/env bash
# Installs every Debian package Halumo needs to build, test, run and package.
# Idempotent: packages already present are skipped by apt-get.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev qt6-base-dev-tools libgl-dev
    librtmidi-dev libjack-jackd2-dev jackd2 jack-tools
    libevdev-dev evemu-tools
    libxcb1-dev libx11-dev libx11-xcb-dev libxcb-xtest0-dev
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xdotool x11-utils imagemagick
    fluidsynth fluid-soundfont-gm python3-numpy
    fonts-dejavu-core fonts-liberation2 desktop-file-utils dpkg-dev file librsvg2-bin libqt6svg6
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
