#!/usr/bin/env bash
# Runs a test script on a real Linux kernel: Debian's own generic kernel under QEMU, with the
# ALSA sequencer, evdev and uinput, which this machine's container lacks (no /dev/snd, no
# /dev/input). The machine's / is shared read-only into the guest over virtio-9p with a tmpfs on
# top, so every installed program, library and the project's build run there unchanged.
#
# Usage: tests/vm/vm.sh [--prepare] SCRIPT [ARG...]
#   --prepare  only make the kernel and the initramfs (done once, kept in the cache)
#   SCRIPT     a bash script run as root inside the guest (tests/vm/guest.sh sets up /dev, /tmp,
#              the modules first); its output is printed here and its status is this script's
#
# HALUMO_VM_CACHE: where the kernel and the initramfs are kept (default build/vm).
# HALUMO_VM_TIMEOUT: seconds the guest gets in all (default 600).
# HALUMO_VM_ACCEL: QEMU's accelerator (default tcg).
# Variables named HALUMO_* and QT_* are passed into the guest as they are here.
# Ends with status 77 (a skip for ctest) only where QEMU cannot run at all.
set -euo pipefail

here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source_dir=$(cd "$here/../.." && pwd)
cache=${HALUMO_VM_CACHE:-$source_dir/build/vm}
timeout_s=${HALUMO_VM_TIMEOUT:-600}
mkdir -p "$cache"
cache=$(cd "$cache" && pwd)

skip() { echo "SKIP: $*"; exit 77; }
die() { echo "vm.sh: $*" >&2; exit 1; }

command -v qemu-system-x86_64 >/dev/null ||
    skip "QEMU is not installed (scripts/install-deps.sh --test installs qemu-system-x86)"
for tool in busybox python3 apt-get dpkg-deb depmod modprobe xz zstd; do
    command -v "$tool" >/dev/null || die "$tool is missing (scripts/install-deps.sh --test installs it)"
done

# The modules the initramfs loads (with what they need) to reach the shared root.
early_modules=(virtio_pci 9pnet_virtio 9p overlay)

# Debian's current generic amd64 kernel, unpacked into $cache/kernel (its modules indexed), its
# uncompressed ELF (booted through QEMU's PVH entry, which skips the bzImage's own decompression,
# 7-9 s without KVM) and an initramfs of busybox-static and the early modules.
prepare() {
    [ -f "$cache/ready" ] && return 0
    local package deb version
    work=$(mktemp -d "$cache/prepare.XXXXXX")
    # What a failure leaves half made goes with it.
    trap 'rm -rf "$work"' EXIT
    # apt's lists may be missing on a fresh machine, or old: update once when the kernel's
    # package cannot be found or fetched.
    package=$(apt-cache depends linux-image-amd64 2>/dev/null | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
    if [ -z "$package" ] || ! (cd "$work" && apt-get download -q "$package" >/dev/null 2>&1); then
        apt-get update -q >/dev/null || die "apt-get update failed"
        package=$(apt-cache depends linux-image-amd64 | awk '/Depends: linux-image-[0-9]/{print $2; exit}')
        [ -n "$package" ] || die "apt knows no linux-image-amd64"
        (cd "$work" && apt-get download -q "$package" >/dev/null) || die "apt-get download $package failed"
    fi
    deb=$(ls "$work"/*.deb)
    dpkg-deb -x "$deb" "$work/kernel"
    # Debian 13's package has its modules under usr/lib (the merged /usr), 12's under lib: they
    # are moved to lib/modules, with usr/lib/modules pointing there, for the depmod and modprobe
    # of either release (and the guest's /lib/modules).
    if [ -d "$work/kernel/usr/lib/modules" ] && [ ! -e "$work/kernel/lib/modules" ]; then
        mkdir -p "$work/kernel/lib"
        mv "$work/kernel/usr/lib/modules" "$work/kernel/lib/modules"
    fi
    mkdir -p "$work/kernel/usr/lib"
    [ -e "$work/kernel/usr/lib/modules" ] || ln -s ../../lib/modules "$work/kernel/usr/lib/modules"
    version=$(ls "$work/kernel/lib/modules")
    [ -f "$work/kernel/boot/vmlinuz-$version" ] || die "$package has no boot/vmlinuz-$version"
    depmod -b "$work/kernel" "$version"
    python3 - "$work/kernel/boot/vmlinuz-$version" "$work/vmlinux" <<'PYEOF'
import gzip, lzma, subprocess, sys
image = open(sys.argv[1], "rb").read()

def unzstd(data):
    # Python has no zstd before 3.14: the zstd tool, which writes the first frame out before it
    # stops at what follows it (the kernel's size).
    return subprocess.run(["zstd", "-dcq"], input=data, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout

# The bzImage carries the ELF compressed (xz on Debian 12, zstd on 13); the first stream that
# opens as one is it.
for magic, open_stream in ((b"\xfd7zXZ\x00", lambda d: lzma.LZMADecompressor().decompress(d)),
                           (b"\x28\xb5\x2f\xfd", unzstd),
                           (b"\x1f\x8b\x08", lambda d: gzip.decompress(d))):
    at = image.find(magic)
    while at >= 0:
        try:
            elf = open_stream(image[at:])
        except Exception:
            elf = b""
        if elf.startswith(b"\x7fELF"):
            open(sys.argv[2], "wb").write(elf)
            sys.exit(0)
        at = image.find(magic, at + 1)
sys.exit("no ELF kernel inside " + sys.argv[1])
PYEOF
    local initrd=$work/initrd m path
    mkdir -p "$initrd/bin" "$initrd/lib/modules" "$initrd/proc" "$initrd/sys" "$initrd/dev" \
        "$initrd/host" "$initrd/rw" "$initrd/root"
    cp "$(command -v busybox)" "$initrd/bin/busybox"
    cp "$here/init.sh" "$initrd/init"
    chmod 755 "$initrd/init"
    # Numbered in the order modprobe would load them; the init loads them in name order.
    local paths=() n=10
    for m in "${early_modules[@]}"; do
        while read -r path; do
            [[ " ${paths[*]} " == *" $path "* ]] || paths+=("$path")
        done < <(modprobe -d "$work/kernel" -S "$version" --show-depends "$m" | awk '$1 == "insmod" {print $2}')
    done
    [ ${#paths[@]} -ge ${#early_modules[@]} ] || die "the kernel lacks some of: ${early_modules[*]}"
    for path in "${paths[@]}"; do
        m=$(basename "$path")
        case $path in
        *.xz) xz -dc "$path" >"$initrd/lib/modules/$n-${m%.xz}" ;;
        *.zst) zstd -dcq "$path" >"$initrd/lib/modules/$n-${m%.zst}" ;;
        *) cp "$path" "$initrd/lib/modules/$n-$m" ;;
        esac
        n=$((n + 1))
    done
    (cd "$initrd" && find . | busybox cpio -o -H newc 2>/dev/null | gzip -1 >"$work/initrd.gz")
    rm -rf "$initrd" "$deb"
    rm -rf "$cache/kernel" "$cache/vmlinux" "$cache/initrd.gz"
    mv "$work/kernel" "$work/vmlinux" "$work/initrd.gz" "$cache/"
    echo "$version" >"$cache/ready"
    rm -rf "$work"
    trap - EXIT
}

# Two tests may prepare at once (ctest -j): one does, the other waits.
exec 9>"$cache/lock"
flock 9
prepare
flock -u 9
[ "${1:-}" = --prepare ] && exit 0
[ $# -ge 1 ] || die "usage: vm.sh [--prepare] SCRIPT [ARG...]"
script=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
shift

# QEMU's own emulation (TCG): these machines' /dev/kvm is nested and stops the kernel early
# ("KVM internal error"). HALUMO_VM_ACCEL=kvm tries it where it works.
accel=${HALUMO_VM_ACCEL:-tcg}
qemu=(qemu-system-x86_64 -M "pc,accel=$accel" -m 1536 -smp 2 -nodefaults -no-user-config
    -display none -vga none -no-reboot)
# A machine with nothing in it, stopped before its first instruction: still running after a
# second means QEMU runs here.
probe=0
timeout 1 qemu-system-x86_64 -M none -display none -nodefaults -no-user-config -monitor none \
    -serial none -S >/dev/null 2>&1 || probe=$?
[ "$probe" -eq 124 ] || skip "QEMU does not start here (status $probe)"

# What the guest runs: the script, its arguments and the variables it needs, in a file of its own
# under the cache, which the guest sees at the same path.
run=$(mktemp "$cache/run.XXXXXX")
console=$run.console
trap 'rm -f "$run" "$console"' EXIT
{
    printf 'export HALUMO_VM_MODULES=%q\n' "$cache/kernel/lib/modules"
    printf 'export HALUMO_VM_SOURCE=%q\n' "$source_dir"
    while IFS='=' read -r name _; do
        case $name in HALUMO_* | QT_* | ASAN_* | UBSAN_* | LSAN_*)
            printf 'export %s=%q\n' "$name" "${!name}" ;;
        esac
    done < <(env)
    printf 'cd %q\n' "$PWD"
    printf 'vm_script=(%q' "$script"
    printf ' %q' "$@"
    printf ')\n'
} >"$run"

started=$(date +%s.%N)
status=0
timeout --foreground -k 10 "$timeout_s" "${qemu[@]}" \
    -kernel "$cache/vmlinux" -initrd "$cache/initrd.gz" \
    -append "console=ttyS0 quiet loglevel=3 panic=-1 HALUMO_VM_RUN=$run HALUMO_VM_GUEST=$here/guest.sh" \
    -fsdev "local,id=hostroot,path=/,security_model=none,readonly=on,multidevs=remap" \
    -device virtio-9p-pci,fsdev=hostroot,mount_tag=hostroot \
    -chardev "file,id=console,path=$console" -serial chardev:console ||
    status=$?
tr -d '\r' <"$console" | grep -v '^HALUMO-VM-STATUS ' || true
seconds=$(awk -v a="$started" -v b="$(date +%s.%N)" 'BEGIN{printf "%.1f", b - a}')
if [ "$status" -eq 124 ] || [ "$status" -eq 137 ]; then
    die "the guest did not finish within ${timeout_s} s"
fi
[ "$status" -eq 0 ] || die "QEMU failed (status $status)"
result=$(tr -d '\r' <"$console" | sed -n 's/^HALUMO-VM-STATUS \([0-9]*\)$/\1/p' | tail -n1)
[ -n "$result" ] || die "the guest ended without a result"
echo "vm.sh: $(basename "$script") ended with status $result after $seconds s ($accel)"
exit "$result"
