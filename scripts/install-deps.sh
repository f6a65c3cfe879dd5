#!/usr/bin/env bash
# Installs the Debian packages that Halumo needs, with apt-get (through sudo when not root).
#
# Usage: scripts/install-deps.sh [--test]
#   (none)  what building and running Halumo need: compiler, CMake, Qt 6, RtMidi, alsa-lib,
#           libevdev, the window's font and icon engine
#   --test  the above, and what the tests, benchmarks, sanitizer and fuzz runs and the package
#           check need: GoogleTest, Google Benchmark, clang, Xvfb, JACK, QEMU, lintian, ...
# Idempotent: when every package is there already it changes nothing and asks no one.
set -euo pipefail

build_and_run=(
    build-essential cmake pkg-config ninja-build
    qt6-base-dev librtmidi-dev libasound2-dev libjack-jackd2-dev libevdev-dev libxcb1-dev
    # Holding the pointer on a Wayland desktop: Qt's native interface (private headers), the
    # client library and the pointer-constraints protocol, and Qt's Wayland platform plugin.
    qt6-base-private-dev libwayland-dev wayland-protocols qt6-wayland
    # Loaded at run time: the SVG icon engine for the window icon; the narrow font the
    # fixed-pixel layout is drawn for.
    libqt6svg6 fonts-liberation2
)
test_bench_package=(
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    jackd2 jack-tools evemu-tools
    xvfb xdotool x11-utils imagemagick fonts-dejavu-core
    # A Wayland desktop for the end-to-end tests: sway headless, with Xwayland; and PipeWire as
    # the JACK server, with its session manager and a session bus of its own.
    sway xwayland pipewire pipewire-bin pipewire-jack wireplumber dbus
    desktop-file-utils dpkg-dev file librsvg2-bin lintian appstream python3
    libx11-dev libx11-xcb-dev libxcb-xtest0-dev
    fluidsynth fluid-soundfont-gm python3-numpy
    # The tests on a real kernel (tests/vm/): QEMU, the initramfs's shell, the ALSA tools.
    qemu-system-x86 busybox-static alsa-utils kmod
)

packages=("${build_and_run[@]}")
case ${1:-} in
'') ;;
--test) packages+=("${test_bench_package[@]}") ;;
-h | --help)
    sed -n '2,9p' "$0" | sed 's/^# \{0,1\}//'
    exit 0
    ;;
*)
    echo "install-deps.sh: unknown option '$1' (try --help)" >&2
    exit 2
    ;;
esac

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null; then
        echo "install-deps.sh: these packages are missing and sudo is not there to install" \
            "them; as root run: apt-get install ${missing[*]}" >&2
        exit 1
    fi
    sudo_cmd=(sudo)
fi
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
# jackd2 asks whether to enable realtime scheduling; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get update -q
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
