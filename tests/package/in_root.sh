#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by fresh_root_test.sh inside the booted Debian where the package is installed, in the
# container's own network. The menu entry's command, EXEC, is run by the normal user dev from the
# home folder, as a desktop session would, with a desktop's notification server on dev's session
# bus: on X11 with trayer as the tray host, driven with xdotool; then on a headless Wayland
# compositor with a StatusNotifierItem watcher, driven through the exported menu; then on Wayland
# with no tray host at all. Besides: another account, not in the group malvorin, trying to take
# ports 80 and 443 during dev's start; dev's start from a session older than dev's place in that
# group; malvorin started by hand outside any pack, and the command once the administrator's own
# apache2 runs.
# Usage: bash in_root.sh EXEC
# shellcheck source=../e2e/lib.sh # copied beside this script in the root
. "$(dirname "$0")/lib.sh"
e2e_init /usr/bin/malvorin
E2E_TIMEOUT=60
exec_line=$1
ip link set lo up

home=/home/dev
pack=$home/.local/share/malvorin/pack
runtime=/run/user/$(id -u dev)
mkdir -p "$runtime"
chown dev:dev "$runtime"
chmod 0700 "$runtime"
SNI="python3 $(dirname "$0")/sni_watcher.py"
bus=$runtime/bus
SESSION_BUS=DBUS_SESSION_BUS_ADDRESS=unix:path=$bus

# DEV: the start of a command run as dev, in a session's usual environment; as_dev runs one.
DEV=(setpriv --reuid=dev --regid=dev --init-groups env -i PATH=/usr/local/bin:/usr/bin:/bin
    HOME="$home" USER=dev LOGNAME=dev XDG_RUNTIME_DIR="$runtime" LC_ALL=C.UTF-8)
as_dev() { "${DEV[@]}" "$@"; }
# launch COMMAND [VAR=value]...: COMMAND from the home folder, in the background. Every step execs
# the next, so APP_PID is the utility's own.
launch() {
    local command=$1
    shift
    E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
    APP_ERR=$E2E_TMP/app$E2E_APP_COUNT.err
    (cd "$home" && exec "${DEV[@]}" "$@" sh -c "exec $command") >/dev/null 2>"$APP_ERR" &
    APP_PID=$!
    track "$APP_PID"
}

# serves PATH TEXT: http://127.0.0.1PATH, or the page it leads to (phpMyAdmin's own origin).
serves() { curl -sSL --max-time 10 "http://127.0.0.1$1" 2>/dev/null | grep -q "$2"; }
sql() { as_dev "$pack/mysql/bin/mysql" -u root -N -B -e "$1" 2>/dev/null; }
servers_up() { serves / "le serveur local fonctionne" && [ "$(sql 'SELECT 1')" = 1 ]; }
a_server_runs() { pgrep -u dev -x mariadbd >/dev/null || pgrep -u dev -x apache2 >/dev/null; }
servers_gone() {
    ! a_server_runs && [ -z "$(ss -Hltn '( sport = :80 or sport = :3306 )')" ]
}
check_stack() {
    check "http://127.0.0.1/ serves the pack's start page" serves / "le serveur local fonctionne"
    check "http://127.0.0.1/phpmyadmin/ leads to phpMyAdmin" serves /phpmyadmin/ '<title>phpMyAdmin</title>'
    check "MariaDB answers root on the pack's socket" test "$(sql 'SELECT 1')" = 1
    # The /proc here is the machine's: only what listens in this namespace is the pack's.
    local listeners
    listeners=$(ss -Hltnp)
    check "Apache listens on 127.0.0.1:80, MariaDB on 127.0.0.1:3306" \
        test -n "$(grep ' 127.0.0.1:80 .*"apache2"' <<<"$listeners")" -a \
        -n "$(grep ' 127.0.0.1:3306 .*"mariadbd"' <<<"$listeners")"
    check "... both as dev" test "$(ps -o user= -p "$(grep -o 'pid=[0-9]*' <<<"$listeners" | cut -d= -f2 | paste -sd,)" | sort -u)" = dev
}
quit_checks() {
    check "it ends" wait_exit
    check_eq "... with exit code 0" 0 "$APP_STATUS"
    check_within "... and both servers are gone" servers_gone
}

# Each started as a plain command, so that $! is the program's own PID and stopping it stops it.
"${DEV[@]}" dbus-daemon --session --address="unix:path=$bus" --nofork --nopidfile >"$E2E_TMP/dbus.log" 2>&1 &
track $!
wait_for test -S "$bus" || { cat "$E2E_TMP/dbus.log"; exit 2; }
notifications=$runtime/notifications
"${DEV[@]}" "$SESSION_BUS" python3 "$(dirname "$0")/notifications.py" "$notifications" >"$E2E_TMP/notifications.log" 2>&1 &
track $!
wait_for test -e "$notifications" || { cat "$E2E_TMP/notifications.log"; exit 2; }

note "X11, with trayer as the tray host"
start_display
start_tray
launch "$exec_line" DISPLAY="$DISPLAY" "$SESSION_BUS"
check_within "the first start shows a notification while it makes the pack" \
    grep -q $'^Malvorin\tMalvorin\tPréparation de votre serveur local' "$notifications"
sed 's/^/# notification: /' "$notifications"
check_within "the icon docks in the tray" icon_docked
check "the pack is made in ~/.local/share/malvorin/pack" test -x "$pack/apache/apache" -a -f "$pack/.made"
check "... owned by dev" test "$(stat -c %U "$pack" "$pack/mysql")" = "dev
dev"
check_within "both servers are up after the start at launch" servers_up
check_stack
sed 's/^/# launcher: /' "$APP_ERR"
open_menu && choose r
check_within "\"Arreter le serveur\" from the tray stops both servers" servers_gone
open_menu && choose D
check_within "\"Démarrer le serveur\" from the tray starts them again" servers_up
open_menu && choose Q
note "\"Quitter\" from the tray:"
quit_checks

note "Ports 80 and 443: another account, not in the group malvorin, against the start"
# It watches for the pack's MariaDB, which starts before Apache, then tries to take both ports
# through authbind, over and over, until Apache has them: what an account of the machine would do
# to serve its own pages in their place.
useradd -m -s /bin/bash other
squatter=$E2E_TMP/squatter
setpriv --reuid=other --regid=other --init-groups env -i PATH=/usr/bin:/bin HOME=/home/other \
    authbind --deep python3 -c '
import errno, os, socket, sys, time
def server_starting():
    for pid in filter(str.isdigit, os.listdir("/proc")):
        try:
            if open(f"/proc/{pid}/comm").read().strip() == "mariadbd":
                return True
        except OSError:
            pass
    return False
while not server_starting():
    time.sleep(0.005)
print("saw mariadbd", flush=True)
end = time.time() + 30
held = []
while time.time() < end and not os.path.exists(sys.argv[1] + ".stop"):
    for address in ("127.0.0.1", "::1"):
        for port in (80, 443):
            family = socket.AF_INET6 if ":" in address else socket.AF_INET
            try:
                held.append(socket.create_server((address, port), family=family))
                print("took", address, port, flush=True)
            except OSError as error:
                print("refused", address, port, errno.errorcode[error.errno], flush=True)
    time.sleep(0.01)' "$squatter" >"$squatter" 2>&1 &
track $!
launch "$exec_line" DISPLAY="$DISPLAY" "$SESSION_BUS"
check_within "dev's start, raced by the other account, brings both servers up" servers_up
touch "$squatter.stop"
listeners=$(ss -Hltnp)
check "  ... Apache, as dev, holds 80 and 443 on both loopback addresses" test "$(grep '"apache2"' <<<"$listeners" |
    awk '{print $4}' | sort | paste -sd' ')/$(ps -o user= -p "$(grep '"apache2"' <<<"$listeners" | grep -o 'pid=[0-9]*' | cut -d= -f2 | paste -sd,)" | sort -u)" = \
    "127.0.0.1:443 127.0.0.1:80 [::1]:443 [::1]:80/dev"
refused_every_port() {
    grep -qx "saw mariadbd" "$squatter" && grep -qx "refused 127.0.0.1 80 EACCES" "$squatter" &&
        grep -qx "refused ::1 443 EACCES" "$squatter" && ! grep -v -e "^saw mariadbd$" -e "^refused .* EACCES$" "$squatter" | grep -q .
}
check "  ... the other account tried from MariaDB's start on, and authbind refused it every port" refused_every_port
sed -n 's/^/# squatter: /; 1,3p' "$squatter"
wait_for icon_docked && open_menu && choose Q
quit_checks

note "Ports 80 and 443: dev let into the group after the session began"
# The session's processes lack the group until the next login; the launcher takes it at once.
DEV_GROUPS=("${DEV[@]}")
DEV=(setpriv --reuid=dev --regid=dev --clear-groups "${DEV[@]:4}")
launch "$exec_line" DISPLAY="$DISPLAY" "$SESSION_BUS"
check_within "both servers are up, from a session without the group" servers_up
check "  ... Apache holding port 443 too" test -n "$(ss -Hltnp 'sport = :443' | grep '"apache2"')"
# sg stays the parent of what it runs: the menu's windows are malvorin's own.
launched=$APP_PID
APP_PID=$(pgrep -n -u dev -x malvorin)
# Debian 12's sg gives dev's own group back as the first, keeping malvorin's besides; Debian 13's
# would drop the latter, so there malvorin's stays the first.
ports_group() {
    local gid
    gid=$(getent group malvorin | cut -d: -f3)
    if grep -q "^Gid:\s*$(id -g dev)\s" "/proc/$APP_PID/status"; then
        grep -qw "$gid" <<<"$(grep "^Groups:" "/proc/$APP_PID/status")"
    else
        grep -q "^Gid:\s*$gid\s" "/proc/$APP_PID/status"
    fi
}
check "  ... malvorin running with dev's own group first and the group malvorin besides, or malvorin's first" ports_group
wait_for icon_docked && open_menu && choose Q
APP_PID=$launched
quit_checks
DEV=("${DEV_GROUPS[@]}")

note "X11: malvorin itself, started by hand from the home folder, outside any pack"
launch /usr/bin/malvorin DISPLAY="$DISPLAY" DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent
check_within "it says that it cannot start the servers there" has_window Erreur
check_never "... and starts nothing" 3 a_server_runs
stop_pid "$APP_PID"

note "Wayland: weston's headless compositor, a StatusNotifierItem watcher on dev's session bus"
"${DEV[@]}" weston --backend=headless-backend.so --socket=wayland-malvorin --idle-time=0 >"$E2E_TMP/weston.log" 2>&1 &
track $!
wait_for test -S "$runtime/wayland-malvorin" || { cat "$E2E_TMP/weston.log"; exit 2; }
items=$runtime/items
"${DEV[@]}" DBUS_SESSION_BUS_ADDRESS="unix:path=$bus" $SNI watch "$items" >"$E2E_TMP/watcher.log" 2>&1 &
WATCHER=$!
track "$WATCHER"
wait_for test -e "$items" || { echo "the watcher did not take its name" >&2; exit 2; }
sni() { as_dev DBUS_SESSION_BUS_ADDRESS="unix:path=$bus" $SNI "$@"; }
item_registered() { [ -s "$items" ]; }
item_gone() { [ -e "$items" ] && [ ! -s "$items" ]; }
wayland_client() { grep -q 'libqwayland' "/proc/$APP_PID/maps" 2>/dev/null; }
WAYLAND_SESSION=(WAYLAND_DISPLAY=wayland-malvorin XDG_SESSION_TYPE=wayland "$SESSION_BUS")

launch "$exec_line" "${WAYLAND_SESSION[@]}"
check_within "the icon registers with the watcher" item_registered
check "it runs as a Wayland client" wayland_client
check_within "both servers are up after the start at launch" servers_up
item=$(head -n1 "$items")
sni click $item "A_rreter le serveur"
check_within "\"Arreter le serveur\" from the exported menu stops both servers" servers_gone
sni click $item "_Démarrer le serveur"
check_within "\"Démarrer le serveur\" from the exported menu starts them again" servers_up
sni click $item "_Quitter"
note "\"Quitter\" from the exported menu:"
quit_checks
check_within "... and its item leaves the watcher" item_gone

note "Wayland without any tray host"
stop_pid "$WATCHER"
launch "$exec_line" "${WAYLAND_SESSION[@]}"
check_within "it says on stderr what is missing and what to install" grep -q "AppIndicator" "$APP_ERR"
sed 's/^/# stderr: /' "$APP_ERR"
check_never "no server is started" 3 a_server_runs
stop_pid "$APP_PID"

note "X11, once the administrator has enabled and started the system's own apache2"
systemctl enable --now --quiet apache2
# systemctl returns once apache2's first process has left, which binds the port before the server
# it leaves behind writes its pid file, which the launcher reads.
apache2_up() { [ -n "$(ss -Hltn 'sport = :80')" ] && [ -s /run/apache2/apache2.pid ]; }
check_within "apache2 listens on port 80 and has written its pid file" apache2_up
launch "$exec_line" DISPLAY="$DISPLAY" "$SESSION_BUS" QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1
check_within "the launcher says which service holds port 80 and what to run" \
    grep -q "the system's apache2 service holds port 80.*systemctl disable --now apache2" "$APP_ERR"
sed 's/^/# launcher: /' "$APP_ERR"
check_within "the start at launch is refused in the box \"Erreur\"" has_window Erreur
# The box's text, as a screen reader reads it.
box_text() { as_dev "$SESSION_BUS" python3 "$(dirname "$0")/box_text.py" Erreur >"$E2E_TMP/box" 2>/dev/null; }
check_within "... whose text can be read" box_text
sed 's/^/# box: /' "$E2E_TMP/box"
check_eq "... the port's line, then the service holding it and the command that frees it" \
    $'Impossible de démarrer le serveur veuillez libérer le port 80\nLe port 80 est pris par le service apache2 du système ; pour le libérer : sudo systemctl disable --now apache2' \
    "$(cat "$E2E_TMP/box")"
check_never "no server of the pack is started" 3 a_server_runs
stop_pid "$APP_PID"
systemctl disable --now --quiet apache2

done_testing
