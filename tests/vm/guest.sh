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
mount -t tmpfs -o mode=1777 tmp /tmp
mount -t tmpfs -o mode=755 run /run
ln -sf /proc/self/fd /dev/fd
ln -sf /proc/self/fd/0 /dev/stdin
ln -sf /proc/self/fd/1 /dev/stdout
ln -sf /proc/self/fd/2 /dev/stderr
hostname halumo-vm
ip link set lo up 2>/dev/null || true

status=1
# shellcheck disable=SC1090
if source "$HALUMO_VM_RUN"; then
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
