#!/bin/bash
# SPDX-License-Identifier: MIT
# The built package on a booted Debian of release DIST (bookworm or trixie), installed as a user
# would: a minimal root (scripts/debian-root, made once and copied for every run) booted with systemd-nspawn as
# init in a network of its own, the .deb installed with apt-get's defaults (recommends included),
# the menu entry's command run by a normal user (in_root.sh), then the package purged. The
# container has no network: its packages are fetched beforehand, through the same root as a chroot.
# The roots, the fetched packages and the logs are kept in WORK.
# Usage: bash tests/package/fresh_root_test.sh WORK DIST PACKAGE_DIR    (as root; make package-test)
set -eu
if [ $# -ne 3 ] || [ "$(id -u)" -ne 0 ]; then
    echo "usage, as root: $0 WORK DIST PACKAGE_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(cd "$1" && pwd)
dist=$2
deb=$(ls "$3"/malvorin_*.deb | tail -n1)
# What drives and watches the runs; the package's own needs are met by the package alone.
tools=(xvfb xauth trayer xdotool x11-utils curl python3-gi gir1.2-glib-2.0 python3-pyatspi
    at-spi2-core weston qt6-wayland iproute2 procps)

root='' logs=''
. "$top/tests/e2e/lib.sh"
. "$here/container.sh"

"$top/scripts/debian-root" "$dist" "$work/$dist-booted"
new_root "$work/$dist-booted" "$work/apt-archives-$dist" "$work/logs-$dist"
cp "$deb" "$here/in_root.sh" "$here/notifications.py" "$here/box_text.py" "$top/tests/e2e/lib.sh" "$top/tests/e2e/sni_watcher.py" "$root/opt/malvorin-test/"
deb=/opt/malvorin-test/${deb##*/}

echo "# fetching the packages: apt-get install --download-only .$deb, and the test's tools"
rm -f "$logs/download.log"
fetch install ".$deb"
fetch install --no-install-recommends "${tools[@]}"
boot_root
before=$(listening)

# A normal user, with a uid that no process of the machine has: the administrator, who installs the
# package through sudo (which names the user in SUDO_USER).
in_ct useradd -m -u 4711 -s /bin/bash dev
echo "# apt-get install .$deb (apt's defaults: recommends too), as through sudo by dev"
in_ct env DEBIAN_FRONTEND=noninteractive SUDO_USER=dev apt-get -y -q -o APT::Keep-Downloaded-Packages=true \
    install ".$deb" >"$logs/install.log" 2>&1 || { tail -n 30 "$logs/install.log"; exit 1; }
grep -E '^(Setting up malvorin|malvorin:)|newly installed' "$logs/install.log"
added=$(awk '/^The following NEW packages/ { on = 1; next } on && /^ / { print; next } { on = 0 }' \
    "$logs/install.log" | tr -s ' ' '\n' | grep . || true)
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
# What PHP's packages ask for when their configuration changes (a later installation of an extension).
in_ct invoke-rc.d apache2 restart >/dev/null 2>&1
check "... and apache2 stays stopped when PHP's packages ask for its restart" \
    test "$(in_ct systemctl is-active apache2 2>/dev/null)" != active
check "the installation blames no system service for the ports" \
    test -z "$(grep "^malvorin: the system's own" "$logs/install.log")"
byport() { in_ct stat -c %U:%G:%a /etc/authbind/byport/80 /etc/authbind/byport/443 | paste -sd' '; }
check "authbind lets the group malvorin only bind ports 80 and 443, and no other port" \
    test "$(byport) $(in_ct ls /etc/authbind/byport | paste -sd' ')" = "root:malvorin:750 root:malvorin:750 443 80"
group_holds_dev() {
    local entry
    entry=$(in_ct getent group malvorin) && [ "$(cut -d: -f3 <<<"$entry")" -lt 1000 ] &&
        [ "$(cut -d: -f4 <<<"$entry")" = dev ] && grep -q "^malvorin: dev may bind ports 80 and 443" "$logs/install.log"
}
check "  ... a system group, which holds the administrator who installed it, and says so" group_holds_dev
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

apt_ct install --no-install-recommends "${tools[@]}" >"$logs/tools.log" 2>&1 ||
    { tail -n 30 "$logs/tools.log"; exit 1; }
echo "# ss -ltn:"
in_ct ss -ltn | sed 's/^/#   /'
exec_line=$(in_ct sed -n 's/^Exec=//p' /usr/share/applications/example.quellbrook.malvorin.desktop)
echo "# the menu entry runs: $exec_line"
check "the session's checks in the booted root pass" in_ct bash /opt/malvorin-test/in_root.sh "$exec_line"

pack=/home/dev/.local/share/malvorin/pack
in_ct sh -c "echo '<p>mine</p>' >$pack/www/mine.html" || true
echo "# apt-get purge malvorin"
apt_ct purge malvorin >"$logs/purge.log" 2>&1 || { tail -n 30 "$logs/purge.log"; exit 1; }
grep '^malvorin:' "$logs/purge.log"
check "purged" test -z "$(in_ct dpkg-query -W -f='${Status}' malvorin 2>/dev/null)"
for path in /usr/bin/malvorin /usr/bin/malvorin-session /usr/share/malvorin \
    /usr/share/applications/example.quellbrook.malvorin.desktop /etc/authbind/byport/80 /etc/authbind/byport/443; do
    check "$path is gone" in_ct test ! -e "$path"
done
check "the user's pack stays, with its databases and pages" \
    in_ct test -d "$pack/mysql/data/mysql" -a -f "$pack/www/mine.html"
check "purging says what it leaves and how to remove it" \
    grep -q "^malvorin: .*rm -rf ~/.local/share/malvorin" "$logs/purge.log"

done_testing
