# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# Shared harness for the end-to-end suites: they drive the built malvorin binary for real, under a
# virtual X display with a real tray host, in a network namespace of their own, from a folder with a
# recording server pack, and report TAP-like lines ("ok N - ...", "not ok N - ...").
#
# Use from a suite (ctest runs it as `bash suite_test.sh /abs/path/to/malvorin`, as root):
#
#     . "$(dirname "$0")/lib.sh"
#     e2e_init "$1"              # temporary folder, cleanup trap, clean environment
#     start_display              # Xvfb on a free display number; exports DISPLAY
#     start_tray                 # trayer (an XEmbed tray host) at the top-left corner
#     make_home; make_pack; new_netns
#     start_app                  # the binary, in the background; APP_PID, APP_OUT, APP_ERR
#     check_within "the icon docks" icon_docked
#     open_menu && choose r      # a right click on the icon, then an access letter
#     ...
#     done_testing               # summary; exit status 1 if any check failed
#
# What is here, by section:
#   reporting   note, check, check_eq, check_within, start_clock, elapsed, check_timed,
#               check_never, fail, not CMD..., diagnose (a suite may define its own), done_testing
#   set-up      e2e_init, track PID (stopped at exit), stop_pid, alive, wait_for, start_display,
#               start_tray, make_home, make_pack [DIR], new_netns, in_netns, hold_port ADDRESS,
#               release_port
#   state       launches, launch_count, launched_at_least N, clear_launches, settle_launches,
#               pack_pids [DIR], flag, flag_is TEXT, write_flag_raw TEXT
#   utility     start_app, app_running, app_ended, wait_exit [PID] (sets APP_STATUS), stop_app
#   windows     top_windows, window_named NAME, has_window NAME, no_window NAME, window_count,
#               wait_window NAME, dismiss NAME, geometry ID, app_windows, app_shows_a_window,
#               app_popups, menu_open, menu_closed, submenu_open, app_tooltip_shown
#   tray        tray_icons, icon_count, icon_docked, icon_gone, move_pointer X Y, point_at_icon,
#               right_click_icon, open_menu, choose KEY, close_menu, shot_icon FILE,
#               count_pixels FILE CONDITION, icon_shows_running, icon_shows_stopped
#
# Waiting: nothing here sleeps for correctness. `wait_for [-t SECONDS] CMD...` polls every 0.1 s up
# to a deadline (E2E_TIMEOUT, 10 s by default). Checks that something does NOT happen use
# `check_never DESC SECONDS CMD...`: the condition is polled for the whole quiet period and must stay
# false; a slow machine can only make such a check pass too easily, never fail.
#
# Environment of the utility: only PATH, HOME, DISPLAY, XDG_CONFIG_HOME, XDG_RUNTIME_DIR,
# LC_ALL=C.UTF-8 and a session bus address that leads nowhere (nothing of the developer's session
# leaks in, and Qt takes the XEmbed tray). `start_app VAR=value` adds or overrides one,
# `start_app -u VAR` drops one. It runs from the pack folder, inside the suite's network namespace,
# where port 80 is the suite's own.
#
# The recording pack (make_pack): mysql/bin/mysqld, mysql/bin/mysqladmin and apache/apache are
# copies of the suites' one recording program (E2E_RECORDER, which ctest gives), told by the
# utility's environment where to record: each launch appends "NS START PID PROGRAM ARGS..." (NS on
# the monotonic clock, START the kernel's time of its creation in clock ticks, PROGRAM relative to
# the pack) to the pack's launches.log, $E2E_LAUNCH_LOG, and writes its open descriptors
# ("fd N TARGET"), ids, current folder ("cwd ...") and arguments ("arg ...", one a line) to
# $E2E_RECORDS/NS. `launches` prints the launches in the order they were made, which process ids
# alone do not tell once their counter wraps.
#
# Message boxes and the about window are found by their exact title (case counts, unlike
# `xdotool search --name`); their text is not on any window property, so it is not read here.
#
# Knobs: E2E_TIMEOUT (default deadline), E2E_KEEP=1 keeps the temporary folder for a post-mortem.
#
# The pack's layout, as the pack's launchers read it: MYSQL_PID, MYSQL_LOG, APACHE_PID, APACHE_LOG
# and their folders, relative to the pack (pack/skel/layout).

set -u
export LC_ALL=C
# In the source tree, or, for the booted root's suite, where the package installs it.
layout=${BASH_SOURCE[0]%/*}/../../pack/skel/layout
[ -f "$layout" ] || layout=/usr/share/malvorin/skel/layout
# shellcheck source=../../pack/skel/layout
. "$layout"

E2E_TIMEOUT=${E2E_TIMEOUT:-10}
E2E_PYTHON=/usr/bin/python3
[ -x "$E2E_PYTHON" ] || E2E_PYTHON=$(command -v python3)
E2E_PIDS=()
E2E_CHECKS=0
E2E_FAILED=0
E2E_APP_COUNT=0
APP_PID=
XVFB_PID=
APP_STATUS=

# ---------------------------------------------------------------------------------------------
# Reporting

note() { printf '# %s\n' "$*"; }

_report() { # STATUS DESC
    E2E_CHECKS=$((E2E_CHECKS + 1))
    if [ "$1" -eq 0 ]; then
        printf 'ok %d - %s\n' "$E2E_CHECKS" "$2"
    else
        E2E_FAILED=$((E2E_FAILED + 1))
        printf 'not ok %d - %s\n' "$E2E_CHECKS" "$2"
        diagnose
    fi
    return "$1"
}

# check DESC CMD...: CMD must succeed now.
check() {
    local desc=$1
    shift
    "$@"
    _report $? "$desc"
}

# check_eq DESC EXPECTED ACTUAL
check_eq() {
    if [ "$2" = "$3" ]; then
        _report 0 "$1"
    else
        printf '#   expected: %s\n#   actual:   %s\n' "$(printf '%s' "$2" | sed -n 'H;${x;s/\n/\\n/g;s/^\\n//;p}')" \
            "$(printf '%s' "$3" | sed -n 'H;${x;s/\n/\\n/g;s/^\\n//;p}')"
        _report 1 "$1"
    fi
}

# check_within DESC CMD...: CMD must succeed before the deadline.
check_within() {
    local desc=$1
    shift
    wait_for "$@"
    _report $? "$desc"
}

# start_clock, then check_timed DESC CMD...: check_within, whose line says how long CMD took to
# succeed from the start of the clock (a figure for the reader: no check fails on a time).
start_clock() { E2E_CLOCK=$EPOCHREALTIME; }
elapsed() { awk -v a="$E2E_CLOCK" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f s", b - a }'; }
check_timed() {
    local desc=$1
    shift
    if wait_for "$@"; then
        _report 0 "$desc ($(elapsed))"
    else
        _report 1 "$desc"
    fi
}

# fail DESC: a step the suite could not take, reported as a failed check.
fail() { _report 1 "$1"; }

# not CMD...: CMD fails; for the helpers that take a command (check, check_never, wait_for). A
# check of several conditions is a function of the suite's own, so that shellcheck reads its code.
not() { ! "$@"; }

# check_never DESC SECONDS CMD...: CMD must stay false for the whole quiet period.
check_never() {
    local desc=$1 ticks=$(($2 * 10)) i
    shift 2
    for ((i = 0; i < ticks; i++)); do
        if "$@"; then
            _report 1 "$desc"
            return 1
        fi
        sleep 0.1
    done
    _report 0 "$desc"
}

# What the failing check saw, of what the suite has: the windows, the launches, the flag, the
# utility's own output.
diagnose() {
    {
        if [ -n "${XVFB_PID:-}" ]; then
            echo "--- top-level windows"
            top_windows
        fi
        if [ -n "${E2E_RECORDS:-}" ]; then
            echo "--- launches"
            launches
        fi
        [ -n "${E2E_FLAG_FILE:-}" ] && echo "--- flag: $(flag)"
        if [ -n "$APP_PID" ]; then
            echo "--- utility $APP_PID: $(app_running && echo running || echo ended)"
            sed 's/^/stderr: /' "$APP_ERR" 2>/dev/null | tail -n 20
        fi
    } 2>&1 | sed 's/^/#   /'
}

done_testing() {
    printf '1..%d\n' "$E2E_CHECKS"
    if [ "$E2E_FAILED" -ne 0 ]; then
        printf '# %d of %d checks failed\n' "$E2E_FAILED" "$E2E_CHECKS"
        exit 1
    fi
    printf '# all %d checks passed\n' "$E2E_CHECKS"
    exit 0
}

# ---------------------------------------------------------------------------------------------
# Set-up and cleanup

# e2e_init BINARY: the binary under test (absolute path), a temporary folder, the cleanup trap.
e2e_init() {
    E2E_BIN=${1:?usage: $0 /absolute/path/to/malvorin}
    if [ ! -x "$E2E_BIN" ]; then
        echo "not an executable: $E2E_BIN" >&2
        exit 2
    fi
    if [ "$(id -u)" -ne 0 ]; then
        # Network namespaces and nsenter need root, as on CI.
        echo "these suites run as root" >&2
        exit 2
    fi
    E2E_TMP=$(mktemp -d /tmp/malvorin-e2e.XXXXXX)
    unset DBUS_SESSION_BUS_ADDRESS SESSION_MANAGER WAYLAND_DISPLAY XDG_SESSION_TYPE QT_QPA_PLATFORM
    trap e2e_cleanup EXIT
    trap 'exit 130' INT TERM
}

# track PID: stopped by the cleanup.
track() { E2E_PIDS+=("$1"); }

# stop_pid PID: TERM, then KILL if it lingers; reaps it when it is our child.
stop_pid() {
    local pid=$1 i
    kill -TERM "$pid" 2>/dev/null || return 0
    for ((i = 0; i < 30; i++)); do
        alive "$pid" || break
        sleep 0.1
    done
    kill -KILL "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    return 0
}

e2e_cleanup() {
    local i pid
    for ((i = ${#E2E_PIDS[@]} - 1; i >= 0; i--)); do
        stop_pid "${E2E_PIDS[$i]}"
    done
    # Whatever the suite started indirectly and is still working in the temporary folder (a
    # launched program, a child of a stopped helper): left behind, it could hold ctest's output
    # pipe open and keep the run waiting.
    for pid in $(_pids_using "$E2E_TMP"); do
        kill -KILL "$pid" 2>/dev/null
    done
    if [ "${E2E_KEEP:-0}" = 1 ]; then
        note "kept $E2E_TMP"
    else
        rm -rf "$E2E_TMP"
    fi
}

# _pids_using DIR: processes other than this shell with their folder or an open file under DIR.
_pids_using() {
    local proc pid
    for proc in /proc/[0-9]*; do
        pid=${proc#/proc/}
        [ "$pid" = $$ ] || [ "$pid" = "$BASHPID" ] && continue
        if [[ "$(readlink "$proc/cwd" 2>/dev/null)" == "$1"* ]] ||
            find "$proc/fd" -maxdepth 1 -lname "$1*" 2>/dev/null | grep -q .; then
            echo "$pid"
        fi
    done
}

# alive PID: the process exists and is not a zombie.
alive() {
    local state
    state=$(awk '{print $3}' "/proc/$1/stat" 2>/dev/null) || return 1
    [ -n "$state" ] && [ "$state" != Z ] && [ "$state" != X ]
}

# wait_for [-t SECONDS] CMD...: poll CMD every 0.1 s until it succeeds or the deadline passes.
wait_for() {
    local timeout=$E2E_TIMEOUT
    if [ "$1" = -t ]; then
        timeout=$2
        shift 2
    fi
    local ticks=$((timeout * 10)) i
    for ((i = 0; i <= ticks; i++)); do
        "$@" && return 0
        sleep 0.1
    done
    return 1
}

# start_display: Xvfb (800x600) on a free display number of its own; exports DISPLAY, sets XVFB_PID.
# Numbers are taken from a high range, away from the low ones of desktop sessions, and of displays
# of other roots on the same network (a chroot), whose lock files are not seen here. A number taken
# meanwhile by another suite is noticed by the lock file, which then names another server.
# A suite that runs in a network namespace of its own as a whole names the machine's in
# E2E_MACHINE_NET (an open descriptor's /proc path): the server is made there, since from another
# namespace it cannot see the abstract sockets of the displays already running, and would take
# over their socket files.
start_display() {
    local try number pid
    for ((try = 0; try < 40; try++)); do
        number=$((200 + ($$ * 7 + try * 13) % 700))
        [ -e "/tmp/.X$number-lock" ] || [ -e "/tmp/.X11-unix/X$number" ] && continue
        ${E2E_MACHINE_NET:+nsenter --net="$E2E_MACHINE_NET" --} \
            Xvfb ":$number" -screen 0 800x600x24 -nolisten tcp -noreset >"$E2E_TMP/xvfb.log" 2>&1 &
        pid=$!
        export DISPLAY=:$number
        if wait_for _display_ours "$pid" "$number"; then
            XVFB_PID=$pid
            track "$pid"
            return 0
        fi
        stop_pid "$pid"
    done
    echo "no X display could be started" >&2
    exit 2
}
_display_ours() { # PID NUMBER: the server PID holds display NUMBER and answers there
    alive "$1" && [ "$(tr -dc 0-9 <"/tmp/.X$2-lock" 2>/dev/null)" = "$1" ] && xdpyinfo_quiet
}
xdpyinfo_quiet() { xdpyinfo >/dev/null 2>&1; }

# tray_selection_owned: someone owns _NET_SYSTEM_TRAY_S0, which is what Qt asks before docking.
tray_selection_owned() {
    "$E2E_PYTHON" - <<'EOF'
import ctypes, sys
x = ctypes.cdll.LoadLibrary("libX11.so.6")
x.XOpenDisplay.restype = ctypes.c_void_p
x.XInternAtom.restype = ctypes.c_ulong
x.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
x.XGetSelectionOwner.restype = ctypes.c_ulong
x.XGetSelectionOwner.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
d = x.XOpenDisplay(None)
sys.exit(0 if d and x.XGetSelectionOwner(d, x.XInternAtom(d, b"_NET_SYSTEM_TRAY_S0", 0)) else 1)
EOF
}

# start_tray: trayer at the top-left corner, so that a menu opened at the pointer fits the screen
# unmoved; returns once its panel is mapped and it owns the tray selection. Sets TRAY_PID, PANEL.
start_tray() {
    trayer --edge top --align left --widthtype pixel --width 100 --heighttype pixel --height 24 \
        --SetDockType false --SetPartialStrut false >"$E2E_TMP/trayer.log" 2>&1 &
    TRAY_PID=$!
    track "$TRAY_PID"
    wait_for _panel_mapped && wait_for tray_selection_owned ||
        { echo "trayer did not come up" >&2; cat "$E2E_TMP/trayer.log" >&2; exit 2; }
}
_panel_mapped() {
    PANEL=$(xwininfo -root -children 2>/dev/null | awk '/\("panel" "trayer"\)/{print $1; exit}')
    [ -n "$PANEL" ] && viewable "$PANEL"
}

# make_home: a fresh per-user configuration and runtime folder (0700); exports the XDG variables.
make_home() {
    E2E_HOME=$(mktemp -d "$E2E_TMP/home.XXXXXX")
    mkdir -p "$E2E_HOME/config" "$E2E_HOME/runtime"
    chmod 700 "$E2E_HOME/runtime"
    export HOME=$E2E_HOME XDG_CONFIG_HOME=$E2E_HOME/config XDG_RUNTIME_DIR=$E2E_HOME/runtime
    E2E_FLAG_FILE=$XDG_CONFIG_HOME/Quellbrook.conf
}

# make_pack [DIR]: the recording pack (see the top of this file); the launch log starts empty.
make_pack() {
    if [ ! -x "${E2E_RECORDER:-}" ]; then
        echo "E2E_RECORDER names no recording program (ctest gives it)" >&2
        exit 2
    fi
    E2E_PACK=${1:-$E2E_TMP/pack}
    E2E_LAUNCH_LOG=$E2E_PACK/launches.log
    E2E_RECORDS=$E2E_TMP/records
    mkdir -p "$E2E_PACK/mysql/bin" "$E2E_PACK/apache" "$E2E_RECORDS"
    : >"$E2E_LAUNCH_LOG"
    local program
    for program in mysql/bin/mysqld mysql/bin/mysqladmin apache/apache; do
        cp "$E2E_RECORDER" "$E2E_PACK/$program"
    done
}

# settle_launches: waits until no program of the pack runs, so that everything launched so far has
# written its record (a launch is under way once the utility's call has returned).
settle_launches() { wait_for _no_pack_program; }
_no_pack_program() { [ -z "$(pack_pids)" ]; }

# pack_pids [DIR]: the processes running a program of the pack in DIR (E2E_PACK by default). They
# are found by their command line: the utility launches them, and the servers fork and daemonize,
# so their ids are not this shell's to know.
# shellcheck disable=SC2120 # the suites name a pack
pack_pids() {
    local procs=(/proc/[0-9]*/cmdline) # listed before grep runs, so that it cannot find itself
    grep -lsaF -- "${1:-${E2E_PACK:-/nonexistent}}/" "${procs[@]}" | cut -d/ -f3
}

# launches: the launches so far, in the order they were made: "PROGRAM ARGS..." with PROGRAM
# relative to the pack, one a line.
launches() {
    settle_launches
    [ -s "${E2E_LAUNCH_LOG:-/nonexistent}" ] || return 0
    # "NS START PID LAUNCH": ordered by START, the kernel's time of the creation, to the clock tick,
    # and within a tick by process id, handed out in increasing order and counted across the wrap
    # at pid_max (ids of one tick more than half the range apart). NS, the launch's own clock, does
    # not tell: the utility's call returns while the program is still being loaded, and the next
    # launch may read its clock first.
    awk -v max="$(cat /proc/sys/kernel/pid_max)" '
        { start[NR] = $2; pid[NR] = $3; launch[NR] = $0; sub(/^[^ ]+ [^ ]+ [^ ]+ /, "", launch[NR]) }
        END {
            for (i = 1; i <= NR; i++) {
                counted = pid[i]
                for (j = 1; j <= NR; j++)
                    if (start[j] == start[i] && pid[j] - pid[i] > max / 2) { counted += max; break }
                print start[i], counted, launch[i]
            }
        }' "$E2E_LAUNCH_LOG" | sort -k1,1n -k2,2n | cut -d' ' -f3-
}
launch_count() { launches | grep -c . ; }
# launched_at_least N: N launches have been recorded.
launched_at_least() { [ "$(launch_count)" -ge "$1" ]; }
# clear_launches: forget what was recorded so far.
clear_launches() {
    settle_launches
    : >"$E2E_LAUNCH_LOG"
    rm -f "$E2E_RECORDS"/*
}

# new_netns: a network namespace of the suite's own with lo up, kept alive by a sleeper; sets
# E2E_NETNS (the sleeper's PID, for nsenter). Port 80 there is the suite's own.
new_netns() {
    unshare -n sh -c 'ip link set lo up && exec sleep 100000' &
    E2E_NETNS=$!
    track "$E2E_NETNS"
    wait_for _netns_ready || { echo "no network namespace" >&2; exit 2; }
}
_netns_ready() { in_netns ip -o link show lo 2>/dev/null | grep -q 'UP'; }

# in_netns CMD...: run CMD in the suite's network namespace.
in_netns() { nsenter -t "$E2E_NETNS" -n -- "$@"; }

# hold_port ADDRESS: a listener on ADDRESS:80 in the namespace, until release_port. Sets HOLDER_PID.
hold_port() {
    nsenter -t "$E2E_NETNS" -n -- "$E2E_PYTHON" -c '
import socket, sys, time
s = socket.socket()
s.bind((sys.argv[1], 80))
s.listen(1)
time.sleep(100000)' "$1" &
    HOLDER_PID=$!
    track "$HOLDER_PID"
    wait_for _port_listened "$1"
}
_port_listened() { in_netns ss -Hltn "sport = :80" | grep -qF "$1:80"; }
release_port() { stop_pid "$HOLDER_PID"; }

# write_flag_raw TEXT: another program stores TEXT as the raw value of LServeur (atomic replace).
write_flag_raw() {
    mkdir -p "$XDG_CONFIG_HOME"
    printf '[General]\nLServeur=%s\n' "$1" >"$E2E_FLAG_FILE.new"
    mv "$E2E_FLAG_FILE.new" "$E2E_FLAG_FILE"
}

# flag: the raw stored text of LServeur, or "<none>" when there is no such value.
flag() {
    local line
    line=$(grep -m1 '^LServeur=' "${E2E_FLAG_FILE:-/nonexistent}" 2>/dev/null) || { echo '<none>'; return; }
    echo "${line#LServeur=}"
}
flag_is() { [ "$(flag)" = "$1" ]; }

# ---------------------------------------------------------------------------------------------
# The utility

# start_app [-u VAR | VAR=value]...: the binary, started from the pack folder, in the namespace,
# in the background. Sets APP_PID, APP_OUT, APP_ERR.
start_app() {
    local -A envs=(
        [PATH]=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin
        [HOME]=$HOME [XDG_CONFIG_HOME]=$XDG_CONFIG_HOME [XDG_RUNTIME_DIR]=$XDG_RUNTIME_DIR
        [LC_ALL]=C.UTF-8
        # No session bus: without this, libdbus would autolaunch one on the X display and leave
        # it behind.
        [DBUS_SESSION_BUS_ADDRESS]=unix:path=$E2E_TMP/no-session-bus
    )
    # Where the recording pack's programs, which get the utility's environment, record.
    [ -n "${E2E_LAUNCH_LOG:-}" ] && envs[LAUNCH_LOG]=$E2E_LAUNCH_LOG
    [ -n "${E2E_RECORDS:-}" ] && envs[LAUNCH_REPORTS]=$E2E_RECORDS
    [ -n "${DISPLAY:-}" ] && envs[DISPLAY]=$DISPLAY
    while [ $# -gt 0 ]; do
        case $1 in
            -u) unset "envs[$2]"; shift 2 ;;
            *=*) envs[${1%%=*}]=${1#*=}; shift ;;
            *) echo "start_app: $1?" >&2; return 2 ;;
        esac
    done
    local list=() name
    for name in "${!envs[@]}"; do list+=("$name=${envs[$name]}"); done
    E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
    APP_OUT=$E2E_TMP/app$E2E_APP_COUNT.out
    APP_ERR=$E2E_TMP/app$E2E_APP_COUNT.err
    # A background job of a script starts with SIGINT ignored; a terminal's Ctrl+C would reach it.
    (cd "$E2E_PACK" && exec nsenter -t "$E2E_NETNS" -n -- env -i --default-signal=INT "${list[@]}" "$E2E_BIN") \
        >"$APP_OUT" 2>"$APP_ERR" &
    APP_PID=$!
    APP_STATUS=
    track "$APP_PID"
}

app_running() { alive "$APP_PID"; }
app_ended() { ! alive "${1:-$APP_PID}"; }

# wait_exit [PID]: wait (with the deadline) for the utility to end; sets APP_STATUS to its exit
# status. Fails if it is still running.
wait_exit() {
    local pid=${1:-$APP_PID}
    wait_for app_ended "$pid" || return 1
    wait "$pid" 2>/dev/null
    # shellcheck disable=SC2034 # the suites read it
    APP_STATUS=$?
    return 0
}

# stop_app [PID]: end a utility that is still running with SIGTERM, which has it stop the servers:
# reaps it and waits for its two stop commands to be recorded, so that none lands in a later check.
stop_app() {
    local before
    before=$(launch_count)
    stop_pid "${1:-$APP_PID}"
    wait_for -t 5 launched_at_least $((before + 2))
}

# ---------------------------------------------------------------------------------------------
# Windows

# Every helper that takes a window id refuses an empty one: xwininfo and xprop without an id
# wait for a click on the screen.
viewable() { [ -n "$1" ] && xwininfo -id "$1" 2>/dev/null | grep -q 'Map State: IsViewable'; }

# top_windows: "ID NAME" of every mapped top-level window.
top_windows() {
    local id rest
    xwininfo -root -children 2>/dev/null | sed -n 's/^ *\(0x[0-9a-f]*\) \(.*\)$/\1 \2/p' |
        while read -r id rest; do
            viewable "$id" && printf '%s %s\n' "$id" "$rest"
        done
}

# window_named NAME: the mapped top-level windows whose title is exactly NAME (case counts).
window_named() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '{print $1}' | grep '^0x'); do
        [ "$(window_title "$id")" = "$1" ] && viewable "$id" && echo "$id"
    done
}
window_title() {
    [ -n "$1" ] || return 1
    xprop -id "$1" -notype _NET_WM_NAME WM_NAME 2>/dev/null |
        sed -n 's/^[A-Z_]* = "\(.*\)"$/\1/p' | head -n1
}
has_window() { [ -n "$(window_named "$1")" ]; }
no_window() { ! has_window "$1"; }
window_count() { window_named "$1" | grep -c . ; }

# wait_window NAME: wait for a window titled NAME; prints its id.
wait_window() {
    wait_for has_window "$1" && window_named "$1" | head -n1
}

# dismiss NAME: press Return in the window titled NAME (a message box's OK) and wait until it has
# gone. The key goes through the focus as a real key press: a synthetic one sent straight to the
# window (xdotool key --window) can leave its release behind to act on whatever shows next.
dismiss() {
    local id
    id=$(window_named "$1" | head -n1)
    [ -n "$id" ] || return 1
    xdotool windowfocus "$id" 2>/dev/null
    wait_for -t 3 _focused "$id"
    xdotool key Return
    wait_for no_window "$1"
}
_focused() { [ "$(xdotool getwindowfocus 2>/dev/null)" = "$(($1))" ]; }

# app_windows: every mapped top-level window of the utility except tooltips (menus, message
# boxes, the about window).
app_windows() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/^ *0x/{print $1}'); do
        viewable "$id" || continue
        [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{print $3}')" = "$APP_PID" ] || continue
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
        echo "$id"
    done
}
app_shows_a_window() { [ -n "$(app_windows)" ]; }

# app_popups: the utility's mapped override-redirect top-level windows other than tooltips: its
# menu and, when open, the "Acceder" submenu.
app_popups() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/"malvorin"/{print $1}'); do
        xwininfo -id "$id" 2>/dev/null | grep -q 'Override Redirect State: yes' || continue
        viewable "$id" || continue
        xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && continue
        [ "$(xprop -id "$id" _NET_WM_PID 2>/dev/null | awk '{print $3}')" = "$APP_PID" ] || continue
        echo "$id"
    done
}
popup_count() { app_popups | grep -c . ; }
menu_open() { [ "$(popup_count)" -ge 1 ]; }
menu_closed() { [ "$(popup_count)" -eq 0 ]; }
submenu_open() { [ "$(popup_count)" -ge 2 ]; }
app_tooltip_shown() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/"malvorin"/{print $1}'); do
        viewable "$id" && xprop -id "$id" _NET_WM_WINDOW_TYPE 2>/dev/null | grep -q TOOLTIP && return 0
    done
    return 1
}

# geometry ID: "X Y WIDTH HEIGHT" on the screen.
geometry() {
    [ -n "$1" ] || return 1
    xwininfo -id "$1" 2>/dev/null | awk '
        /Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
        /Width:/ {w=$NF} /Height:/ {h=$NF} END {print x, y, w, h}'
}

# ---------------------------------------------------------------------------------------------
# The tray

# tray_icons: the windows docked in trayer's panel that belong to the utility.
tray_icons() {
    [ -n "${PANEL:-}" ] || return 0
    xwininfo -id "$PANEL" -tree 2>/dev/null | awk '/"malvorin"/{print $1}'
}
icon_count() { tray_icons | grep -c . ; }
icon_docked() { [ "$(icon_count)" -ge 1 ] && viewable "$(tray_icons | head -n1)"; }
icon_gone() { [ "$(icon_count)" -eq 0 ]; }

# move_pointer X Y: move the pointer and wait until the server has it there. (xdotool's own
# --sync waits forever when the pointer is already in place.)
move_pointer() {
    xdotool mousemove "$1" "$2"
    wait_for pointer_at "$1" "$2"
}
pointer_at() { [ "$(xdotool getmouselocation | awk '{print $1, $2}')" = "x:$1 y:$2" ]; }

# point_at_icon: the pointer onto the icon; prints where. Successive calls alternate between two
# points 13 pixels apart: Qt takes a second press within its double-click distance (5 pixels) and
# interval as a double click, and the tray ignores a right double click, so two right clicks in a
# row at one spot would open only one menu.
E2E_ICON_SIDE=0
point_at_icon() {
    local x y w h
    read -r x y w h <<<"$(geometry "$(tray_icons | head -n1)")"
    [ -n "$h" ] || return 1
    E2E_ICON_SIDE=$((1 - E2E_ICON_SIDE))
    if [ "$E2E_ICON_SIDE" = 1 ]; then x=$((x + 4)); else x=$((x + w - 5)); fi
    y=$((y + h / 2))
    move_pointer "$x" "$y"
    echo "$x $y"
}

# right_click_icon: a right press and release over the icon.
right_click_icon() {
    point_at_icon >/dev/null || return 1
    xdotool mousedown 3
    xdotool mouseup 3
}

# open_menu: a right click on the icon, then wait for the menu. A menu that does not open is
# reported as a failed check of its own, so that what follows cannot pass for the wrong reason.
open_menu() {
    right_click_icon && wait_for menu_open && return 0
    fail "the menu opens on a right click on the icon"
}

# choose KEY: press KEY (an access letter) in the open menu.
choose() { xdotool key "$1"; }

# close_menu: Escape until no menu of the utility is left.
close_menu() {
    local i
    for ((i = 0; i < 3; i++)); do
        menu_closed && return 0
        xdotool key Escape
        wait_for -t 2 _fewer_popups "$(popup_count)"
    done
    menu_closed
}
_fewer_popups() { [ "$(popup_count)" -lt "$1" ]; }

# shot_icon FILE: a screenshot of the docked icon's square.
shot_icon() {
    local x y w h
    read -r x y w h <<<"$(geometry "$(tray_icons | head -n1)")"
    import -window root -crop "${w}x${h}+${x}+${y}" +repage "$1" 2>/dev/null
}

# count_pixels FILE CONDITION: how many pixels satisfy CONDITION, an awk expression over r, g, b
# (0-255).
count_pixels() {
    convert "$1" -depth 8 txt:- 2>/dev/null | awk -v FS='[#[:space:]]+' '
        /^#/ {next}
        { hex = ""; for (i = 1; i <= NF; i++) if ($i ~ /^[0-9A-Fa-f]{6}([0-9A-Fa-f]{2})?$/) { hex = $i; break } }
        hex == "" {next}
        { r = _h(substr(hex, 1, 2)); g = _h(substr(hex, 3, 2)); b = _h(substr(hex, 5, 2)) }
        '"$2"' { n++ }
        END { print n + 0 }
        function _h(s,   v, i, c) { v = 0; s = toupper(s); for (i = 1; i <= 2; i++) { c = index("0123456789ABCDEF", substr(s, i, 1)) - 1; v = v * 16 + c } return v }'
}

# The two tray images as the artwork describes them. Running: a green cut gem, no red anywhere.
# Stopped: the same with a red X whose strokes are pure red #FF0000.
GREEN='(g > r + 40 && g > b + 25)'
PURE_RED='(r == 255 && g == 0 && b == 0)'
REDDISH='(r > 180 && g < 90 && b < 90)'
icon_shows_running() {
    local shot=$E2E_TMP/icon.png
    shot_icon "$shot" || return 1
    [ "$(count_pixels "$shot" "$GREEN")" -ge 12 ] && [ "$(count_pixels "$shot" "$REDDISH")" -eq 0 ]
}
icon_shows_stopped() {
    local shot=$E2E_TMP/icon.png
    shot_icon "$shot" || return 1
    [ "$(count_pixels "$shot" "$PURE_RED")" -ge 1 ] && [ "$(count_pixels "$shot" "$GREEN")" -ge 4 ]
}

