#!/bin/bash
# SPDX-License-Identifier: MIT
# pack/run, what `make run` starts, run by a user who is not root: before it prepares the pack, it
# has port 80 opened to every user where the system keeps it for root, and leaves the system alone
# where it is open already. Each run is in a network namespace of its own, whose lowest port for
# users the suite sets (the setting is per network namespace), and asks for a pack in a folder that
# make-pack refuses, so that going on to the pack shows in its output and makes nothing.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
top=$(cd "$(dirname "$0")/../.." && pwd)

user=malvorin-r$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$user" || { echo "useradd $user failed" >&2; exit 2; }
cleanup() {
    userdel "$user" 2>/dev/null
    e2e_cleanup
}
trap cleanup EXIT
chmod 711 "$E2E_TMP"
home=$E2E_TMP/home
mkdir -m 700 "$home"
chown "$user:" "$home"

# pack_run START: pack/run as the user, without a display, in a network namespace whose lowest port
# for users is START; sets OUT (both of its streams) and STATUS.
pack_run() {
    STATUS=0
    OUT=$(unshare -n sh -c 'echo "$1" >/proc/sys/net/ipv4/ip_unprivileged_port_start && shift && exec "$@"' \
        sh "$1" setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$home" MALVORIN_PACK="$home/a pack" \
        "$top/pack/run" "$E2E_BIN" </dev/null 2>&1) || STATUS=$?
}
fix="sysctl -w net.ipv4.ip_unprivileged_port_start=80 && echo net.ipv4.ip_unprivileged_port_start=80 > /etc/sysctl.d/60-malvorin-port80.conf"
refused="make-pack: the servers cannot take this folder"

while IFS='|' read -r -u 3 start opened; do
    note "the lowest port for users is $start"
    pack_run "$start"
    if [ "$opened" = yes ]; then
        check "pack/run says that port 80 is kept for root, and why" \
            grep -qF "port 80 is reserved to root here (net.ipv4.ip_unprivileged_port_start=$start)" <<<"$OUT"
        check "  ... that it opens ports from 80 up to every user, now and after reboots" \
            grep -qF "letting every user bind ports from 80 up, now and after reboots: $fix" <<<"$OUT"
        check "  ... and, as it cannot, the command to run as root" \
            grep -qF "As root, run: sh -c '$fix'" <<<"$OUT"
        check_eq "  ... then ends with 1, before the pack" "1|" "$STATUS|$(grep -F "$refused" <<<"$OUT")"
    else
        check "pack/run asks for nothing about ports" not grep -q "ip_unprivileged_port_start" <<<"$OUT"
        check "  ... and goes on to the pack" grep -qF "$refused" <<<"$OUT"
    fi
    check "  ... having made nothing in the user's home" test -z "$(ls -A "$home")"
done 3<<EOF
1024|yes
81|yes
80|no
EOF

done_testing
