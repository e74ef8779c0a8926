# SPDX-License-Identifier: MIT
# shellcheck shell=sh
# What the pack's PHP reads of Debian's settings, shared by Apache's launcher and bin/php. Sourced:
# it runs no program until a folder must be made again.

# links_are FOLDER FILE...: FOLDER holds a link to each FILE, by its name, and nothing else.
links_are() {
    folder=$1
    shift
    for file in "$@"; do
        # shellcheck disable=SC3013 # Debian's sh, dash, has -ef
        [ -L "$folder/${file##*/}" ] && [ "$folder/${file##*/}" -ef "$file" ] || return 1
    done
    left=$#
    set -- "$folder"/* "$folder"/.[!.]* "$folder"/..?*
    for entry in "$@"; do
        if [ -e "$entry" ] || [ -L "$entry" ]; then left=$((left - 1)); fi
    done
    [ "$left" -eq 0 ]
}

# php_settings CONF_D FOLDER PACK: FOLDER, a folder of links to Debian's settings in CONF_D, which
# leaves out Xdebug's (php-xdebug enables it for every PHP, and it slows every page) unless the
# pack's switch, PACK/php/xdebug-on (which bin/xdebug turns), is there. Made again only when it
# differs (the switch turned, PHP or an extension installed or removed): looking at it takes no
# program. Made aside and moved into place, so that a PHP started meanwhile finds it whole or not at
# all.
php_settings() {
    links=
    for file in "$1"/*.ini; do
        case ${file##*/} in
            *xdebug.ini) ;;
            *) if [ -e "$file" ]; then links="$links $file"; fi ;;
        esac
    done
    if [ -e "$3/php/xdebug-on" ]; then links="$links $3/php/xdebug.ini"; fi
    # shellcheck disable=SC2086 # neither Debian's names nor the pack's path hold a blank
    if ! links_are "$2" $links; then
        mkdir -p "$2.$$"
        if [ -n "$links" ]; then ln -s $links "$2.$$"; fi
        rm -rf "$2"
        mv -T "$2.$$" "$2" 2>/dev/null || rm -rf "$2.$$"
    fi
}
