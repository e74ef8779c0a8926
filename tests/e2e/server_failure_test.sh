#!/bin/bash
# SPDX-License-Identifier: MIT
# Servers that do not come up, or stop later, on the real pack (pack/make-pack in a fresh folder),
# under Xvfb with trayer, in a network namespace of the suite's own: each is shown as stopped (the
# stopped image, the flag "0") and told, in a message box titled "Erreur" during the start or in a
# message next to the icon afterwards (on the XEmbed tray Qt shows it in a balloon, a tooltip
# window, whose text the unit tests check); the other server is stopped, so that nothing runs
# while the stack is shown stopped, and the next start works. A stop that fails, a MariaDB that
# stops itself at its start, a MariaDB left running before the start. Then the end of the session
# during the start, as root and as another user.
# Usage: bash server_failure_test.sh MALVORIN_BINARY
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
top=$(cd "$(dirname "$0")/../.." && pwd)

E2E_PACK=$E2E_TMP/pack
"$top/pack/make-pack" "$E2E_PACK" >"$E2E_TMP/make-pack.log" 2>&1 ||
    { cat "$E2E_TMP/make-pack.log" >&2; echo "pack/make-pack failed" >&2; exit 2; }
start_display
start_tray
make_home
new_netns

no_pack_process() { [ -z "$(pack_pids)" ]; }
nothing_runs() { no_pack_process && ! port_held 80 && ! port_held 3306; }
apache_up() { [ "$(in_netns curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1/)" = 200 ]; }
mysql_up() { "$E2E_PACK/mysql/bin/mysqladmin" -u root ping >/dev/null 2>&1; }
servers_up() { apache_up && mysql_up; }
port_held() { in_netns ss -Hltn "sport = :$1" | grep -q .; }
shown_stopped() { icon_shows_stopped && flag_is 0; }
apache_server() { cat "$E2E_PACK/$APACHE_PID"; }
mysql_server() { cat "$E2E_PACK/$MYSQL_PID"; }

# The message next to the icon: a tooltip window of the utility as tall as a title and a text,
# larger than the icon's own one-line tooltip.
balloon_shown() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/"malvorin"/{print $1}'); do
        viewable "$id" && xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP &&
            [ "$(xwininfo -id "$id" | awk '/Height:/{print $2}')" -ge 40 ] && return 0
    done
    return 1
}
no_balloon() { ! balloon_shown; }

# hold ADDRESS PORT: another program listens there, in the namespace, until release. Sets HELD.
hold() {
    nsenter -t "$E2E_NETNS" -n -- "$E2E_PYTHON" -c '
import socket, sys, time
s = socket.socket(socket.AF_INET6 if ":" in sys.argv[1] else socket.AF_INET)
s.bind((sys.argv[1], int(sys.argv[2])))
s.listen(1)
time.sleep(100000)' "$1" "$2" &
    HELD=$!
    track "$HELD"
    wait_for port_held "$2"
}
release() { stop_pid "$HELD"; }


# --- port 3306 held by another program ------------------------------------------------------
hold 127.0.0.1 3306
start_app
check_within "port 3306 held: MariaDB ends at the start, and a box titled Erreur says so" has_window Erreur
check "  ... while the icon shows the stopped image and the flag is 0" shown_stopped
nothing_and_80_free() { no_pack_process && ! port_held 80; }
check_within "  ... and Apache, which came up, is stopped too: nothing of the pack runs" nothing_and_80_free
dismiss Erreur
check "  ... and after the box the stopped image stays" shown_stopped
release

# --- port 80 taken by another program right after the probe ---------------------------------
# It waits for the first launch, which comes right after the probe, and takes the port at once,
# long before Apache has read its configuration.
nsenter -t "$E2E_NETNS" -n -- "$E2E_PYTHON" -c '
import os, socket, sys, time
def launched():
    for pid in os.listdir("/proc"):
        if not pid.isdigit() or pid == str(os.getpid()):
            continue
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                if (sys.argv[1] + sys.argv[2]).encode() in f.read():
                    return True
        except (OSError, ValueError):
            pass
    return False
while not launched():
    time.sleep(0.001)
s = socket.socket()
s.bind(("127.0.0.1", 80))
s.listen(1)
time.sleep(100000)' "$E2E_PACK" /mysql/bin/mysqld & # in two, so as not to count as the pack's
HELD=$!
track "$HELD"
open_menu && choose d
check_within "port 80 taken after the probe: Apache ends at the start, and a box titled Erreur says so" has_window Erreur
check "  ... while the icon shows the stopped image and the flag is 0" shown_stopped
check_within "  ... and MariaDB, launched after the probe, is stopped too: nothing of the pack runs" no_pack_process
dismiss Erreur
release

# --- [::1]:80 held ----------------------------------------------------------------------------
hold ::1 80
open_menu && choose d
check_within "[::1]:80 held: Apache ends at the start, and a box titled Erreur says so" has_window Erreur
check "  ... while the icon shows the stopped image and the flag is 0" shown_stopped
check "  ... and Apache serves nothing on 127.0.0.1 either" not apache_up
check_within "  ... and MariaDB is stopped too: nothing of the pack runs" no_pack_process
dismiss Erreur
release

# --- MariaDB killed while running -------------------------------------------------------------
open_menu && choose d
check_within "both servers up" servers_up
shown_running() { icon_shows_running && flag_is 1; }
running_without_a_box() { no_window Erreur && shown_running; }
check "  ... shown running, the flag 1" shown_running
kill -KILL "$(mysql_server)"
check_within "MariaDB killed: a message next to the icon" balloon_shown
check "  ... the stopped image and the flag 0" shown_stopped
check "  ... and no box" no_window Erreur
check_within "  ... Apache is stopped too: nothing of the pack runs, port 80 is free" nothing_runs
wait_for no_balloon
open_menu && choose d
check_within "the next start brings both servers up" servers_up
check "  ... without a box, shown running, the flag 1" running_without_a_box

# --- Apache's parent killed, then stop and start again ----------------------------------------
# Both servers run from the start above: its menu's start entry is disabled now, and a menu opened
# to choose it would stay open under the next click.
check_within "both servers up" servers_up
kill -KILL "$(apache_server)"
check_within "Apache's parent killed: a message next to the icon" balloon_shown
check "  ... the stopped image and the flag 0" shown_stopped
check_within "  ... what it left is stopped with MariaDB: nothing of the pack runs, port 80 is free" nothing_runs
wait_for no_balloon
open_menu && choose r
check_never "a stop then finds nothing to stop, and says nothing" 2 has_window Erreur
open_menu && choose d
check_within "the next start brings both servers up" servers_up
check "  ... without a box, shown running, the flag 1" running_without_a_box

# --- a stop that fails, then a MariaDB that stops itself at its start --------------------------
# The pid file made to name another program: the stop command, which stops only the pack's own
# mariadbd, refuses, and MariaDB runs on.
server=$(mysql_server)
sleep 300 &
decoy=$!
track "$decoy"
echo "$decoy" >"$E2E_PACK/$MYSQL_PID"
open_menu && choose r
check_within "a stop command that fails: a box titled Erreur says so" has_window Erreur
stopped_apache_too() { shown_stopped && ! port_held 80; }
check "  ... the stopped image and the flag 0, Apache stopped" stopped_apache_too
check "  ... while MariaDB, which its stop did not reach, still runs" mysql_up
dismiss Erreur
echo "$server" >"$E2E_PACK/$MYSQL_PID"
stop_pid "$decoy"
(cd "$E2E_PACK" && mysql/bin/mysqladmin -u root shutdown) || fail "stopping MariaDB by hand"
wait_for no_pack_process
# A setting under which root's password cannot be set: the server shuts itself down, with status 0.
cp "$E2E_PACK/mysql/my.cnf" "$E2E_TMP/my.cnf"
echo "old-passwords = 1" >>"$E2E_PACK/mysql/my.cnf"
open_menu && choose d
check_within "MariaDB that shuts itself down at its start (status 0): a box titled Erreur says so" has_window Erreur
check "  ... the stopped image and the flag 0" shown_stopped
check_within "  ... and Apache is stopped too: nothing of the pack runs" nothing_runs
check "  ... MariaDB's log says why" grep -q "the accounts of root could not be set" "$E2E_PACK/$MYSQL_LOG"
dismiss Erreur
cp "$E2E_TMP/my.cnf" "$E2E_PACK/mysql/my.cnf"

# --- a MariaDB of the pack left running before the start --------------------------------------
in_netns setsid "$E2E_PACK/mysql/bin/mysqld" </dev/null >/dev/null 2>&1 &
wait_for mysql_up
left=$(mysql_server)
open_menu && choose d
check_within "a start that finds the pack's MariaDB running brings Apache up beside it" servers_up
check "  ... without a box, shown running, the flag 1" running_without_a_box
servers_of_pack() { pgrep -fc -- "--datadir=$E2E_PACK/mysql/data"; }
check "  ... using that MariaDB" test "$(mysql_server)" = "$left"
second_or_box() { [ "$(servers_of_pack)" != 1 ] || has_window Erreur; }
check_never "  ... the only one: no second one starts, and no box comes" 5 second_or_box
open_menu && choose r
check_within "  ... which the stop stops with Apache" nothing_runs

# --- the end of the session during the start --------------------------------------------------
open_menu && choose q
wait_exit
wait_for no_pack_process
# sigterm_during_start WHO START UIDS: the utility (started by start_app or start_as_user) ended by SIGTERM
# at moments of its start from 0.1 s to 0.8 s: nothing of the pack is left, whatever was running.
apache_gone() { [ -z "$(pack_pids "$E2E_PACK/apache")" ] && ! port_held 80; }
sigterm_during_start() {
    local who=$1 start=$2 uids=$3 delay
    for delay in 0.1 0.2 0.3 0.4 0.6 0.8; do
        $start
        sleep "$delay"
        kill -TERM "$APP_PID"
        note "$(pack_pids | wc -l) processes of the pack ran when SIGTERM came"
        wait_exit
        check_within "$who, SIGTERM $delay s after the launch: no Apache process is left, port 80 is free" apache_gone
        # MariaDB is left to its stop command, which waits for the socket of a server still starting.
        E2E_TIMEOUT=40 check_within "  ... and MariaDB is stopped too: nothing of the pack runs" nothing_runs
    done
    $start
    check_within "$who: then the next start brings both servers up" servers_up
    check "  ... without a box" no_window Erreur
    check "  ... run by the accounts $uids" \
        test "$(ps -o uid= -p "$(pack_pids | paste -sd,)" | awk '{print $1}' | sort -un | paste -sd' ')" = "$uids"
    kill -TERM "$APP_PID"
    wait_exit
    E2E_TIMEOUT=40 wait_for nothing_runs
}
sigterm_during_start root start_app "$(printf '%s\n' 0 "$(id -u mysql)" "$(id -u www-data)" | sort -n | paste -sd' ')"

# The same as another user, on a pack of its own, which may bind port 80 in this namespace.
user=malvorin-u$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$user" || fail "useradd $user"
cleanup() {
    userdel "$user" 2>/dev/null
    e2e_cleanup
}
trap cleanup EXIT
setfacl -m "u:$user:x" "$E2E_TMP"
mkdir -m 0700 "$E2E_TMP/user"
chown "$user:" "$E2E_TMP/user"
as_user() { setpriv --reuid="$user" --regid="$user" --init-groups "$@"; }
E2E_PACK=$E2E_TMP/user/pack
as_user "$top/pack/make-pack" "$E2E_PACK" >"$E2E_TMP/make-pack.log" 2>&1 || fail "make-pack as $user"
in_netns sysctl -qw net.ipv4.ip_unprivileged_port_start=80
as_user mkdir -p -m 0700 "$E2E_TMP/user/config" "$E2E_TMP/user/runtime"
start_as_user() {
    (cd "$E2E_PACK" && exec nsenter -t "$E2E_NETNS" -n -- setpriv --reuid="$user" --regid="$user" --init-groups \
        env -i PATH=/usr/bin:/bin HOME="$E2E_TMP/user" XDG_CONFIG_HOME="$E2E_TMP/user/config" \
        XDG_RUNTIME_DIR="$E2E_TMP/user/runtime" LC_ALL=C.UTF-8 DISPLAY="$DISPLAY" \
        DBUS_SESSION_BUS_ADDRESS="unix:path=$E2E_TMP/no-session-bus" "$E2E_BIN") >/dev/null 2>&1 &
    APP_PID=$!
    track "$APP_PID"
}
sigterm_during_start "another user" start_as_user "$(id -u "$user")"

done_testing
