#!/bin/bash
# SPDX-License-Identifier: MIT
# Servers that do not come up, or stop later, on the real pack (pack/make-pack in a fresh folder),
# under Xvfb with trayer, in a network namespace of the suite's own: each is shown as stopped (the
# stopped image, the flag "0") and told, in a message box titled "Erreur" during the start or in a
# message next to the icon afterwards (on the XEmbed tray Qt shows it in a balloon, a tooltip
# window, whose text the unit tests check). Then the end of the session during the start.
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
apache_up() { [ "$(in_netns curl -s -o /dev/null -w '%{http_code}' --max-time 5 http://127.0.0.1/)" = 200 ]; }
mysql_up() { "$E2E_PACK/mysql/bin/mysqladmin" -u root ping >/dev/null 2>&1; }
servers_up() { apache_up && mysql_up; }
port_held() { in_netns ss -Hltn "sport = :$1" | grep -q .; }
shown_stopped() { icon_shows_stopped && flag_is 0; }
apache_server() { cat "$E2E_PACK/apache/run/httpd.pid"; }
mysql_server() { cat "$E2E_PACK/mysql/run/mysqld.pid"; }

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

# stop_servers: "Arreter le serveur" from the menu, and everything of the pack is gone.
stop_servers() { open_menu && choose r && wait_for no_pack_process; }

# --- port 3306 held by another program ------------------------------------------------------
hold 127.0.0.1 3306
start_app
check_within "port 3306 held: MariaDB ends at the start, and a box titled Erreur says so" has_window Erreur
check "  ... while the icon shows the stopped image and the flag is 0" shown_stopped
check_within "  ... Apache comes up all the same" apache_up
dismiss Erreur
check "  ... and after the box the stopped image stays" shown_stopped
check "stop clears what runs" stop_servers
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
check_within "  ... the probe had passed: MariaDB comes up" mysql_up
check "  ... while the icon shows the stopped image and the flag is 0" shown_stopped
dismiss Erreur
check "stop clears what runs" stop_servers
release

# --- [::1]:80 held ----------------------------------------------------------------------------
hold ::1 80
open_menu && choose d
check_within "[::1]:80 held: Apache ends at the start, and a box titled Erreur says so" has_window Erreur
check "  ... while the icon shows the stopped image and the flag is 0" shown_stopped
check "  ... and Apache serves nothing on 127.0.0.1 either" not apache_up
dismiss Erreur
check "stop clears what runs" stop_servers
release

# --- MariaDB killed while running -------------------------------------------------------------
open_menu && choose d
check_within "both servers up" servers_up
shown_running() { icon_shows_running && flag_is 1; }
check "  ... shown running, the flag 1" shown_running
kill -KILL "$(mysql_server)"
check_within "MariaDB killed: a message next to the icon" balloon_shown
check "  ... the stopped image and the flag 0" shown_stopped
check "  ... and no box" no_window Erreur
check "stop clears what runs" stop_servers
wait_for no_balloon

# --- Apache's parent killed, then stop and start again ----------------------------------------
open_menu && choose d
check_within "both servers up" servers_up
kill -KILL "$(apache_server)"
check_within "Apache's parent killed: a message next to the icon" balloon_shown
check "  ... the stopped image and the flag 0" shown_stopped
check "  ... its children still hold port 80" port_held 80
stop_frees_port_80() { stop_servers && ! port_held 80; }
check "stop clears what the dead server left: port 80 is free" stop_frees_port_80
open_menu && choose d
check_within "the next start brings both servers up" servers_up
running_without_a_box() { no_window Erreur && shown_running; }
check "  ... without a box, shown running, the flag 1" running_without_a_box

# --- the end of the session during the start --------------------------------------------------
open_menu && choose q
wait_exit
wait_for no_pack_process
apache_gone() { [ -z "$(pack_pids "$E2E_PACK/apache")" ] && ! port_held 80; }
for delay in 0.3 0.6; do
    start_app
    sleep "$delay"
    kill -TERM "$APP_PID"
    note "$(pack_pids | wc -l) processes of the pack ran when SIGTERM came"
    wait_exit
    check_within "SIGTERM $delay s after the launch: no Apache process is left, port 80 is free" apache_gone
    # MariaDB is left to its stop command, which waits for the socket of a server still starting.
    E2E_TIMEOUT=40 check_within "  ... and MariaDB is stopped too: no process of the pack is left" no_pack_process
done
start_app
check_within "then the next start brings both servers up" servers_up
check "  ... without a box" no_window Erreur
open_menu && choose q
wait_exit
wait_for no_pack_process

done_testing
