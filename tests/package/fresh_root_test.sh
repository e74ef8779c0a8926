#!/bin/bash
# SPDX-License-Identifier: MIT
# The built package on a booted Debian 12, installed as a user would: a minimal root (debootstrap
# --variant=minbase with systemd, made once and copied for every run) booted with systemd-nspawn as
# init in a network of its own, the .deb installed with apt-get's defaults (recommends included),
# the menu entry's command run by a normal user (in_root.sh), then the package purged. The
# container has no network: its packages are fetched beforehand, through the same root as a chroot.
# Usage: bash tests/package/fresh_root_test.sh PACKAGE_DIR    (as root; make package-test)
set -eu
if [ $# -ne 1 ] || [ "$(id -u)" -ne 0 ]; then
    echo "usage, as root: $0 PACKAGE_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
debs=$(cd "$1" && pwd)
deb=$(ls "$debs"/malvorin_*.deb | tail -n1)
base=$debs/debian12-booted
archives=$debs/apt-archives
# What drives and watches the runs; the package's own needs are met by the package alone.
tools=(xvfb xauth trayer xdotool x11-utils curl python3-gi gir1.2-glib-2.0 python3-pyatspi
    at-spi2-core weston qt6-wayland iproute2 procps)

. "$top/tests/e2e/lib.sh"

if [ ! -d "$base" ]; then
    # Debian's mirror as apt is configured to reach it.
    mirror=$(apt-cache policy | awk '$3 ~ /^bookworm\/main/ { print $2; exit }')
    echo "# making the minimal Debian 12 root, with systemd as init, from $mirror (once)"
    rm -rf "$base.new"
    debootstrap --variant=minbase --include=systemd-sysv,dbus bookworm "$base.new" "$mirror" \
        >"$debs/debootstrap.log" 2>&1 || { tail -n 20 "$debs/debootstrap.log"; exit 1; }
    mv "$base.new" "$base"
fi

root=$(mktemp -d /var/tmp/malvorin-root.XXXXXX)
nspawn=
cleanup() {
    if [ -n "$nspawn" ]; then
        # SIGTERM shuts the container down as a poweroff does.
        kill -TERM "$nspawn" 2>/dev/null || true
        wait "$nspawn" 2>/dev/null || true
    fi
    umount -R "$root/proc" "$root/var/cache/apt/archives" 2>/dev/null || true
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
cp -a "$base/." "$root/"
mkdir -p "$archives" "$root/opt/malvorin-test"
# A root that is thrown away needs no sync of every file dpkg writes.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
# /tmp is a fresh tmpfs in the booted container: what the test brings goes to /opt.
cp "$deb" "$here/in_root.sh" "$here/notifications.py" "$here/box_text.py" "$top/tests/e2e/lib.sh" "$top/tests/e2e/sni_watcher.py" "$root/opt/malvorin-test/"
deb=/opt/malvorin-test/${deb##*/}

echo "# fetching the packages: apt-get install --download-only .$deb, and the test's tools"
mount -t proc proc "$root/proc"
mount --bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_chroot() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
{
    in_chroot apt-get -q update &&
        in_chroot apt-get -y -q install --download-only ".$deb" &&
        in_chroot apt-get -y -q install --download-only --no-install-recommends "${tools[@]}"
} >"$debs/download.log" 2>&1 || { tail -n 30 "$debs/download.log"; exit 1; }
umount "$root/proc" "$root/var/cache/apt/archives"

echo "# booting the root: systemd-nspawn --boot --private-network"
systemd-nspawn -D "$root" -b --register=no --keep-unit --console=passive --private-network \
    --bind="$archives:/var/cache/apt/archives" >"$debs/boot.log" 2>&1 &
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
[ -n "$init" ] || { cat "$debs/boot.log"; exit 1; }
in_ct() { nsenter -t "$init" -m -u -i -n -p env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
apt_ct() { in_ct env DEBIAN_FRONTEND=noninteractive SUDO_USER=dev apt-get -y -q -o APT::Keep-Downloaded-Packages=true "$@"; }
# systemctl answers once the container's systemd has made its bus; --wait then waits for the boot.
state=offline
for _ in $(seq 100); do
    state=$(in_ct systemctl is-system-running --wait 2>/dev/null || true)
    [ "$state" != offline ] && [ -n "$state" ] && break
    sleep 0.2
done
echo "# the system is $state"

# The TCP ports listening in the container, from the kernel's tables.
listening() {
    in_ct cat /proc/net/tcp /proc/net/tcp6 | while read -r _ local _ state _; do
        if [ "$state" = 0A ]; then echo $((16#${local##*:})); fi
    done | sort -nu | paste -sd' '
}
before=$(listening)

# A normal user, with a uid that no process of the machine has: the administrator, who installs the
# package through sudo (which names the user in SUDO_USER).
in_ct useradd -m -u 4711 -s /bin/bash dev
echo "# apt-get install .$deb (apt's defaults: recommends too), as through sudo by dev"
apt_ct install ".$deb" >"$debs/install.log" 2>&1 || { tail -n 30 "$debs/install.log"; exit 1; }
grep -E '^(Setting up malvorin|malvorin:)|newly installed' "$debs/install.log"
added=$(awk '/^The following NEW packages/ { on = 1; next } on && /^ / { print; next } { on = 0 }' \
    "$debs/install.log" | tr -s ' ' '\n' | grep . || true)
# From here on a failed check is counted and the run goes on, to the purge.
set +e
check "malvorin is installed" test "$(in_ct dpkg-query -W -f='${Status}' malvorin)" = "install ok installed"
check "no display manager or desktop shell came with it" \
    test -z "$(grep -xE 'gdm3|gnome-shell|sddm|lightdm|plasma-desktop|plasma-workspace|xfce4-session|xserver-xorg-core' <<<"$added")"
check "nothing more listens after the installation (before: '$before')" test "$(listening)" = "$before"
for unit in apache2 apache-htcacheclean mariadb mysql; do
    state=$(in_ct systemctl is-enabled "$unit" 2>/dev/null || true)
    active=$(in_ct systemctl is-active "$unit" 2>/dev/null || true)
    echo "# unit $unit: ${state:-not installed}, $active"
    check "... $unit is neither enabled nor running" test "$state" != enabled -a "$active" != active
done
check "the installation blames no system service for the ports" \
    test -z "$(grep "^malvorin: the system's own" "$debs/install.log")"
byport() { in_ct stat -c %U:%G:%a /etc/authbind/byport/80 /etc/authbind/byport/443 | paste -sd' '; }
check "authbind lets the group malvorin only bind ports 80 and 443, and no other port" \
    test "$(byport) $(in_ct ls /etc/authbind/byport | paste -sd' ')" = "root:malvorin:750 root:malvorin:750 443 80"
check "  ... a system group, which holds the administrator who installed it, and says so" \
    eval 'entry=$(in_ct getent group malvorin) && [ "$(cut -d: -f3 <<<"$entry")" -lt 1000 ] &&
        [ "$(cut -d: -f4 <<<"$entry")" = dev ] && grep -q "^malvorin: dev may bind ports 80 and 443" "$debs/install.log"'
# An upgrade from the version whose files let every user in: they become the group's; an
# administrator's own file is left, and one that is gone is made again.
reconfigure() { in_ct env DEBIAN_FRONTEND=noninteractive dpkg-reconfigure malvorin >/dev/null 2>&1; }
in_ct sh -c 'echo "# Made by the malvorin package: every user may bind port 80 through authbind." >/etc/authbind/byport/80 &&
    chmod 0755 /etc/authbind/byport/80 && chgrp root /etc/authbind/byport/80'
reconfigure
check "the earlier version's file, open to every user, becomes the group's" \
    test "$(byport)" = "root:malvorin:750 root:malvorin:750"
in_ct sh -c 'echo "# mine" >/etc/authbind/byport/443 && chmod 0755 /etc/authbind/byport/443 && chgrp root /etc/authbind/byport/443'
reconfigure
check "  ... an administrator's own is left as it is" test "$(byport)" = "root:malvorin:750 root:root:755"
in_ct rm /etc/authbind/byport/443
reconfigure
check "  ... and one that is gone is made again" test "$(byport)" = "root:malvorin:750 root:malvorin:750"

apt_ct install --no-install-recommends "${tools[@]}" >"$debs/tools.log" 2>&1 ||
    { tail -n 30 "$debs/tools.log"; exit 1; }
echo "# ss -ltn:"
in_ct ss -ltn | sed 's/^/#   /'
exec_line=$(in_ct sed -n 's/^Exec=//p' /usr/share/applications/example.quellbrook.malvorin.desktop)
echo "# the menu entry runs: $exec_line"
check "the session's checks in the booted root pass" in_ct bash /opt/malvorin-test/in_root.sh "$exec_line"

pack=/home/dev/.local/share/malvorin/pack
in_ct sh -c "echo '<p>mine</p>' >$pack/www/mine.html" || true
echo "# apt-get purge malvorin"
apt_ct purge malvorin >"$debs/purge.log" 2>&1 || { tail -n 30 "$debs/purge.log"; exit 1; }
grep '^malvorin:' "$debs/purge.log"
check "purged" test -z "$(in_ct dpkg-query -W -f='${Status}' malvorin 2>/dev/null)"
for path in /usr/bin/malvorin /usr/bin/malvorin-session /usr/share/malvorin \
    /usr/share/applications/example.quellbrook.malvorin.desktop /etc/authbind/byport/80 /etc/authbind/byport/443; do
    check "$path is gone" in_ct test ! -e "$path"
done
check "the user's pack stays, with its databases and pages" \
    in_ct test -d "$pack/mysql/data/mysql" -a -f "$pack/www/mine.html"
check "purging says what it leaves and how to remove it" \
    grep -q "^malvorin: .*rm -rf ~/.local/share/malvorin" "$debs/purge.log"

done_testing
