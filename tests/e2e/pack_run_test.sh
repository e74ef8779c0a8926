#!/bin/bash
# SPDX-License-Identifier: MIT
# pack/run, what `make run` starts, run by a user who is not root: before it prepares the pack, it
# has the user let into the group that may bind ports 80 and 443 through authbind where the user is
# not let in yet, and leaves the system alone where the user is. Each run sees authbind's permission
# files of the case (a folder of the suite's mounted over /etc/authbind/byport in a mount namespace
# of its own), and asks for a pack in a folder that make-pack refuses, so that going on to the pack
# shows in its output and makes nothing.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
top=$(cd "$(dirname "$0")/../.." && pwd)

user=malvorin-r$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$user" || { echo "useradd $user failed" >&2; exit 2; }
group=malvorin-q$$
groupadd --system "$group" || { echo "groupadd $group failed" >&2; exit 2; }
cleanup() {
    userdel "$user" 2>/dev/null
    groupdel "$group" 2>/dev/null
    e2e_cleanup
}
trap cleanup EXIT
chmod 711 "$E2E_TMP"
home=$E2E_TMP/home
mkdir -m 700 "$home"
chown "$user:" "$home"

byport=$E2E_TMP/byport
mkdir -p /etc/authbind/byport
# pack_run: pack/run as the user, without a display, with the permission files of $byport; sets OUT
# (both of its streams) and STATUS.
pack_run() {
    STATUS=0
    # Private mounts: unshare's own making of them fails where / is no mount point (a chroot).
    OUT=$(unshare -m --propagation unchanged sh -c \
        '{ mount --make-rprivate / 2>/dev/null || true; } && mount --bind "$1" /etc/authbind/byport && shift && exec "$@"' \
        sh "$byport" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" MALVORIN_PACK="$home/a pack" \
        "$top/pack/run" "$E2E_BIN" </dev/null 2>&1) || STATUS=$?
}
# files MODE GROUP [FIRST LINE]: ports 80 and 443's permission files, or none with MODE "none".
files() {
    rm -rf "$byport"
    mkdir "$byport"
    [ "$1" = none ] && return
    for port in 80 443; do
        echo "${3:-# made by the administrator}" >"$byport/$port"
        chgrp "$2" "$byport/$port"
        chmod "$1" "$byport/$port"
    done
}
refused="make-pack: the servers cannot take this folder"

while IFS='|' read -r -u 3 what mode owner member line asked; do
    note "$what"
    files "$mode" "$owner" "$line"
    if [ "$member" = yes ]; then usermod -a -G "$group" "$user"; else gpasswd -d "$user" "$group" >/dev/null 2>&1; fi
    pack_run
    if [ "$asked" = yes ]; then
        check "pack/run says that it lets the user into the group that may bind 80 and 443" \
            grep -qF "letting $user, and the other users of the group malvorin only, bind ports 80 and 443 through authbind" <<<"$OUT"
        check "  ... and, as it cannot, the command to run as root" \
            grep -qE "As root, run: .*/pack/grant-ports $user\$" <<<"$OUT"
        check_eq "  ... then ends with 1, before the pack" "1|" "$STATUS|$(grep -F "$refused" <<<"$OUT")"
    else
        check "pack/run asks for nothing about ports" not grep -q "bind ports 80 and 443" <<<"$OUT"
        check "  ... and goes on to the pack" grep -qF "$refused" <<<"$OUT"
    fi
    check "  ... having made nothing in the user's home" test -z "$(ls -A "$home")"
done 3<<EOF
no permission files|none|root|no||yes
the group's files, the user not in the group|0750|$group|no||yes
the earlier package's files, which let every user in|0755|root|no|# Made by the malvorin package: every user may bind port 80 through authbind.|yes
the group's files, the user in the group|0750|$group|yes||no
EOF

done_testing
