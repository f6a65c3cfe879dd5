#!/usr/bin/env bash
# Installs the Debian packages that Halumo needs, with apt-get (through sudo when not root).
#
# Usage: scripts/install-deps.sh [--test]
#   (none)  what building and running Halumo need: compiler, CMake, Qt 6, RtMidi, alsa-lib,
#           libevdev, the window's font and icon engine
#   --test  the above, and what the tests, benchmarks, sanitizer and fuzz runs and the package
#           check need: GoogleTest, Google Benchmark, clang, Xvfb, JACK, QEMU, lintian, ...
# Idempotent: when every package is there already it changes nothing and asks no one.
# Runs on Debian 13 and 12. Where the releases name a package differently, the list gives the
# names as NEW|OLD and the first one that apt's lists offer is installed (or the one installed).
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
    clang libclang-rt-dev
    # jackd; jack_lsp, jack_connect, jack_midi_dump, jack_rec and jack_wait come with it on
    # Debian 12 and in jack-example-tools on Debian 13.
    jackd2 'jack-example-tools|jackd2' evemu-tools
    xvfb xdotool x11-utils imagemagick fonts-dejavu-core
    # A Wayland desktop for the end-to-end tests: sway headless, with Xwayland; and PipeWire as
    # the JACK server, with its session manager and a session bus of its own.
    sway xwayland pipewire pipewire-bin pipewire-jack wireplumber dbus
    desktop-file-utils dpkg-dev file librsvg2-bin lintian appstream python3
    libx11-dev libx11-xcb-dev libxcb-xtest0-dev
    fluidsynth fluid-soundfont-gm python3-numpy
    # The tests on a real kernel (tests/vm/): QEMU, the initramfs's shell, the ALSA tools, and
    # what unpacks the kernel (xz on Debian 12, zstd on 13).
    qemu-system-x86 busybox-static alsa-utils kmod xz-utils zstd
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

sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
need_sudo() {
    [ ${#sudo_cmd[@]} -eq 0 ] || command -v sudo >/dev/null && return 0
    echo "install-deps.sh: these packages are missing and sudo is not there to install" \
        "them; as root run: apt-get install $*" >&2
    exit 1
}
installed() { dpkg-query -W -f='${Status}' "$1" 2>/dev/null | grep -q 'install ok installed'; }
# The packages among the arguments that apt's lists offer (with a candidate to install).
offered() {
    [ $# -gt 0 ] || return 0
    LC_ALL=C apt-cache policy "$@" 2>/dev/null | awk '
        /^[^ ]/ { name = $1; sub(/:$/, "", name) }
        $1 == "Candidate:" && $2 != "(none)" { print name }'
}

# Each NEW|OLD entry becomes the name apt offers, or the installed one while the lists know
# neither (a fresh machine before its first apt-get update); "" when neither.
choices=()
resolve() {
    local entry name n offer names alternatives=()
    choices=()
    for entry in "${packages[@]}"; do
        IFS='|' read -ra names <<<"$entry"
        [ ${#names[@]} -lt 2 ] || alternatives+=("${names[@]}")
    done
    offer=" $(offered "${alternatives[@]}" | tr '\n' ' ') "
    for entry in "${packages[@]}"; do
        if [[ $entry != *'|'* ]]; then
            choices+=("$entry")
            continue
        fi
        name=""
        IFS='|' read -ra names <<<"$entry"
        for n in "${names[@]}"; do
            [[ $offer == *" $n "* ]] && { name=$n; break; }
        done
        if [ -z "$name" ]; then
            for n in "${names[@]}"; do
                installed "$n" && { name=$n; break; }
            done
        fi
        choices+=("${name:-$entry}")
    done
}
missing_of_choices() {
    missing=()
    local p
    for p in "${choices[@]}"; do
        installed "$p" || [[ " ${missing[*]} " == *" $p "* ]] || missing+=("$p")
    done
}

resolve
missing_of_choices
[ ${#missing[@]} -eq 0 ] && exit 0

need_sudo "${missing[@]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -q
# The lists are new now: choose again, and name each package that they do not offer.
resolve
missing_of_choices
# (An entry still NEW|OLD here is one that neither name of is offered.)
single=()
for p in "${missing[@]}"; do [[ $p == *'|'* ]] || single+=("$p"); done
offer=" $(offered "${single[@]}" | tr '\n' ' ') "
absent=()
for p in "${missing[@]}"; do
    [[ $offer == *" $p "* ]] || absent+=("${p//|/ or }")
done
if [ ${#absent[@]} -gt 0 ]; then
    for p in "${absent[@]}"; do
        echo "install-deps.sh: apt offers no package $p on $(. /etc/os-release &&
            echo "$PRETTY_NAME"), even after apt-get update (check /etc/apt/sources.list*)" >&2
    done
    exit 1
fi
echo "Installing: ${missing[*]}"
# jackd2 asks whether to enable realtime scheduling; answer for it.
echo "jackd2 jackd/tweak_rt_limits boolean false" | "${sudo_cmd[@]}" debconf-set-selections
"${sudo_cmd[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
