#!/bin/bash
# The built package on a fresh Debian 12: a minimal root (debootstrap --variant=minbase, made once
# and copied for every run), the .deb installed with apt-get as a user would, the menu entry's
# command run by a normal user from the home folder, on X11 with a tray host and on a headless
# Wayland compositor with a StatusNotifierItem watcher (in_root.sh, in a network namespace of its
# own), then the package purged.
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
base=$debs/debian12-minbase
archives=$debs/apt-archives

failures=0
pass() { echo "ok   - $*"; }
fail() {
    echo "FAIL - $*"
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}

if [ ! -d "$base" ]; then
    # Debian's mirror as apt is configured to reach it.
    mirror=$(apt-cache policy | awk '$3 ~ /^bookworm\/main/ { print $2; exit }')
    echo "# making the minimal Debian 12 root from $mirror (once)"
    rm -rf "$base.new"
    debootstrap --variant=minbase bookworm "$base.new" "$mirror" >"$debs/debootstrap.log" 2>&1 ||
        { tail -n 20 "$debs/debootstrap.log"; exit 1; }
    mv "$base.new" "$base"
fi

root=$(mktemp -d /var/tmp/malvorin-root.XXXXXX)
cleanup() {
    # Whatever still runs inside the root, then its mounts, then the root.
    local proc
    for proc in /proc/[0-9]*; do
        [ "$(readlink "$proc/root" 2>/dev/null)" = "$root" ] && kill -9 "${proc#/proc/}" 2>/dev/null
    done
    umount -R "$root/proc" "$root/sys" "$root/dev" "$root/var/cache/apt/archives" 2>/dev/null
    rm -rf --one-file-system "$root"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
cp -a "$base/." "$root/"
mkdir -p "$archives"
mount -t proc proc "$root/proc"
mount --rbind /sys "$root/sys"
mount --rbind /dev "$root/dev"
mount --bind "$archives" "$root/var/cache/apt/archives"
cp /etc/resolv.conf "$root/etc/resolv.conf"
in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 "$@"; }
apt_in_root() { in_root env DEBIAN_FRONTEND=noninteractive apt-get -y -q -o APT::Keep-Downloaded-Packages=true "$@"; }

# A root that is thrown away needs no sync of every file dpkg writes.
echo force-unsafe-io >"$root/etc/dpkg/dpkg.cfg.d/unsafe-io"
# A chroot runs no init: nothing the installation would start may run here, where it would hold
# the machine's own ports. phpMyAdmin's question is answered as a user who wants no database of
# its own in the system's MariaDB would.
printf '#!/bin/sh\nexit 101\n' >"$root/usr/sbin/policy-rc.d"
chmod 755 "$root/usr/sbin/policy-rc.d"
echo "phpmyadmin phpmyadmin/dbconfig-install boolean false" | in_root debconf-set-selections
cp "$deb" "$root/tmp/"

echo "# apt-get install --no-install-recommends ./${deb##*/}"
apt_in_root update >/dev/null
apt_in_root install --no-install-recommends "./tmp/${deb##*/}" >"$debs/install.log" 2>&1 ||
    { tail -n 30 "$debs/install.log"; exit 1; }
grep -E '^(Setting up malvorin|malvorin:)|newly installed' "$debs/install.log"
check "malvorin is installed" test "$(in_root dpkg-query -W -f='${Status}' malvorin)" = "install ok installed"
check "authbind lets every user bind port 80, and only port 80" \
    test "$(in_root stat -c %a /etc/authbind/byport/80) $(in_root ls /etc/authbind/byport)" = "755 80"
check "the installation says which system services hold the pack's ports" \
    grep -q "^malvorin: the system's own apache2 mariadb service(s)" "$debs/install.log"

# The tools that drive and watch the run; the package's own needs were all met above.
apt_in_root install --no-install-recommends xvfb xauth trayer xdotool x11-utils curl dbus \
    python3-gi gir1.2-glib-2.0 weston qt6-wayland iproute2 procps >"$debs/tools.log" 2>&1 ||
    { tail -n 30 "$debs/tools.log"; exit 1; }
# A normal user, with a uid that no process of the machine has: the root sees all of its /proc.
in_root useradd -m -u 4711 -s /bin/bash dev
mkdir -p "$root/tmp/malvorin-test"
cp "$here/in_root.sh" "$top/tests/e2e/lib.sh" "$top/tests/e2e/sni_watcher.py" "$root/tmp/malvorin-test/"
exec_line=$(sed -n 's/^Exec=//p' "$root/usr/share/applications/example.quellbrook.malvorin.desktop")
echo "# the menu entry runs: $exec_line"

# The runs, in a network namespace of their own: port 80 and 3306 there are theirs alone.
unshare -n chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LC_ALL=C.UTF-8 \
    bash /tmp/malvorin-test/in_root.sh "$exec_line" || failures=$((failures + 1))

pack=/home/dev/.local/share/malvorin/pack
echo "<p>mine</p>" >"$root$pack/www/mine.html"
echo "# apt-get purge malvorin"
apt_in_root purge malvorin >"$debs/purge.log" 2>&1 || { tail -n 30 "$debs/purge.log"; exit 1; }
check "purged" test -z "$(in_root dpkg-query -W -f='${Status}' malvorin 2>/dev/null)"
for path in /usr/bin/malvorin /usr/bin/malvorin-session /usr/share/malvorin \
    /usr/share/applications/example.quellbrook.malvorin.desktop /etc/authbind/byport/80; do
    check "$path is gone" test ! -e "$root$path"
done
check "the user's pack stays, with its databases and pages" \
    test -d "$root$pack/mysql/data/mysql" -a -f "$root$pack/www/mine.html"

if [ "$failures" -ne 0 ]; then
    echo "$failures check(s) failed"
    exit 1
fi
echo "all checks passed"
