#!/bin/bash
# SPDX-License-Identifier: MIT
# A Debian 12 with the package and a pack in use, upgraded in place to Debian 13 as its
# administrator would: the package built on 12 installed with apt's defaults in a booted minimal
# root, a normal user's pack made by the launcher's own prepare-pack and its servers started
# through the pack's launchers (as Malvorin starts them), a database row, a project page, the
# certificate for HTTPS and a caught mail made; the servers stopped; the sources moved to trixie,
# apt-get full-upgrade, then the package built on 13 installed; the servers started again, and
# all of it read. No system server may be running or enabled after either step. The container has
# no network: the packages of each step are fetched beforehand, through the root as a chroot.
# Usage: bash tests/package/upgrade_test.sh WORK BOOKWORM_PACKAGE_DIR TRIXIE_PACKAGE_DIR
#        (as root; make upgrade-test)
set -eu
if [ $# -ne 3 ] || [ "$(id -u)" -ne 0 ]; then
    echo "usage, as root: $0 WORK BOOKWORM_PACKAGE_DIR TRIXIE_PACKAGE_DIR" >&2
    exit 2
fi
here=$(cd "$(dirname "$0")" && pwd)
top=$(cd "$here/../.." && pwd)
work=$(cd "$1" && pwd)
old_deb=$(ls "$2"/malvorin_*.deb | tail -n1)
new_deb=$(ls "$3"/malvorin_*.deb | tail -n1)
tools=(curl iproute2 procps openssl)
root='' logs=''
. "$top/tests/e2e/lib.sh"
. "$here/container.sh"

"$top/scripts/debian-root" bookworm "$work/bookworm-booted"
new_root "$work/bookworm-booted" "$work/apt-archives-upgrade" "$work/logs-upgrade"
mkdir "$root/opt/malvorin-test/bookworm" "$root/opt/malvorin-test/trixie"
cp "$old_deb" "$root/opt/malvorin-test/bookworm/"
cp "$new_deb" "$root/opt/malvorin-test/trixie/"
old_deb=/opt/malvorin-test/bookworm/${old_deb##*/}
new_deb=/opt/malvorin-test/trixie/${new_deb##*/}

echo "# Debian 12: fetching the package's and the test's packages"
rm -f "$logs/download.log"
fetch install ".$old_deb"
fetch install --no-install-recommends "${tools[@]}"
boot_root
apt_ct install ".$old_deb" >"$logs/install-12.log" 2>&1 || { tail -n 30 "$logs/install-12.log"; exit 1; }
apt_ct install --no-install-recommends "${tools[@]}" >>"$logs/install-12.log" 2>&1 ||
    { tail -n 30 "$logs/install-12.log"; exit 1; }
in_ct useradd -m -u 4711 -s /bin/bash dev
in_ct ip link set lo up

home=/home/dev
pack=$home/.local/share/malvorin/pack
as_dev() { in_ct setpriv --reuid=dev --regid=dev --init-groups env HOME="$home" USER=dev LOGNAME=dev "$@"; }
# The pack's servers, from the pack folder, through authbind as malvorin-session starts Malvorin.
start_servers() {
    as_dev sh -c 'cd "$1" && { mysql/bin/mysqld </dev/null >/dev/null 2>&1 & } && exec authbind --deep apache/apache' \
        sh "$pack" >/dev/null 2>&1
}
stop_servers() {
    as_dev sh -c 'cd "$1" && mysql/bin/mysqladmin -u root shutdown; apache/apache -k stop' sh "$pack" >/dev/null 2>&1
}
sql() { as_dev "$pack/mysql/bin/mysql" -u root -N -B -e "$1" 2>/dev/null; }
get() { in_ct curl -sS --max-time 10 "$@" 2>/dev/null; }
servers_up() { get http://127.0.0.1/ | grep -q "le serveur local fonctionne" && [ "$(sql 'SELECT 1')" = 1 ]; }
servers_gone() { ! in_ct pgrep -u dev -x mariadbd >/dev/null && ! in_ct pgrep -u dev -x apache2 >/dev/null; }
mail_page() { get -u "me:$(in_ct cat "$pack/apache/mail-password")" http://mail.localhost/; }
cert() { in_ct openssl x509 -noout -fingerprint -sha256 -in "$pack/apache/tls/cert.pem" 2>/dev/null; }
# The user's authority, which the pack's certificate is signed by, and which the user's browsers trust.
https_page() {
    get --cacert "$(as_dev mkcert -CAROOT)/rootCA.pem" https://projet.localhost/ | grep -q "page du projet"
}
no_system_server() {
    local unit
    for unit in apache2 mariadb; do
        if [ "$(in_ct systemctl is-active "$unit" 2>/dev/null)" = active ] ||
            [ "$(in_ct systemctl is-enabled "$unit" 2>/dev/null)" = enabled ]; then
            return 1
        fi
    done
}
# From here on a failed check is counted and the run goes on; each says what the pack's logs end with.
set +e
diagnose() {
    in_ct tail -n 5 "$pack/$APACHE_LOG" "$pack/$MYSQL_LOG" 2>&1 | sed 's/^/#   /'
}
before=$(listening)
check "Debian 12: no system server running or enabled after the installation" no_system_server

note "Debian 12: the pack in use"
as_dev /usr/share/malvorin/prepare-pack "$pack" >/dev/null 2>&1
start_servers
check_within "the pack's servers start" servers_up
as_dev mkdir "$pack/www/projet"
as_dev sh -c 'echo "<?php echo \"page du projet\";" >"$1/www/projet/index.php"' sh "$pack"
as_dev sh -c 'echo "<?php echo mail(\"dev@example.org\", \"Avant la mise a niveau\", \"corps\") ? \"sent\" : \"no\";" >"$1/www/mailer.php"' sh "$pack"
sql "CREATE DATABASE kept; CREATE TABLE kept.t (v TEXT); INSERT INTO kept.t VALUES ('écrit sous Debian 12')"
check "a row is written" test "$(sql 'SELECT v FROM kept.t')" = "écrit sous Debian 12"
check "a mail is caught" test "$(get http://127.0.0.1/mailer.php)" = sent
stop_servers
check_within "the servers stop" servers_gone
# The certificate names the projects: the start after the project came made it anew.
start_servers
check_within "the servers start again, with the project's site" servers_up
check "its page is served over HTTPS, with the user's certificate" https_page
fingerprint=$(cert)
old_version=$(sql 'SELECT VERSION()')
note "MariaDB $old_version; certificate $fingerprint"
stop_servers
check_within "the servers stop" servers_gone

echo "# Debian 13: the sources moved to trixie, the upgrade's and the new package's packages fetched"
halt_root
sed -i 's/bookworm/trixie/g' "$root/etc/apt/sources.list"
fetch full-upgrade
fetch install ".$new_deb"
boot_root
apt_ct -o Dpkg::Options::=--force-confdef -o Dpkg::Options::=--force-confold full-upgrade \
    >"$logs/full-upgrade.log" 2>&1 || { tail -n 30 "$logs/full-upgrade.log"; exit 1; }
check "apt-get full-upgrade leaves no system server running or enabled" no_system_server
apt_ct install ".$new_deb" >"$logs/install-13.log" 2>&1 || { tail -n 30 "$logs/install-13.log"; exit 1; }
check "nor does the package built on 13, installed after" no_system_server
check "the installation blames no system service for the ports" \
    test -z "$(grep -h "^malvorin: the system's own" "$logs/full-upgrade.log" "$logs/install-13.log")"
check "nothing more listens (before: '$before')" test "$(listening)" = "$before"
check "Debian 13 runs" grep -q '^VERSION_CODENAME=trixie' "$root/etc/os-release"

note "Debian 13: the same pack"
as_dev /usr/share/malvorin/prepare-pack "$pack" >/dev/null 2>&1
start_servers
check_within "the pack's servers start" servers_up
new_version=$(sql 'SELECT VERSION()')
note "MariaDB $new_version"
check "MariaDB has moved to another version" test "$new_version" != "$old_version"
check "the row written under Debian 12 is read" test "$(sql 'SELECT v FROM kept.t')" = "écrit sous Debian 12"
check "the project's page is served" test "$(get http://projet.localhost/)" = "page du projet"
check "... over HTTPS too, with the same certificate" https_page
check_eq "... which is the one made under Debian 12" "$fingerprint" "$(cert)"
mails=$(mail_page)
check "the mail caught under Debian 12 is listed" grep -q "Avant la mise a niveau" <<<"$mails"
[ $? -eq 0 ] || head -c 2000 <<<"$mails" | sed 's/^/#   /'
# The data folder's version, as mariadb-upgrade writes it, in the file that MariaDB 11 named anew.
upgraded_to=${new_version%%-*}-MariaDB
upgraded() { [ "$(in_ct cat "$pack/mysql/data/mariadb_upgrade_info")" = "$upgraded_to" ]; }
check_within "mariadb-upgrade brought the data folder to the new server's version" upgraded
check "... which the server's log says once" test "$(in_ct grep -c \
    "the data folder of ${old_version%%-*}-MariaDB was upgraded to $upgraded_to by mariadb-upgrade" \
    "$pack/$MYSQL_LOG")" = 1
check "... whose system tables need no more upgrade, as the server itself says" \
    test "$(as_dev mariadb-upgrade --no-defaults --socket="$pack/mysql/run/mysqld.sock" -u root \
        --check-if-upgrade-is-needed >/dev/null 2>&1; echo $?)" = 1
stop_servers
check_within "the servers stop" servers_gone
check "no system server running or enabled at the end" no_system_server

done_testing
