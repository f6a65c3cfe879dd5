#!/usr/bin/env bash
# Runs a command as root in a new Debian 13 ("trixie") root, on a copy of this checkout: what a
# user of Debian 13 gets, from a Debian 12 (or 13) machine. CI runs the README's commands there.
#
# Usage: scripts/debian13.sh [COMMAND [ARG...]]   (default: ./scripts/test.sh)
#   The root is unpacked anew for each run from a tarball kept in HALUMO_DEBIAN13_CACHE (default
#   /var/cache/halumo): a minimal Debian 13 made with mmdebstrap (with git, ca-certificates and
#   ccache), into which scripts/install-deps.sh --test has installed the test tools. That tarball
#   is made again whenever install-deps.sh changes, and both when older than 30 days. The
#   checkout's files (those git knows, as they are now) are copied to /root/halumo there, and
#   COMMAND runs in that folder with a /proc, /dev/shm, /run and mount table of its own. apt's
#   packages and the compiler cache are kept in the cache folder between runs. On the way out,
#   failed or not, the root's processes are ended and its folder removed.
#
# Needs root (mounts, chroot) and mmdebstrap. Passed into the root: CI and the variables named
# HALUMO_*, BUILD_* and QT_*; the locale is "C", as on a CI machine.
# HALUMO_DEBIAN13_FRESH=1: starts from the minimal root instead, as a new user's machine, so that
#   the README's commands install everything themselves (several minutes more).
# HALUMO_DEBIAN13_MIRROR: the Debian mirror (default http://deb.debian.org/debian).
# HALUMO_DEBIAN13_KEEP=1: keeps the unpacked root (its folder is printed) instead of removing it.
# HALUMO_DEBIAN13_ROOT=FOLDER: runs in that root, kept before, again: the checkout's files are
#   copied over the ones there (its build folder stays), and the root is kept.
set -euo pipefail
cd "$(dirname "$0")/.."
die() {
    echo "debian13.sh: $*" >&2
    exit 1
}
[ "$(id -u)" -eq 0 ] || die "needs root, for the root's mounts and chroot: run it with sudo"
cache=${HALUMO_DEBIAN13_CACHE:-/var/cache/halumo}
mirror=${HALUMO_DEBIAN13_MIRROR:-http://deb.debian.org/debian}
mkdir -p "$cache/apt-archives/partial" "$cache/ccache"
cache=$(cd "$cache" && pwd)
base=$cache/debian13-base.tar.zst
tools=$cache/debian13-tools-$(sha256sum scripts/install-deps.sh | cut -c1-12).tar.zst

environment=(HOME=/root PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
    TERM="${TERM:-dumb}" CMAKE_CXX_COMPILER_LAUNCHER=ccache CMAKE_C_COMPILER_LAUNCHER=ccache
    CCACHE_DIR=/var/cache/ccache)
while IFS='=' read -r name _; do
    case $name in
    HALUMO_DEBIAN13_*) ;;
    CI | HALUMO_* | BUILD_* | QT_*) environment+=("$name=${!name}") ;;
    esac
done < <(env)

# Runs COMMAND as root in the root at ROOT, in the folder FOLDER there, in namespaces of its own:
# the mounts go with it, and its last process ends every other one started in the root.
run_in() { # run_in ROOT FOLDER COMMAND...
    local root=$1 folder=$2
    shift 2
    cp -L /etc/resolv.conf "$root/etc/resolv.conf"
    unshare --mount --pid --fork --kill-child --propagation private bash -euo pipefail -c '
        root=$1 cache=$2
        shift 2
        mount -t proc proc "$root/proc"
        mount --rbind /sys "$root/sys"
        mount --rbind /dev "$root/dev"
        mount -t tmpfs -o mode=1777 shm "$root/dev/shm"
        mount -t tmpfs -o mode=755 run "$root/run"
        mkdir -p "$root/var/cache/ccache"
        mount --bind "$cache/apt-archives" "$root/var/cache/apt/archives"
        mount --bind "$cache/ccache" "$root/var/cache/ccache"
        exec chroot "$root" /usr/bin/env -i "$@"
    ' debian13 "$root" "$cache" "${environment[@]}" \
        bash -c 'cd "$1" && shift && exec "$@"' run "$folder" "$@" </dev/null &
    # unshare ignores TERM and INT while it waits: stopped, this script ends it, and with it the
    # root's processes.
    local pid=$! status=0
    trap 'kill -KILL '"$pid"' 2>/dev/null; wait '"$pid"' 2>/dev/null; sleep 1; exit 143' TERM INT HUP
    wait "$pid" || status=$?
    trap - TERM INT HUP
    return "$status"
}

# The tarballs, made when missing or old; two runs at once share them: one makes, the other waits.
making=
trap '[ -z "$making" ] || rm -rf --one-file-system "$making"' EXIT
exec 9>"$cache/lock"
flock 9
if [ ! -s "$base" ] || [ -n "$(find "$base" -mtime +30)" ]; then
    command -v mmdebstrap >/dev/null || die "mmdebstrap is missing (apt-get install mmdebstrap)"
    echo "debian13.sh: making the minimal Debian 13 root (a few minutes)"
    # mmdebstrap tells a tarball from a folder by the name's ending.
    making=$cache/debian13-base.new.tar.zst
    mmdebstrap --quiet --variant=minbase --include=ca-certificates,git,ccache \
        trixie "$making" "deb $mirror trixie main" "deb $mirror trixie-updates main" ||
        die "mmdebstrap failed"
    mv "$making" "$base"
    making=
    rm -f "$cache"/debian13-tools-*.tar.zst
fi
if [ -z "${HALUMO_DEBIAN13_FRESH:-}${HALUMO_DEBIAN13_ROOT:-}" ] &&
    { [ ! -s "$tools" ] || [ -n "$(find "$tools" -mtime +30)" ]; }; then
    echo "debian13.sh: installing the test tools into a Debian 13 root (ten minutes or more)"
    making=$(mktemp -d "${TMPDIR:-/tmp}/halumo-debian13-tools.XXXXXX")
    chmod 755 "$making"
    tar -C "$making" --zstd -xf "$base"
    mkdir -p "$making/root/halumo-deps"
    cp scripts/install-deps.sh "$making/root/halumo-deps/"
    run_in "$making" /root/halumo-deps ./install-deps.sh --test || die "install-deps.sh --test failed"
    rm -rf "$making/root/halumo-deps" "$making/var/lib/apt/lists"/*_* "$making/etc/resolv.conf"
    rm -f "$cache"/debian13-tools-*.tar.zst
    tar -C "$making" --zstd -cf "$tools.new" . && mv "$tools.new" "$tools"
    rm -rf --one-file-system "$making"
    making=
fi
flock -u 9
tarball=$tools
[ -z "${HALUMO_DEBIAN13_FRESH:-}" ] || tarball=$base

if [ -n "${HALUMO_DEBIAN13_ROOT:-}" ]; then
    root=$(cd "$HALUMO_DEBIAN13_ROOT" && pwd)
    [ -f "$root/etc/debian_version" ] || die "$root is no Debian root"
    HALUMO_DEBIAN13_KEEP=1
else
    root=$(mktemp -d "${TMPDIR:-/tmp}/halumo-debian13.XXXXXX")
fi
cleanup() {
    if [ "${HALUMO_DEBIAN13_KEEP:-}" = 1 ]; then
        echo "debian13.sh: the root is kept in $root"
    else
        rm -rf --one-file-system "$root"
    fi
}
trap cleanup EXIT
chmod 755 "$root"
[ -f "$root/etc/debian_version" ] || tar -C "$root" --zstd -xf "$tarball"
mkdir -p "$root/root/halumo"
if git rev-parse --is-inside-work-tree >/dev/null 2>&1; then
    git ls-files -z --cached --others --exclude-standard |
        tar --null -T - --ignore-failed-read -cf - 2>/dev/null | tar -C "$root/root/halumo" -xf -
else
    tar --exclude='./build*' -cf - . | tar -C "$root/root/halumo" -xf -
fi

[ $# -gt 0 ] || set -- ./scripts/test.sh
run_in "$root" /root/halumo "$@"
