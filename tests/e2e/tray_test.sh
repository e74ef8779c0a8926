#!/bin/bash
# SPDX-License-Identifier: MIT
# The tray on a real XEmbed tray host (trayer): docking, the two images as seen on screen, the menu
# gestures, the access letters, the flag read at every opening, and the tray answering while a
# message box or the about window is up.
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
start_display
start_tray
make_pack
new_netns

STOPS=$'mysql/bin/mysqladmin -u root shutdown\napache/apache -k stop'
STARTS=$'mysql/bin/mysqld\napache/apache'

# start_running: a fresh user, a utility whose start at launch has gone through.
start_running() {
    make_home
    clear_launches
    start_app
    wait_for icon_docked && wait_for launched_at_least 2 && wait_for flag_is 1
}

# reopen_and_close: a full round trip through the utility's event loop, so that every key and click
# sent before it has been handled.
reopen_and_close() { open_menu && close_menu; }

note "launch, images, gestures, stop and quit"
start_running
check "the icon docks in trayer's panel, once" test "$(icon_count)" -eq 1
check_eq "the start at launch runs MySQL then Apache" "$STARTS" "$(launches)"
check_eq "the start at launch stores the flag 1" "1" "$(flag)"
check_within "the tray shows the running image: a green gem, no red" icon_shows_running
check_never "the main window never shows" 1 app_shows_a_window

move_pointer 400 300
point_at_icon >/dev/null
check_within "resting on the icon shows its tooltip" app_tooltip_shown
move_pointer 400 300
wait_for -t 3 not app_tooltip_shown

for gesture in "click 1" "click --repeat 2 --delay 80 1" "click 2"; do
    point_at_icon >/dev/null
    xdotool $gesture
    check_never "xdotool $gesture on the icon shows nothing" 1 app_shows_a_window
done
read -r px py <<<"$(point_at_icon)"
xdotool mousedown 3
check_never "a right press without release opens nothing" 1 app_shows_a_window
xdotool mouseup 3
check_within "the release of the right button opens the menu" menu_open
read -r mx my _ _ <<<"$(geometry "$(app_popups | head -n1)")"
check_eq "the menu's top-left corner is at the pointer" "$px $py" "$mx $my"
check_eq "no gesture launched anything" "$STARTS" "$(launches)"

# A second right click at the same spot within the double-click time arrives as a double click.
close_menu
read -r px py <<<"$(point_at_icon)"
xdotool mousemove "$px" "$py" click 3 sleep 0.15 key Escape sleep 0.05
closed_between=$(menu_closed && echo yes || echo no)
xdotool click 3
check_eq "a quick right click opens the menu and Escape closes it" yes "$closed_between"
check_within "a second right click at that spot right after opens the menu again" menu_open

choose D
check_never "\"D\" while the start entry is disabled leaves the menu open" 1 menu_closed
close_menu
reopen_and_close
check_never "... and launches nothing" 1 launched_at_least 3
check "... and shows no port message either" no_window Erreur

open_menu
choose r
check_within "\"r\" closes the menu" menu_closed
check_within "\"r\" launches both stop commands" launched_at_least 4
check_eq "... mysqladmin first, then apache -k stop" "$STARTS"$'\n'"$STOPS" "$(launches)"
check_within "\"r\" stores the flag 0" flag_is 0
check_within "the tray shows the stopped image: pure red #FF0000 over the gem" icon_shows_stopped

# Someone else stores 1: quit stops the servers, so it stores 0 like a stop.
write_flag_raw 1
open_menu
choose Q
check "\"Q\" ends the utility" wait_exit
check_eq "... with exit code 0" 0 "$APP_STATUS"
check_within "... and its icon leaves the tray" icon_gone
check_within "quit launches both stop commands" launched_at_least 6
check_eq "... in that order" "$STARTS"$'\n'"$STOPS"$'\n'"$STOPS" "$(launches)"
check_eq "quit stores the flag 0" "0" "$(flag)"

# The next launch meets port 80 held: its menu shows the pack stopped, and offers to start it.
clear_launches
hold_port 0.0.0.0
start_app
check_within "after that quit, a launch with port 80 held shows the window \"Erreur\"" \
    has_window Erreur
dismiss Erreur
open_menu
check_within "... and its menu shows the stopped image" icon_shows_stopped
choose D
check_within "... with \"Démarrer le serveur\" enabled: \"D\" tries again" has_window Erreur
dismiss Erreur
release_port
stop_app

note "the flag changed by another program between two openings"
start_running
write_flag_raw 0
open_menu
check_within "flag 0 from outside: the opening shows the stopped image" icon_shows_stopped
choose c
check_within "... and \"Acceder\" stays enabled (its submenu opens)" submenu_open
close_menu
open_menu
choose D
check_within "... and the start entry is enabled (\"D\" starts again)" launched_at_least 4
check_eq "... MySQL then Apache" "$STARTS"$'\n'"$STARTS" "$(launches)"
check_within "... and stores 1" flag_is 1

open_menu
choose r
wait_for launched_at_least 6 && wait_for flag_is 0 && wait_for menu_closed
write_flag_raw 1
open_menu
check_within "flag 1 from outside after a stop: the opening shows the running image" icon_shows_running
choose c
submenu_or_closed() { submenu_open || menu_closed; }
check_never "... while \"Acceder\" stays disabled (no submenu)" 1 submenu_or_closed
choose D
closed_or_launched() { menu_closed || launched_at_least 7; }
check_never "... and \"D\" is refused" 1 closed_or_launched
close_menu
reopen_and_close
check_never "... and nothing was launched" 1 launched_at_least 7

# Only the exact text 1 means running; the stored text is what the file holds after ini unquoting.
for raw in '01' '" 1"' 'oui' '""' '"1"'; do
    write_flag_raw "$raw"
    open_menu
    if [ "$raw" = '"1"' ]; then
        check_within "LServeur=$raw: the running image" icon_shows_running
    else
        check_within "LServeur=$raw: the stopped image" icon_shows_stopped
    fi
    close_menu
done
stop_app

note "a LServeur of another type"
start_running
wait_for icon_shows_running
for raw in '@ByteArray(1)' '1, 2'; do
    write_flag_raw "$raw"
    right_click_icon
    check_within "LServeur=$raw: the opening shows the error box \"Malvorin\"" has_window Malvorin
    check "... while the menu waits" menu_closed
    dismiss Malvorin
    check_within "... then the menu opens" menu_open
    check_within "... in the stopped state" icon_shows_stopped
    close_menu
done
right_click_icon
wait_for has_window Malvorin && dismiss Malvorin
wait_for menu_open
choose D
check_within "\"D\" starts from there, which stores a good value again" flag_is 1
check_within "... and the next opening shows the running image, without error" icon_shows_running
open_menu
check "... its menu opening at once" no_window Malvorin
choose Q
check "\"Quitter\" stays within reach" wait_exit
check_eq "... with exit code 0" 0 "$APP_STATUS"

note "launch with port 80 held"
for address in 0.0.0.0 127.0.0.1; do
    make_home
    clear_launches
    hold_port "$address"
    start_app
    check_within "port 80 held on $address: the window \"Erreur\" shows" has_window Erreur
    check "... while the icon stays in the tray" icon_docked
    check "... and nothing is stored" flag_is '<none>'
    open_menu
    choose A
    check_within "\"A Propos...\" while it is up, before the about window exists, says so" \
        has_window Information
    check "... and the utility goes on" app_running
    dismiss Information
    open_menu
    choose Q
    check "\"Quitter\" chosen while it is up ends the utility" wait_exit
    check_eq "... with exit code 0" 0 "$APP_STATUS"
    wait_for launched_at_least 2
    check_eq "... and neither server was started: only the stop commands ran" "$STOPS" "$(launches)"
    release_port
done

note "the about window"
start_running
open_menu
choose A
check_within "\"A\" shows the about window" has_window "A Propos de Quellbrook (Malvorin)"
open_menu
check "the menu still opens while the about window is up" menu_open
choose A
check_within "\"A\" again shows the error box \"Malvorin\"" has_window Malvorin
check_eq "... and the about window stays, alone" 1 "$(window_count "A Propos de Quellbrook (Malvorin)")"
dismiss Malvorin
check "... still there once the error is dismissed" has_window "A Propos de Quellbrook (Malvorin)"
open_menu
choose Q
check "\"Quitter\" while the about window is up ends the utility" wait_exit
check_eq "... with exit code 0" 0 "$APP_STATUS"

done_testing
