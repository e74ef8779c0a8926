# SPDX-License-Identifier: MIT
# shellcheck shell=bash
# The Windows build under Wine, end to end: a virtual display with trayer as the tray host, a pack
# of stand-ins that record how they were started, and the stand-in registered as the browser and
# the mail program. Run by windows/test (its own network namespace and Wine prefix):
# Then the installer, silent and driven through its pages, its shortcut and its uninstaller.
#   bash e2e_test.sh DIST/malvorin.exe BUILD/windows/record.exe DIST/Malvorin-win64.exe
. "$(dirname "$0")/../../tests/e2e/lib.sh"
e2e_init "$1"
RECORDER=$2
INSTALLER=$3

# What the harness asks of the utility, the Windows way: launches from the stand-ins' log, in the
# order of their creation times (they write in whatever order they get to run), the flag from the
# registry, the icon and menus from Wine's windows.
launches() { tr -d '\r' <"$E2E_LAUNCH_LOG" 2>/dev/null | sort -t'|' -k5,5n | cut -d'|' -f1-3; }
flag() {
    wine reg query 'HKCU\Software\Quellbrook' /v LServeur 2>/dev/null | tr -d '\r' |
        awk '$1 == "LServeur" {print $2, $3}'
}
# Wine's explorer holds every tray icon; its windows are docked in trayer's panel.
tray_icons() {
    [ -n "${PANEL:-}" ] || return 0
    xwininfo -id "$PANEL" -tree 2>/dev/null | awk '/"explorer.exe"/{print $1}'
}
# The utility's menus: its shown windows with no title of their own (Qt gives them the program's).
app_popups() {
    local id
    for id in $(xwininfo -root -children 2>/dev/null | awk '/"malvorin": \("malvorin.exe"/{print $1}'); do
        viewable "$id" && echo "$id"
    done
}

start_display
start_tray

E2E_PACK=$E2E_TMP/pack
E2E_LAUNCH_LOG=$E2E_TMP/launches.log
E2E_RECORDS=$E2E_TMP/records
mkdir -p "$E2E_RECORDS"
: >"$E2E_LAUNCH_LOG"
for program in apache/apache.exe mysql/bin/mysqld.exe mysql/bin/mysqladmin.exe; do
    mkdir -p "$E2E_PACK/$(dirname "$program")"
    cp "$RECORDER" "$E2E_PACK/$program"
done
cp "$RECORDER" "$E2E_TMP/browser.exe"
for scheme in http https mailto; do
    wine reg add "HKLM\\Software\\Classes\\$scheme\\shell\\open\\command" /ve /f \
        /d "\"$(winepath -w "$E2E_TMP/browser.exe")\" %1" >/dev/null 2>&1
done
export MALVORIN_RECORD
MALVORIN_RECORD=$(winepath -w "$E2E_LAUNCH_LOG")

# start_app, for Wine: from the pack folder, in the background.
start_wine_app() {
    E2E_APP_COUNT=$((E2E_APP_COUNT + 1))
    APP_ERR=$E2E_TMP/app$E2E_APP_COUNT.err
    (cd "$E2E_PACK" && exec wine "$E2E_BIN") >/dev/null 2>"$APP_ERR" &
    APP_PID=$!
    track "$APP_PID"
}

note "launch: the icon docks, MySQL then Apache start hidden, the flag is a string \"1\""
start_wine_app
FIRST=$APP_PID
E2E_TIMEOUT=60 check_within "the icon docks in the tray" icon_docked
check_within "MySQL and Apache started" launched_at_least 2
check_eq "started hidden, MySQL first" \
    "$(printf '%s\n' 'mysql\bin\mysqld.exe||show=0' 'apache\apache.exe||show=0')" "$(launches)"
check_eq "LServeur is REG_SZ \"1\" under HKCU\\Software\\Quellbrook" "REG_SZ 1" "$(flag)"
check "the running image shows" icon_shows_running

note "the menu opens on the release of the right button, not on the press"
point_at_icon >/dev/null
xdotool mousedown 3
check_never "nothing opens while the button is down" 2 menu_open
xdotool mouseup 3
check_within "the release opens the menu" menu_open
import -window root "$E2E_TMP/menu.png" 2>/dev/null && note "screenshot: $E2E_TMP/menu.png"

note "links go to the registered program, not to a browser"
clear_launches
choose c
wait_for submenu_open
choose S
check_within "\"Serveur local\" opens http://127.0.0.1" launched_at_least 1
check_eq "... in its handler, with the main window's show command (SW_HIDE)" "browser.exe|http://127.0.0.1|show=0" \
    "$(launches | sed 's/^.*\\//')"
check_within "the menu closed" menu_closed

note "\"Arreter le serveur\""
clear_launches
open_menu && choose r
check_within "both stop commands ran" launched_at_least 2
check_eq "stopped hidden, MySQL first" \
    "$(printf '%s\n' 'mysql\bin\mysqladmin.exe|-u root shutdown|show=0' 'apache\apache.exe|-k stop|show=0')" \
    "$(launches)"
check_within "the flag is \"0\"" flag_is "REG_SZ 0"
check_within "the stopped image shows" icon_shows_stopped

note "a second copy is refused with the information message and ends with 0"
clear_launches
start_wine_app
SECOND=$APP_PID
check_within "the message \"Information\" shows" has_window Information
import -window root "$E2E_TMP/second.png" 2>/dev/null
dismiss Information
wait_exit "$SECOND"
check_eq "the second copy ended with 0" 0 "$APP_STATUS"
check_eq "it launched nothing" "" "$(launches)"
APP_PID=$FIRST
check "the first copy still runs" app_running

note "the end of the session is refused while \"Quitter\" has not been chosen"
end_session() { wine wineboot --end-session >/dev/null 2>&1; }
check "wineboot --end-session is refused" not end_session
check "the utility runs on" app_running

note "\"Quitter\" stops the servers and ends with 0"
open_menu && choose Q
wait_exit "$FIRST"
check_eq "the utility ended with 0" 0 "$APP_STATUS"
check_within "both stop commands ran" launched_at_least 2
check_within "the icon is gone" icon_gone
check "with Malvorin gone, the same end of the session goes through" end_session

note "the installer, silent, with the pack folder given: Program Files, the shortcut, the programs' list"
installed="$WINEPREFIX/drive_c/Program Files/Malvorin"
shortcut="$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs/Malvorin.lnk"
uninstall_key='HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall\Malvorin'
pack_win=$(winepath -w "$E2E_PACK")
files() { (cd "$1" && find . -type f ! -name uninstall.exe | sort); }
shortcut_is() { # TARGET FOLDER
    [ "$(python3 "$(dirname "$0")/shortcut.py" "$shortcut" 2>/dev/null | tr '\n' '|')" = "$1|$2|" ]
}
check "it installs and ends with 0" wine "$INSTALLER" /S "/PACK=$pack_win"
check_eq "Program Files\\Malvorin holds what dist\\windows holds" \
    "$(files "$(dirname "$E2E_BIN")")" "$(files "$installed")"
check "... and the uninstaller" test -f "$installed/uninstall.exe"
check "the Start-menu shortcut starts malvorin.exe in the pack folder" \
    shortcut_is 'C:\Program Files\Malvorin\malvorin.exe' "$pack_win"
listed_with_uninstaller() {
    wine reg query "$uninstall_key" /v UninstallString 2>/dev/null | grep -qF 'Malvorin\uninstall.exe'
}
check "the installed programs list it, with its uninstaller" listed_with_uninstaller

note "a start from that shortcut: the icon docks, the pack's servers start from the pack folder"
clear_launches
wine start "$(winepath -w "$shortcut")" >/dev/null 2>&1
E2E_TIMEOUT=60 check_within "the icon docks in the tray" icon_docked
check_within "MySQL and Apache started" launched_at_least 2
check_eq "... the pack's own, MySQL first" \
    "$(printf '%s\n' 'mysql\bin\mysqld.exe||show=0' 'apache\apache.exe||show=0')" "$(launches)"
check_eq "... from the pack folder" "$pack_win" "$(tr -d '\r' <"$E2E_LAUNCH_LOG" | cut -d'|' -f4 | sort -u)"
open_menu && choose Q
check_within "\"Quitter\" ends it" icon_gone

note "the uninstaller removes the program and leaves the pack and the user's settings"
installed_gone() { [ ! -e "$installed" ]; }
# The uninstaller runs from a copy of itself in the temporary folder, and its first copy returns.
wine "$installed/uninstall.exe" /S >/dev/null 2>&1
check_within "Program Files\\Malvorin is gone" installed_gone
check "the shortcut is gone" test ! -e "$shortcut"
listed() { wine reg query "$uninstall_key" >/dev/null 2>&1; }
check "the programs list no longer has it" not listed
check "the pack stays" test -f "$E2E_PACK/mysql/bin/mysqld.exe"
check_eq "LServeur stays" "REG_SZ 0" "$(flag)"

note "the installer driven through its pages: the folder proposed, the pack folder typed"
# Its window's title names the page: "Malvorin Setup: <page>".
setup_window() { xwininfo -root -children 2>/dev/null | awk '/"Malvorin Setup/ {print $1; exit}'; }
setup_page_is() { xwininfo -root -children 2>/dev/null | grep -qF "\"Malvorin Setup: $1\""; }
setup_gone() { [ -z "$(setup_window)" ]; }
next_page() { # Return on the page's default button, as a user would
    xdotool windowfocus "$(setup_window)" 2>/dev/null
    xdotool key Return
}
wine "$INSTALLER" >/dev/null 2>&1 &
track $!
check_within "it opens on the folder of the program" setup_page_is "Installation Folder"
next_page
# The pack folder's page has the same title: it is given a moment to take the keyboard.
sleep 1
xdotool key ctrl+a
xdotool type --delay 30 'C:\Serveur 2'
next_page
check_within "it installs into Program Files\\Malvorin" test -f "$installed/malvorin.exe"
check_within "it ends on its last page" setup_page_is "Completed"
check "the shortcut starts in the folder typed" shortcut_is \
    'C:\Program Files\Malvorin\malvorin.exe' 'C:\Serveur 2'
next_page
check_within "its window closes" setup_gone
wine "$installed/uninstall.exe" /S >/dev/null 2>&1
check_within "and it uninstalls" installed_gone
done_testing
