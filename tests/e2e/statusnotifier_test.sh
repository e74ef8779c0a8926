#!/bin/bash
# SPDX-License-Identifier: MIT
# The StatusNotifierItem path: a private session bus with a watcher of our own (sni_watcher.py)
# standing in for the desktop's tray host. Still under Xvfb, the toolkit needs a display, but with no
# XEmbed tray at all, so the D-Bus item is the only way the icon can show.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display
make_pack
new_netns
make_home

SNI="$E2E_PYTHON $(cd "$(dirname "$0")" && pwd)/sni_watcher.py"
STOPS=$'mysql/bin/mysqladmin -u root shutdown\napache/apache -k stop'

bus=$E2E_TMP/session-bus
dbus-daemon --session --address="unix:path=$bus" --nofork --nopidfile >"$E2E_TMP/dbus.log" 2>&1 &
track $!
export DBUS_SESSION_BUS_ADDRESS=unix:path=$bus
wait_for test -S "$bus" || { echo "no session bus" >&2; exit 2; }
items=$E2E_TMP/items
$SNI watch "$items" >"$E2E_TMP/watcher.log" 2>&1 &
track $!
wait_for test -e "$items" || { echo "the watcher did not take its name" >&2; exit 2; }

item_registered() { [ -s "$items" ]; }
item_gone() { [ -e "$items" ] && [ ! -s "$items" ]; }
# layout: the menu as the host gets it after asking to show it: "DEPTH ID LABEL STATE" lines.
layout() { $SNI layout $item; }
# entry LABEL: "LABEL STATE" of the top-level entry LABEL in a fresh layout.
entry() { layout | entry_in "$1"; }
entry_in() { awk -F'\t' -v want="$1" '$1 == 0 && $3 == want { print $3 " " $4 }'; }
labels() { layout | awk -F'\t' '{ printf "%s%s\n", ($1 > 0 ? "  " : ""), $3 }'; }

start_app DBUS_SESSION_BUS_ADDRESS="$DBUS_SESSION_BUS_ADDRESS"
check_within "the icon registers with the watcher" item_registered
item=$(head -n1 "$items")
check_eq "its tooltip reads the utility's text" "Quellbrook - Malvorin" "$($SNI tooltip $item)"
note "Title: $($SNI property $item Title)"
check_within "the start at launch has run" flag_is 1

# Access letters travel as "_" before the letter.
check_eq "the host's request to show the menu gets every entry, in order, with its letter" \
    "_A Propos...
-
_Démarrer le serveur
A_rreter le serveur
-
A_cceder
  _Serveur local
  _Mysql
-
_Quitter" "$(labels)"
check_eq "after the start, \"Démarrer le serveur\" is disabled" \
    "_Démarrer le serveur disabled" "$(entry "_Démarrer le serveur")"

# Each request to show the menu runs the opening handler: it reads the flag again.
write_flag_raw 0
check_eq "flag 0 from outside: the next request shows the start entry enabled" \
    "_Démarrer le serveur enabled" "$(entry "_Démarrer le serveur")"
write_flag_raw 1
check_eq "flag 1 again: the next request shows it disabled" \
    "_Démarrer le serveur disabled" "$(entry "_Démarrer le serveur")"
check_eq "\"Acceder\" is left as the start set it" "A_cceder enabled" "$(entry "A_cceder")"

# A value of another type: the error is shown, then the menu comes in the stopped state, so that
# "Quitter" and "Démarrer le serveur" stay within reach. The host's call waits for the box.
write_flag_raw '1, 2'
layout >"$E2E_TMP/layout" &
asking=$!
check_within "LServeur of another type: the host's request shows the error box \"Malvorin\"" \
    has_window Malvorin
dismiss Malvorin
wait "$asking"
check_eq "... then the host gets the menu, \"Démarrer le serveur\" enabled" \
    "_Démarrer le serveur enabled" "$(entry_in "_Démarrer le serveur" <"$E2E_TMP/layout")"
$SNI contextmenu $item &
asking=$!
check_within "... and the host's ContextMenu shows the error box too" has_window Malvorin
dismiss Malvorin
check_within "... then opens the menu" menu_open
wait "$asking"
close_menu

# Hosts that leave the menu to the item call ContextMenu: the utility shows its own, at the pointer,
# after reading the flag.
write_flag_raw 0
clear_launches
move_pointer 300 200
$SNI contextmenu $item
check_within "the host's ContextMenu opens the menu" menu_open
check_eq "... at the pointer" "300 200" "$(geometry "$(app_popups | head -n1)" | cut -d' ' -f1-2)"
choose D
check_within "... read the flag 0 first: \"D\" starts the pack" launched_at_least 2
check_eq "... MySQL then Apache" $'mysql/bin/mysqld\napache/apache' "$(launches)"
wait_for flag_is 1

clear_launches
$SNI click $item "A_rreter le serveur"
check_within "the host's click on \"Arreter le serveur\" launches both stop commands" \
    launched_at_least 2
check_eq "... mysqladmin first, then apache -k stop" "$STOPS" "$(launches)"
check_within "... and stores the flag 0" flag_is 0
check_eq "... and disables \"Acceder\"" "A_cceder disabled" "$(entry "A_cceder")"

$SNI click $item "_Quitter"
check "the host's click on \"Quitter\" ends the utility" wait_exit
check_eq "... with exit code 0" 0 "$APP_STATUS"
check_within "... and its item leaves the watcher" item_gone

done_testing
