#!/bin/bash
# The built utility on a real pack (Debian's Apache, MariaDB, PHP and phpMyAdmin, laid out by
# pack/make-pack in a fresh folder), driven through its tray menu under Xvfb with trayer, in a
# network namespace of its own so that port 80 is ours and all traffic stays on its loopback.
# Usage: bash real_pack_test.sh MALVORIN_BINARY
set -u

if [ $# -ne 1 ] || [ ! -x "$1" ]; then
    echo "usage: $0 MALVORIN_BINARY" >&2
    exit 2
fi
binary=$(cd "$(dirname "$1")" && pwd)/$(basename "$1")
top=$(cd "$(dirname "$0")/../.." && pwd)

if [ -z "${REAL_PACK_NAMESPACE:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "FAIL: needs root: a network namespace of its own, and the servers' own users"
        exit 1
    fi
    exec unshare --net env REAL_PACK_NAMESPACE=1 bash "$0" "$@"
fi
ip link set lo up

failures=0
pass() { echo "ok   - $*"; }
fail() {
    echo "FAIL - $*"
    failures=$((failures + 1))
}
check() { # check DESCRIPTION COMMAND...
    local what=$1
    shift
    if "$@"; then pass "$what"; else fail "$what"; fi
}
now() { date +%s.%N; }
since() { awk -v a="$1" -v b="$(now)" 'BEGIN { printf "%.1f s", b - a }'; }
# timed DESC CMD...: a check of CMD that says how long it took from $started.
timed() {
    local desc=$1
    shift
    if "$@"; then
        pass "$desc ($(since "$started"))"
    else
        fail "$desc"
        return 1
    fi
}
# Polls CONDITION... until it holds or 20 s have passed.
eventually() {
    local deadline=$((SECONDS + 20))
    until "$@"; do
        [ $SECONDS -ge $deadline ] && return 1
        sleep 0.2
    done
}

work=$(mktemp -d /tmp/malvorin-real-pack.XXXXXX)
pack=$work/pack
mkdir -p "$work/home" "$work/config"
mkdir -m 0700 "$work/runtime"
export HOME=$work/home XDG_CONFIG_HOME=$work/config XDG_RUNTIME_DIR=$work/runtime
unset DBUS_SESSION_BUS_ADDRESS WAYLAND_DISPLAY SESSION_MANAGER
flag_file=$XDG_CONFIG_HOME/Quellbrook.conf
socket=$pack/mysql/run/mysqld.sock

xvfb= tray= utility=
pack_pids() { pgrep -f -- "$pack/" || true; }
no_pack_pids() { [ -z "$(pack_pids)" ]; }
cleanup() {
    [ -n "$utility" ] && kill "$utility" 2>/dev/null
    if [ -d "$pack" ]; then
        (cd "$pack" && mysql/bin/mysqladmin -u root shutdown && apache/apache -k stop) >/dev/null 2>&1
        eventually no_pack_pids
        for pid in $(pack_pids); do kill -9 "$pid" 2>/dev/null; done
    fi
    [ -n "$tray" ] && kill "$tray" 2>/dev/null
    [ -n "$xvfb" ] && kill "$xvfb" 2>/dev/null
    rm -rf "$work"
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP

# --- the pack --------------------------------------------------------------------------------
# The temporary folder is 0700, like a home: make-pack must let www-data and mysql through.
started=$(now)
if ! "$top/pack/make-pack" "$pack"; then
    echo "FAIL - pack/make-pack"
    exit 1
fi
echo "     (pack made in $(since "$started"))"
world_writable=$(find "$pack" ! -type l ! -type s -perm -0002)
check "nothing of the pack is world-writable" test -z "$world_writable"

# --- display and tray ------------------------------------------------------------------------
mkfifo "$work/display"
Xvfb -displayfd 3 -screen 0 1024x768x24 -nolisten tcp 3>"$work/display" >/dev/null 2>&1 &
xvfb=$!
read -r number <"$work/display"
[ -n "$number" ] || { echo "FAIL - Xvfb did not start"; exit 1; }
export DISPLAY=:$number
trayer --edge bottom --align right --widthtype request --height 24 --SetDockType true >/dev/null 2>&1 &
tray=$!
eventually xdotool search --classname panel >/dev/null 2>&1 || { echo "FAIL - trayer did not start"; exit 1; }

# --- what the running stack must show --------------------------------------------------------
fetch() { curl -sS --max-time 10 "http://127.0.0.1$1"; }
serves() { fetch "$1" 2>/dev/null | grep -q "$2"; }
sql() { mariadb --no-defaults -u root --socket="$socket" -N -B -e "$1" 2>/dev/null; }
port_open() { ss -Hltn "sport = :$1" | grep -q .; }
servers_up() { serves / "le serveur local fonctionne" && [ "$(sql 'SELECT 1')" = 1 ]; }
servers_gone() { ! port_open 80 && ! port_open 3306 && [ ! -e "$socket" ] && [ -z "$(pack_pids)" ]; }
flag() { sed -n 's/^LServeur=//p' "$flag_file" 2>/dev/null; }

# Logs in as root without a password and shows what phpMyAdmin then says about its server.
phpmyadmin_login() {
    local jar=$work/cookies page token session
    rm -f "$jar"
    page=$(curl -sS --max-time 10 -c "$jar" -b "$jar" http://127.0.0.1/phpmyadmin/)
    token=$(grep -o 'name="token" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    session=$(grep -o 'name="set_session" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    curl -sS --max-time 20 -L -c "$jar" -b "$jar" --data-urlencode pma_username=root \
        --data-urlencode pma_password= --data-urlencode server=1 --data-urlencode "token=$token" \
        --data-urlencode "set_session=$session" --data-urlencode route=/ \
        http://127.0.0.1/phpmyadmin/index.php
}

check_running_stack() {
    check "http://127.0.0.1/ serves the start page" serves / "le serveur local fonctionne"
    local status
    status=$(fetch /status.php)
    check "a PHP page runs, and reaches MariaDB as localhost" \
        grep -q "^PHP 8.* runs" <<<"$status"
    check "  ... which computes 6 * 7 = 42 through the pack's socket" grep -q "answers: 42$" <<<"$status"
    check "http://127.0.0.1/phpmyadmin/ serves phpMyAdmin's login page" \
        serves /phpmyadmin/ '<title>phpMyAdmin</title>'
    check "phpMyAdmin lets root in without a password, on the pack's socket" \
        grep -q "Localhost via UNIX socket" <<<"$(phpmyadmin_login)"
    check "mariadb -u root through the pack's socket answers SELECT 1" test "$(sql 'SELECT 1')" = 1
    local listeners
    listeners=$(ss -Hltnp | grep -E '"(apache2|mariadbd)"')
    check "Apache listens on 127.0.0.1:80" grep -q " 127.0.0.1:80 " <<<"$listeners"
    check "MariaDB listens on 127.0.0.1:3306" grep -q " 127.0.0.1:3306 " <<<"$listeners"
    check "nothing of the pack listens on another address" \
        test -z "$(awk '$4 !~ /^127\.0\.0\.1:/' <<<"$listeners")"
    check "the database's accounts are root on this machine only" test -z \
        "$(sql "SELECT CONCAT(User, '@', Host) FROM mysql.global_priv WHERE User <> 'mariadb.sys' AND NOT (User = 'root' AND Host IN ('localhost', '127.0.0.1', '::1'))")"
    check "Apache's children run as www-data, MariaDB as mysql" test \
        "$(ps -o user= -p "$(pack_pids | paste -sd,)" | sort | uniq -c | awk '{print $2}' | paste -sd' ')" \
        = "mysql root www-data"
}

# --- the tray menu ---------------------------------------------------------------------------
icon_center() { # the middle of the utility's icon docked in trayer's panel, as "X Y"
    local panel line size pos w h x y
    panel=$(xdotool search --classname panel 2>/dev/null | head -1)
    [ -n "$panel" ] || return 1
    line=$(xwininfo -tree -id "$panel" | grep '("malvorin" ' | head -1)
    [ -n "$line" ] || return 1
    read -r size pos <<<"$(awk '{print $(NF-1), $NF}' <<<"$line")"
    w=${size%%x*} h=${size#*x} h=${h%%+*}
    pos=${pos#+} x=${pos%%+*} y=${pos#*+}
    echo "$((x + w / 2)) $((y + h / 2))"
}
icon_docked() { icon_center >/dev/null; }
menu_shown() { # a visible window of the utility besides its icon
    local count
    count=$(xdotool search --onlyvisible --classname malvorin 2>/dev/null | wc -l)
    [ "$count" -ge 2 ]
}
choose() { # choose ACCESS_LETTER: right press and release over the icon, then the entry's letter
    local xy
    xy=$(icon_center) || return 1
    xdotool mousemove $xy mousedown 3 mouseup 3
    eventually menu_shown || return 1
    xdotool key "$1"
}

# --- the run ---------------------------------------------------------------------------------
started=$(now)
(cd "$pack" && exec "$binary") &
utility=$!
check "the utility's icon docks in the tray" eventually icon_docked
timed "both servers up after the start at launch" eventually servers_up
check "the flag is 1 after the start" test "$(flag)" = 1
check_running_stack
sql "CREATE DATABASE kept_across_make_pack" || fail "creating a database"

echo "# Arreter le serveur"
started=$(now)
timed "port 80, port 3306 and the socket closed, both servers' processes gone" \
    eval 'choose r && eventually servers_gone' || { ss -Hltnp; pgrep -af -- "$pack/"; }
check "the flag is 0 after the stop" test "$(flag)" = 0

# Making the pack again renews its programs and configuration and keeps its databases.
"$top/pack/make-pack" "$pack" >/dev/null || fail "pack/make-pack on the existing pack"

echo "# Démarrer le serveur"
started=$(now)
timed "both servers back" eval 'choose D && eventually servers_up'
check "the flag is 1 after the start" test "$(flag)" = 1
check "the database made before survives make-pack and the restart" \
    test "$(sql "SHOW DATABASES LIKE 'kept_across_make_pack'")" = kept_across_make_pack
check_running_stack

echo "# Quitter"
started=$(now)
timed "both servers gone after quit" eval 'choose Q && eventually servers_gone'
utility_ended() { # gone, or a zombie waiting for us
    local state
    state=$(ps -o stat= -p "$utility")
    [ -z "$state" ] || [ "${state:0:1}" = Z ]
}
if eventually utility_ended; then
    wait "$utility"
    code=$?
    utility=
    check "the utility exited with 0" test "$code" = 0
else
    fail "the utility exited"
fi
check "the flag is still 1 after quit" test "$(flag)" = 1

if [ $failures -ne 0 ]; then
    echo "$failures check(s) failed; Apache's and MariaDB's logs:"
    tail -n 20 "$pack/apache/logs/error.log" "$pack/mysql/log/mariadb.err" 2>/dev/null
    exit 1
fi
echo "all checks passed"
