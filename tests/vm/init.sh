#!/bin/busybox sh
# The initramfs's /init: reaches the host's / over virtio-9p, lays a tmpfs over it and hands over
# to tests/vm/guest.sh there. The kernel passes HALUMO_VM_RUN and HALUMO_VM_GUEST from its
# command line as variables.
/bin/busybox --install -s /bin
mount -t proc proc /proc
mount -t sysfs sysfs /sys
mount -t devtmpfs devtmpfs /dev
fail() {
    echo "init: $*"
    echo "HALUMO-VM-STATUS 1"
    poweroff -f
}
for m in /lib/modules/*.ko; do
    insmod "$m" || fail "cannot load $m"
done
mount -t 9p -o trans=virtio,version=9p2000.L,ro,cache=loose,msize=262144 hostroot /host ||
    fail "cannot mount the host's root"
mount -t tmpfs -o mode=755 rw /rw
mkdir -p /rw/upper /rw/work
mount -t overlay -o lowerdir=/host,upperdir=/rw/upper,workdir=/rw/work overlay /root ||
    fail "cannot lay the overlay"
umount /proc /sys
mount --move /dev /root/dev
exec switch_root /root /bin/bash "$HALUMO_VM_GUEST"
