#!/bin/bash
# SPDX-License-Identifier: MIT
# The menu entry's launcher, malvorin-session, as a normal user runs it: the pack made on first use,
# reused, renewed after an upgrade of the pack scripts with the user's pages and databases kept, a
# pack of the user's own left alone, and ports 80 and 443 through authbind only for the users of
# the permission files' group, at once for a user let in after the session began.
# The launcher is configured as the build does, on a copy of the pack scripts and a stand-in for
# malvorin that records where and how it was started, and which of ports 80 and 443 it could bind.
# Runs as root, in mount and network namespaces of its own (authbind's permission folder is
# replaced there, port 80 is root's there), with a group of its own while it runs.
# Usage: bash session_test.sh SOURCE_DIR
set -u
if [ -z "${SESSION_TEST_NAMESPACES:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "run as root: mount and network namespaces of its own" >&2
        exit 2
    fi
    # Propagation is set inside: unshare's own setting fails where / is no mount point (a chroot).
    exec unshare -m --propagation unchanged -n env SESSION_TEST_NAMESPACES=1 bash "$0" "$@"
fi
top=$1
. "$top/tests/e2e/lib.sh"
work=$(mktemp -d /tmp/malvorin-session.XXXXXX)
# Where / cannot be made private (a chroot's root is no mount point), the bind below may show
# outside too: it is undone on the way out.
mount --make-rprivate / 2>/dev/null
# The group that may bind the ports: one of the suite's own, which nobody is in or not.
group=malvorin-t$$
groupadd --system "$group" || exit 2
trap 'umount /etc/authbind/byport 2>/dev/null; groupdel "$group"; rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/byport"
mount --bind "$work/byport" /etc/authbind/byport

share=$work/share
mkdir -p "$share"
cp -r "$top/pack/make-pack" "$top/pack/prepare-pack" "$top/pack/with-ports" "$top/pack/grant-ports" "$top/pack/skel" "$share/"
home=$work/home
mkdir "$home"
chown nobody: "$home"
pack=$home/.local/share/malvorin/pack
cat >"$work/malvorin" <<EOF
#!/bin/sh
{ echo "cwd \$(pwd)"; echo "preload \${LD_PRELOAD:-}"; echo "group \$(id -gn)"; echo "groups \$(id -Gn)"; } >"$home/started"
python3 -c '
import socket
for port in (80, 443):
    try:
        socket.create_server(("127.0.0.1", port)).close()
        print("bound", port)
    except OSError as error:
        print("refused", port, error.strerror)' >>"$home/started"
EOF
session=$work/malvorin-session
sed -e "s#@MALVORIN_SHARE_DIR@#$share#" -e "s#@MALVORIN_BINARY@#$work/malvorin#" \
    "$top/packaging/malvorin-session.in" >"$session"
chmod 0755 "$work/malvorin" "$session"

# Under a failed check: what the launcher said.
diagnose() { sed 's/^/#   stderr: /' "$work/err"; }
# run [VAR=VALUE...]: the launcher as a normal user, from the home folder, as the menu entry starts
# it, with these variables besides PATH and HOME.
run() {
    rm -f "$home/started"
    (cd "$home" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" "$@" "$session") >/dev/null 2>"$work/err"
}
said() { grep -q "$1" "$work/err"; }
started_in_pack() { grep -qx "cwd $pack" "$home/started"; }
started_with_authbind() { grep -q '^preload .*libauthbind' "$home/started"; }
as_user() { setpriv --reuid=nobody --regid=nogroup --clear-groups "$@"; }

# cut_short_once TEST PATH: the launcher's first start, in a session of its own, ended as a logout
# ends it once TEST PATH holds (while make-pack runs).
cut_short_once() {
    local first
    (cd "$home" && exec setsid setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" "$session") >/dev/null 2>&1 &
    first=$!
    for _ in $(seq 300); do
        test "$1" "$2" && break
        sleep 0.1
    done
    kill -TERM -- -"$first"
    wait "$first"
}

# The first making cut short (a logout while make-pack runs): nothing half made is left where the
# next start would take it as made.
cut_short_once -d "$pack.new/mysql/fresh"
left_aside() { [ -d "$pack.new/mysql/fresh" ] && [ ! -e "$pack" ]; }
check "a first making cut short leaves no pack in its place" left_aside

# A relative XDG_DATA_HOME is ignored, as the XDG rules say: the pack goes to ~/.local/share.
run XDG_DATA_HOME=relative/data
check "first use: the launcher succeeds" test $? -eq 0
check "... ignoring a relative XDG_DATA_HOME" test ! -e "$home/relative"
made_there() { test -x "$pack/apache/apache" -a -x "$pack/mysql/bin/mysqld" && said "preparing the server pack in $pack"; }
check "... makes the pack in ~/.local/share/malvorin/pack, and says so" made_there
check "... owned by the user" test "$(stat -c %U "$pack/apache/conf/httpd.conf")" = nobody
check "... and starts malvorin in it" started_in_pack
check "... a whole pack, after the making that was cut short: its data folder ready, nothing left aside" \
    test -d "$pack/mysql/fresh/data/mysql" -a -f "$pack/.made" -a ! -e "$pack.new"

echo "<p>mine</p>" | as_user tee "$pack/www/index.html" >/dev/null
as_user mkdir -p "$pack/mysql/data/mine"
run
used_as_it_is() { ! said preparing && ! said renewing && started_in_pack; }
check "second use: the pack is used as it is" used_as_it_is

echo "# a newer package" >>"$share/skel/apache/conf/httpd.conf"
run
renewed() {
    said "renewing the programs and configuration" && tail -n1 "$pack/apache/conf/httpd.conf" | grep -q "a newer package"
}
check "after an upgrade of the pack scripts: the pack is renewed, and it says so" renewed
users_own_kept() { grep -q mine "$pack/www/index.html" && test -d "$pack/mysql/data/mine"; }
check "... the user's page and databases are kept" users_own_kept
check "... and malvorin starts in it" started_in_pack
run
check "... once: the next use renews nothing" not said renewing

rm "$pack/.made"
echo "# newer still" >>"$share/skel/apache/conf/httpd.conf"
run
never_renewed() { ! said renewing && ! grep -q "newer still" "$pack/apache/conf/httpd.conf" && started_in_pack; }
check "a pack that make-pack did not make is never renewed" never_renewed

# Port 80 is root's in this namespace (net.ipv4.ip_unprivileged_port_start is 1024 here).
bound() { [ "$(grep -c '^bound ' "$home/started")" = 2 ]; }
refused() { [ "$(grep -c '^refused .* Permission denied' "$home/started")" = 2 ]; }
refused_plainly() {
    started_in_pack && ! started_with_authbind && refused && said "port 80 is reserved to root here.*grant-ports nobody"
}
check "without authbind's permission for port 80: malvorin is started plainly, binds neither port, and the launcher names the command for root" \
    refused_plainly
for port in 80 443; do
    echo "# the group's" >"/etc/authbind/byport/$port"
    chown "root:$group" "/etc/authbind/byport/$port"
    chmod 0750 "/etc/authbind/byport/$port"
done
run
refused_outside_group() { started_in_pack && refused && said "only the group $group may bind it.*adduser nobody $group"; }
check "a user who is not in the permission files' group binds neither port, and is told how to be let in" \
    refused_outside_group
refused_through_authbind() { (cd "$home" && as_user env HOME="$home" authbind "$work/malvorin") && refused; }
check "  ... nor through authbind itself" refused_through_authbind
gpasswd -a nobody "$group" >/dev/null
run
bound_through_authbind() { started_in_pack && started_with_authbind && bound && ! said "port 80"; }
check "a user let into the group after the session began: through authbind at once, and nothing is said" \
    bound_through_authbind
own_group_kept() { grep -qx "group nogroup" "$home/started" && grep -qx "groups nogroup $group" "$home/started"; }
check "  ... with the user's own group still the one that new files get, the port's group besides" \
    own_group_kept
run_in_group() { # the launcher in a session that has the group already
    (cd "$home" && setpriv --reuid=nobody --regid=nogroup --groups="$(getent group "$group" | cut -d: -f3)" \
        env -i PATH=/usr/bin:/bin HOME="$home" "$session") >/dev/null 2>"$work/err"
}
run_in_group
check "a session in the group: malvorin runs through authbind and binds both ports" bound_through_authbind

# Two starts at once (a double click) on a new home: one makes the pack, the other waits for it and
# uses it.
home=$work/home2
mkdir "$home"
chown nobody: "$home"
pack=$home/.local/share/malvorin/pack
starts=
for n in 1 2; do
    (cd "$home" && setpriv --reuid=nobody --regid=nogroup --clear-groups \
        env -i PATH=/usr/bin:/bin HOME="$home" "$session") >/dev/null 2>"$work/err$n" &
    starts="$starts $!"
done
wait ${starts% *} && wait ${starts##* }
check "two starts at once both succeed" test $? -eq 0
check "... one prepares the pack, the other uses it once made" test "$(cat "$work/err1" "$work/err2" |
    grep -c -e "preparing the server pack" -e "using the server pack")/$(cat "$work/err1" "$work/err2" | grep -c "preparing the server pack")" = 2/1
check "... which is whole" test -d "$pack/mysql/fresh/data/mysql" -a -f "$pack/.made"

# A first making cut short in a pack folder that the user had already filled (a project made before
# the first start): it is made in place, and the next start finishes it.
home=$work/home3
pack=$home/.local/share/malvorin/pack
mkdir -p "$pack/www/demo"
echo "<p>demo</p>" >"$pack/www/demo/index.html"
chown -R nobody: "$home"
cut_short_once -x "$pack/apache/apache"
cut_short() { [ -x "$pack/apache/apache" ] && [ ! -d "$pack/mysql/fresh/data/mysql" ]; }
check "a first making in a filled folder, cut short, leaves a pack without its data folder" cut_short
run
# (The stand-in for malvorin writes where it was made: in the first home.)
made_again() { said "preparing the server pack in $pack" && grep -qx "cwd $pack" "$work/home/started"; }
check "... the next start makes it again, says so, and starts malvorin in it" made_again
check "... whole: its data folder ready, marked as made" \
    test -d "$pack/mysql/fresh/data/mysql" -a -f "$pack/.made" -a ! -e "$pack/.making"
check "... the user's project kept" grep -q demo "$pack/www/demo/index.html"

done_testing
