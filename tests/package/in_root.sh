#!/bin/bash
# SPDX-License-Identifier: MIT
# Run by fresh_root_test.sh inside the booted Debian where the package is installed, in the
# container's own network. The menu entry's command, EXEC, is run by the normal user dev from the
# home folder, as a desktop session would, with a desktop's notification server on dev's session
# bus: on X11 with trayer as the tray host, driven with xdotool; then on a headless Wayland
# compositor with a StatusNotifierItem watcher, driven through the exported menu; then on Wayland
# with no tray host at all. Besides: malvorin started by hand outside any pack, and the command
# once the administrator's own apache2 runs.
# Usage: bash in_root.sh EXEC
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
