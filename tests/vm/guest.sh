# shellcheck shell=bash
# The guest's second stage, run by tests/vm/init.sh on the host's / (read-only, a tmpfs over it):
# makes what udev and systemd would (/dev/fd, /dev/pts, /dev/shm, /tmp, /run), puts the kernel's
# modules where modprobe looks, runs the test script that HALUMO_VM_RUN names and reports its
# status on the console, then powers the guest off.
export PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
export HOME=/root LANG=C.UTF-8
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mkdir -p /dev/pts /dev/shm
mount -t devpts -o mode=620,ptmxmode=666 devpts /dev/pts
mount -t tmpfs -o mode=1777 shm /dev/shm
# The run file and what it names (the checkout, the build, the kernel's modules) may lie under
# the host's /tmp, which the guest's own /tmp covers: read first, they are shown again there.
run_ok=0
# shellcheck disable=SC1090
source "$HALUMO_VM_RUN" && run_ok=1
host_tmp=()
for path in "$HALUMO_VM_RUN" "$HALUMO_VM_GUEST" "$PWD" "${vm_script[0]:-}" $(compgen -v HALUMO_); do
    [[ $path == /* ]] || path=${!path:-}
    [[ $path == /tmp/?* ]] || continue
    top=${path#/tmp/}
    top=${top%%/*}
    [[ " ${host_tmp[*]} " == *" $top "* ]] || host_tmp+=("$top")
done
mkdir -p /run/host-tmp
mount --bind /tmp /run/host-tmp
mount -t tmpfs -o mode=1777 tmp /tmp
for top in "${host_tmp[@]}"; do
    if [ -d "/run/host-tmp/$top" ]; then
        mkdir -p "/tmp/$top"
    else
        touch "/tmp/$top"
    fi
    mount --bind "/run/host-tmp/$top" "/tmp/$top"
done
cd "$PWD" 2>/dev/null || true
mount -t tmpfs -o mode=755 run /run
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
hostname halumo-vm
ip link set lo up 2>/dev/null || true

status=1
if [ "$run_ok" -eq 1 ]; then
    mkdir -p /lib/modules
    mount --bind "$HALUMO_VM_MODULES" /lib/modules
    exec </dev/null
    bash "${vm_script[@]}" >/dev/console 2>&1
    status=$?
else
    echo "guest.sh: cannot read $HALUMO_VM_RUN" >/dev/console
fi
echo "HALUMO-VM-STATUS $status" >/dev/console
sync
busybox poweroff -f
