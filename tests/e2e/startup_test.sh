#!/bin/bash
# SPDX-License-Identifier: MIT
# Start-up under a real X server: the single-instance guard and its refusals, the missing tray, the
# missing display, and what a launched program inherits.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display
make_pack
new_netns

STARTS=$'mysql/bin/mysqld\napache/apache'

# record_of LAUNCH: what the recording pack saw for the launch "PROGRAM ARGS..." (pack-relative).
record_of() {
    local time
    time=$(awk -v want="$1" '{ time = $1; $1 = $2 = $3 = ""; if (substr($0, 4) == want) print time }' \
        "$E2E_LAUNCH_LOG" | head -n1)
    [ -n "$time" ] && cat "$E2E_RECORDS/$time"
}

note "no tray host on the display"
make_home
start_app
check_within "the box \"Malvorin\" shows" has_window Malvorin
check_never "... and the utility waits for it to be dismissed" 1 app_ended
dismiss Malvorin
check "once dismissed the utility ends" wait_exit
check_eq "... with exit code 0" 0 "$APP_STATUS"
check_eq "... having launched nothing" "" "$(launches)"
check_eq "... and left the flag alone" '<none>' "$(flag)"
check "... saying on standard error what is missing: a tray, on GNOME its extension" \
    grep -q "gnome-shell-extension-appindicator" "$APP_ERR"

# On GNOME the advice names the step the machine lacks: the AppIndicator extension is found where
# the XDG data folders say, the system's (XDG_DATA_DIRS) or the user's (XDG_DATA_HOME).
extension=gnome-shell/extensions/ubuntu-appindicators@ubuntu.com
mkdir -p "$E2E_TMP/system/$extension" "$E2E_TMP/user/$extension" "$E2E_TMP/none"
enable="activez l'extension AppIndicator de GNOME (commande gnome-extensions enable ubuntu-appindicators@ubuntu.com, ou l'application Extensions)"
install="installez l'extension AppIndicator de GNOME (paquet gnome-shell-extension-appindicator)"
while IFS='|' read -r -u 3 where dirs home advice; do
    note "no tray host, GNOME, the extension $where"
    make_home
    start_app XDG_CURRENT_DESKTOP=ubuntu:GNOME XDG_DATA_DIRS="$E2E_TMP/$dirs" XDG_DATA_HOME="$E2E_TMP/$home"
    check_within "standard error says: ${advice%% (*}" grep -qF "$advice" "$APP_ERR"
    check "... and nothing else" test "$(grep -c . "$APP_ERR")" -eq 1
    wait_for has_window Malvorin && dismiss Malvorin
    check "once the box is dismissed the utility ends" wait_exit
done 3<<EOF
installed for the system|system|none|$enable
installed for the user|none|user|$enable
not installed|none|none|$install
EOF

note "no display at all"
make_home
start_app -u DISPLAY
check "without DISPLAY the utility ends" wait_exit
check "... by itself, not killed by a signal (no core dump)" test "$APP_STATUS" -lt 128
check_eq "... with one line on standard error" 1 "$(grep -c . "$APP_ERR")"
check_eq "... having launched nothing" "" "$(launches)"

start_tray

note "a second copy while the first runs"
make_home
start_app
first=$APP_PID
wait_for launched_at_least 2
check_within "the first copy docks" icon_docked
start_app
second=$APP_PID
check_within "a second copy shows the window \"Information\"" has_window Information
ended_or_docked_again() { app_ended || [ "$(icon_count)" -ne 1 ]; }
check_never "... waits for it to be dismissed, docking no icon of its own" 1 ended_or_docked_again
dismiss Information
check "once dismissed the second copy ends" wait_exit "$second"
check_eq "... with exit code 0" 0 "$APP_STATUS"
check_eq "... having launched nothing" "$STARTS" "$(launches)"
check "the first copy still runs" alive "$first"
check "... and keeps its icon" icon_docked

kill -KILL "$first"
check "the first copy is killed with SIGKILL" wait_exit "$first"
check_within "... and its icon leaves the tray" icon_gone
clear_launches
start_app
check_within "a new copy then starts normally: it docks" icon_docked
check_within "... and starts the pack" launched_at_least 2
check_never "... without the refusal" 1 has_window Information
stop_app
wait_for icon_gone

note "the guard cannot be taken"
for case in "missing runtime folder" "lock file replaced by a directory" "lock held by another program"; do
    make_home
    clear_launches
    holder=
    case $case in
        "missing runtime folder") rmdir "$XDG_RUNTIME_DIR" ;;
        "lock file replaced by a directory") mkdir "$XDG_RUNTIME_DIR/Malvorin" ;;
        "lock held by another program")
            # One process, so that stopping it frees the lock: flock(1) with a command would
            # leave that command holding it.
            (exec 9>"$XDG_RUNTIME_DIR/Malvorin" && flock -x 9 && exec sleep 100000) &
            holder=$!
            track "$holder"
            wait_for not flock -n -x "$XDG_RUNTIME_DIR/Malvorin" true
            ;;
    esac
    start_app
    check_within "$case: the refusal \"Information\" shows" has_window Information
    dismiss Information
    check "... and the utility then ends" wait_exit
    check_eq "... with exit code 0" 0 "$APP_STATUS"
    check_eq "... having docked nothing, launched nothing and written nothing" "0||<none>" \
        "$(icon_count)|$(launches)|$(flag)"
    app_running && stop_app && wait_for icon_gone
    [ -n "$holder" ] && stop_pid "$holder"
done

note "what a launched program gets"
# Blanks, a dollar, a semicolon and quotes in the pack's path: nothing may go through a shell.
make_pack "$E2E_TMP/a pack \$HOME; 'single' \"double\""
make_home
start_app
wait_for launched_at_least 2
open_menu && choose r
check_within "the stop launches both commands from that folder" launched_at_least 4
for launch in "mysql/bin/mysqld" "apache/apache" "mysql/bin/mysqladmin -u root shutdown" \
    "apache/apache -k stop"; do
    record=$(record_of "$launch")
    check_eq "$launch: current folder is the pack folder" "cwd $E2E_PACK" \
        "$(grep '^cwd ' <<<"$record")"
    read -r -a words <<<"$launch"
    expected_args=$([ "${#words[@]}" -gt 1 ] && printf 'arg %s\n' "${words[@]:1}")
    check_eq "$launch: arguments arrive one by one" "$expected_args" "$(grep '^arg ' <<<"$record")"
    check_eq "$launch: only the three standard descriptors, on /dev/null" \
        $'fd 0 /dev/null\nfd 1 /dev/null\nfd 2 /dev/null' "$(grep '^fd ' <<<"$record")"
done
check "no launched program is left as the utility's zombie" \
    test -z "$(ps --ppid "$APP_PID" -o stat= | grep Z)"
stop_app

note "the session ends without asking: the servers are stopped and the utility ends normally"
STOPS=$'mysql/bin/mysqladmin -u root shutdown\napache/apache -k stop'
for signal in TERM HUP INT; do
    make_home
    clear_launches
    start_app
    wait_for icon_docked && wait_for launched_at_least 2
    kill -"$signal" "$APP_PID"
    check "SIG$signal ends the utility" wait_exit
    check_eq "... with exit code 0" 0 "$APP_STATUS"
    check_within "... having launched both stop commands" launched_at_least 4
    check_eq "... after the start, in order" "$STARTS"$'\n'"$STOPS" "$(launches)"
    check_eq "... and stored the flag 0" 0 "$(flag)"
done

# Last: the display goes away for good.
make_home
clear_launches
start_app
wait_for icon_docked && wait_for launched_at_least 2
kill -TERM "$XVFB_PID"
check "the display server gone, the utility ends" wait_exit
check_eq "... with exit code 0" 0 "$APP_STATUS"
check_within "... having launched both stop commands" launched_at_least 4
check_eq "... after the start, in order" "$STARTS"$'\n'"$STOPS" "$(launches)"
check_eq "... and stored the flag 0" 0 "$(flag)"

done_testing
