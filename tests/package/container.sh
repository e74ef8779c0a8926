# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# What the package's tests in a booted Debian share: a throw-away copy of a root that
# scripts/debian-root made, removed at exit with whatever runs in it; packages fetched through it as
# a chroot, into ARCHIVES, kept for the next run; the root booted with systemd-nspawn as init in a
# network of its own (so with no network: what it installs was fetched before); commands in it.
# Use: new_root BASE ARCHIVES LOGS (the root's copy in $root, the fetched packages kept in ARCHIVES,
# the logs in $logs); fetch APT-GET-ARGS...; boot_root; in_ct CMD...; halt_root

nspawn='' init=
cleanup_root() {
    halt_root
    umount -R "$root/proc" "$root/var/cache/apt/archives" 2>/dev/null || true
    rm -rf --one-file-system "$root"
}

new_root() {
    archives=$2 logs=$3
    mkdir -p "$archives" "$logs"
    root=$(mktemp -d /var/tmp/malvorin-root.XXXXXX)
    trap cleanup_root EXIT
    trap 'exit 143' TERM INT HUP
    cp -a "$1/." "$root/"
    # /tmp is a fresh tmpfs in the booted container: what a test brings goes to /opt.
    mkdir -p "$root/opt/malvorin-test"
    # A root that is thrown away needs no sync of every file dpkg writes.
    echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
    cp /etc/resolv.conf "$root/etc/resolv.conf"
}

# fetch APT-GET-ARGS...: apt-get update, then apt-get APT-GET-ARGS --download-only, in the root as a
# chroot (the container is down), its output appended to LOGS/download.log.
fetch() {
    mount -t proc proc "$root/proc"
    mount --bind "$archives" "$root/var/cache/apt/archives"
    local status=0
    chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive \
        sh -c 'apt-get -q update && exec apt-get -y -q --download-only "$@"' sh "$@" >>"$logs/download.log" 2>&1 ||
        status=$?
    umount "$root/proc" "$root/var/cache/apt/archives"
    [ "$status" -eq 0 ] || { tail -n 30 "$logs/download.log"; exit 1; }
}

boot_root() {
    echo "# booting the root: systemd-nspawn --boot --private-network"
    systemd-nspawn -D "$root" -b --register=no --keep-unit --console=passive --private-network \
        --bind="$archives:/var/cache/apt/archives" >>"$logs/boot.log" 2>&1 &
    nspawn=$!
    # The container's init: the child of systemd-nspawn that is process 1 of its own namespace (the
    # child that makes it comes and goes first).
    init=
    for _ in $(seq 100); do
        for child in $(pgrep -P "$nspawn"); do
            if grep -qE '^NSpid:\s+[0-9]+\s+1$' "/proc/$child/status" 2>/dev/null; then init=$child; fi
        done
        [ -n "$init" ] && break
        sleep 0.1
    done
    [ -n "$init" ] || { cat "$logs/boot.log"; exit 1; }
    # systemctl answers once the container's systemd has made its bus; --wait then waits for the boot.
    local state=offline
    for _ in $(seq 100); do
        state=$(in_ct systemctl is-system-running --wait 2>/dev/null || true)
        [ "$state" != offline ] && [ -n "$state" ] && break
        sleep 0.2
    done
    echo "# the system is $state"
}

halt_root() {
    if [ -n "$nspawn" ]; then
        # SIGTERM shuts the container down as a poweroff does.
        kill -TERM "$nspawn" 2>/dev/null || true
        wait "$nspawn" 2>/dev/null || true
    fi
    nspawn='' init=''
}

in_ct() { nsenter -t "$init" -m -u -i -n -p env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
apt_ct() { in_ct env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o APT::Keep-Downloaded-Packages=true "$@"; }

# The TCP ports listening in the container, from the kernel's tables.
listening() {
    in_ct cat /proc/net/tcp /proc/net/tcp6 | while read -r _ local _ state _; do
        if [ "$state" = 0A ]; then echo $((16#${local##*:})); fi
    done | sort -nu | paste -sd' '
}
