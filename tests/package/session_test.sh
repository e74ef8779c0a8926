#!/bin/bash
# SPDX-License-Identifier: MIT
# The menu entry's launcher, malvorin-session, as a normal user runs it: the pack made on first use,
# reused, renewed after an upgrade of the pack scripts with the user's pages and databases kept, a
# pack of the user's own left alone, and port 80 through authbind only where authbind allows it.
# The launcher is configured as the build does, on a copy of the pack scripts and a stand-in for
# malvorin that records where and how it was started. Runs as root, in mount and network namespaces
# of its own (authbind's permission folder is replaced there, port 80 is root's there).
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
trap 'umount /etc/authbind/byport 2>/dev/null; rm -rf "$work"' EXIT
chmod 0755 "$work"
mkdir "$work/byport"
mount --bind "$work/byport" /etc/authbind/byport

share=$work/share
mkdir -p "$share"
cp -r "$top/pack/make-pack" "$top/pack/prepare-pack" "$top/pack/skel" "$share/"
home=$work/home
mkdir "$home"
chown nobody: "$home"
pack=$home/.local/share/malvorin/pack
cat >"$work/malvorin" <<EOF
#!/bin/sh
{ echo "cwd \$(pwd)"; echo "preload \${LD_PRELOAD:-}"; } >"$home/started"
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

# The first making cut short (a logout while make-pack runs): nothing half made is left where the
# next start would take it as made.
(cd "$home" && exec setsid setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" "$session") >/dev/null 2>&1 &
first=$!
for _ in $(seq 300); do
    [ -d "$pack.new/mysql/fresh" ] && break
    sleep 0.1
done
kill -TERM -- -"$first"
wait "$first"
check "a first making cut short leaves no pack in its place" \
    eval '[ -d "$pack.new/mysql/fresh" ] && [ ! -e "$pack" ]'

# A relative XDG_DATA_HOME is ignored, as the XDG rules say: the pack goes to ~/.local/share.
run XDG_DATA_HOME=relative/data
check "first use: the launcher succeeds" test $? -eq 0
check "... ignoring a relative XDG_DATA_HOME" test ! -e "$home/relative"
check "... makes the pack in ~/.local/share/malvorin/pack, and says so" \
    eval 'test -x "$pack/apache/apache" -a -x "$pack/mysql/bin/mysqld" && said "preparing the server pack in $pack"'
check "... owned by the user" test "$(stat -c %U "$pack/apache/conf/httpd.conf")" = nobody
check "... and starts malvorin in it" started_in_pack
check "... a whole pack, after the making that was cut short: its data folder ready, nothing left aside" \
    eval 'test -d "$pack/mysql/fresh/data/mysql" -a -f "$pack/.made" -a ! -e "$pack.new"'

echo "<p>mine</p>" | as_user tee "$pack/www/index.html" >/dev/null
as_user mkdir -p "$pack/mysql/data/mine"
run
check "second use: the pack is used as it is" eval '! said preparing && ! said renewing && started_in_pack'

echo "# a newer package" >>"$share/skel/apache/conf/httpd.conf"
run
check "after an upgrade of the pack scripts: the pack is renewed, and it says so" \
    eval 'said "renewing the programs and configuration" && tail -n1 "$pack/apache/conf/httpd.conf" | grep -q "a newer package"'
check "... the user's page and databases are kept" \
    eval 'grep -q mine "$pack/www/index.html" && test -d "$pack/mysql/data/mine"'
check "... and malvorin starts in it" started_in_pack
run
check "... once: the next use renews nothing" eval '! said renewing'

rm "$pack/.made"
echo "# newer still" >>"$share/skel/apache/conf/httpd.conf"
run
check "a pack that make-pack did not make is never renewed" \
    eval '! said renewing && ! grep -q "newer still" "$pack/apache/conf/httpd.conf" && started_in_pack'

# Port 80 is root's in this namespace (net.ipv4.ip_unprivileged_port_start is 1024 here).
check "without authbind's permission for port 80: malvorin is started plainly" \
    eval 'started_in_pack && ! started_with_authbind && said "port 80 is reserved to root here"'
touch /etc/authbind/byport/80
chmod 0700 /etc/authbind/byport/80
run
check "a permission the user may not use is not used" \
    eval 'started_in_pack && ! started_with_authbind && said "port 80"'
chmod 0755 /etc/authbind/byport/80
run
check "with it: malvorin runs through authbind, and nothing is said about port 80" \
    eval 'started_with_authbind && ! said "port 80" && started_in_pack'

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
(cd "$home" && exec setsid setpriv --reuid=nobody --regid=nogroup --clear-groups \
    env -i PATH=/usr/bin:/bin HOME="$home" "$session") >/dev/null 2>&1 &
first=$!
for _ in $(seq 300); do
    [ -x "$pack/apache/apache" ] && break
    sleep 0.1
done
kill -TERM -- -"$first"
wait "$first"
check "a first making in a filled folder, cut short, leaves a pack without its data folder" \
    eval '[ -x "$pack/apache/apache" ] && [ ! -d "$pack/mysql/fresh/data/mysql" ]'
run
# (The stand-in for malvorin writes where it was made: in the first home.)
check "... the next start makes it again, says so, and starts malvorin in it" \
    eval 'said "preparing the server pack in $pack" && grep -qx "cwd $pack" "$work/home/started"'
check "... whole: its data folder ready, marked as made" \
    eval 'test -d "$pack/mysql/fresh/data/mysql" -a -f "$pack/.made" -a ! -e "$pack/.making"'
check "... the user's project kept" grep -q demo "$pack/www/demo/index.html"

done_testing
