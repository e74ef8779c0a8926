#!/bin/bash
# SPDX-License-Identifier: MIT
# The built utility on a real pack (Debian's Apache, MariaDB, PHP and phpMyAdmin, laid out by
# pack/make-pack in a fresh folder), driven through its tray menu under Xvfb with trayer, in a
# network namespace of its own so that port 80 is ours and all traffic stays on its loopback. The
# attacks the pack must hold against are run on it too: a page on a foreign name (DNS rebinding),
# another local account (a throw-away user made here and removed at the end), the database's own
# account planting a symlink for root, and folder names the servers cannot take.
# Usage: bash real_pack_test.sh MALVORIN_BINARY
set -u

if [ -z "${REAL_PACK_NAMESPACE:-}" ]; then
    if [ "$(id -u)" -ne 0 ]; then
        echo "this suite runs as root: a network namespace of its own, and the servers' own users" >&2
        exit 2
    fi
    # The machine's network namespace stays at hand (descriptor 9) for the display.
    exec 9</proc/self/ns/net
    exec unshare --net env REAL_PACK_NAMESPACE=1 bash "$0" "$@"
fi
E2E_TIMEOUT=${E2E_TIMEOUT:-20}
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
top=$(cd "$(dirname "$0")/../.." && pwd)
E2E_MACHINE_NET=/proc/self/fd/9
E2E_NETNS=$$ # the whole suite runs in its own network namespace
ip link set lo up

make_home
work=$E2E_TMP
pack=$work/pack
E2E_PACK=$pack
socket=$pack/mysql/run/mysqld.sock
stranger='' developer=''
cleanup() {
    [ -n "$stranger" ] && userdel "$stranger" 2>/dev/null
    [ -n "$developer" ] && userdel "$developer" 2>/dev/null
    [ -n "$APP_PID" ] && stop_pid "$APP_PID"
    if [ -d "$pack" ]; then
        (cd "$pack" && mysql/bin/mysqladmin -u root shutdown && apache/apache -k stop) >/dev/null 2>&1
        wait_for no_pack_pids
        for pid in $(pack_pids "$pack"); do kill -9 "$pid" 2>/dev/null; done
    fi
    e2e_cleanup
}
trap cleanup EXIT
no_pack_pids() { [ -z "$(pack_pids "$pack")" ]; }
# Another account of the machine. It may pass through the test's 0700 folder, as through a home it
# could enter: only the pack's own permissions keep it out. Its own folder holds its cookies.
stranger=malvorin-t$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$stranger" || fail "useradd $stranger"
setfacl -m "u:$stranger:x" "$work"
mkdir -m 0700 "$work/stranger"
chown "$stranger:" "$work/stranger"
as_stranger() { setpriv --reuid="$stranger" --regid="$stranger" --clear-groups "$@" 2>&1; }

# --- the pack --------------------------------------------------------------------------------
# The temporary folder is 0700, like a home: make-pack must let www-data and mysql through.
start_clock
if ! "$top/pack/make-pack" "$pack"; then
    fail "pack/make-pack makes the pack"
    done_testing
fi
note "pack made in $(elapsed)"
world_writable=$(find "$pack" ! -type l ! -type s -perm -0002)
check "nothing of the pack is world-writable" test -z "$world_writable"
password=$(cat "$pack/mysql/root-password")
check "the database's password for TCP is generated, readable by root and the server only (0640 root:mysql)" \
    test "${#password}" -ge 16 -a "$(stat -c %a:%U:%G "$pack/mysql/root-password")" = 640:root:mysql

# Folder names: the servers split a path on blanks and end their strings at a quote. Such a folder
# is refused, and nothing is made; letters beyond ASCII and the usual signs are taken.
refused_and_nothing_made() {
    [ "$code" -eq 1 ] && grep -q "cannot take this folder" <<<"$refusal" && [ ! -e "$work/names" ]
}
for name in "pack with space" 'pack"quote' "pack\\backslash" 'pack$dollar' 'pack%percent'; do
    refusal=$("$top/pack/make-pack" "$work/names/$name" 2>&1)
    code=$?
    check "make-pack refuses the folder '$name', saying why, and makes nothing" refused_and_nothing_made
done
# ... and a start page of the developer's own there is neither replaced nor shadowed.
mine=$work/names/projet-é_1.2+x@y~
mkdir -p "$mine/www"
echo "my own start page" >"$mine/www/index.html"
takes_the_folder() { "$top/pack/make-pack" "$mine" >/dev/null && [ -x "$mine/mysql/bin/mysqld" ]; }
check "make-pack takes a folder named 'projet-é_1.2+x@y~'" takes_the_folder
own_start_page_kept() { [ "$(cat "$mine/www/index.html")" = "my own start page" ] && [ ! -e "$mine/www/index.php" ]; }
check "  ... and keeps the developer's own index.html, adding no index.php over it" own_start_page_kept
rm -rf "$work/names"

# The database's own account plants a symlink where make-pack's installer writes its log, pointing
# at a file only root may write and at a new file in a folder only root may enter. make-pack, run
# by root, must write through neither when it prepares the data folder again.
mkdir -m 0700 "$work/root-only"
echo "root's own" >"$work/root-only/file"
chmod 0600 "$work/root-only/file"
as_mysql() { setpriv --reuid=mysql --regid=mysql --init-groups "$@"; }
root_only_untouched() { [ "$(cat "$work/root-only/file")" = "root's own" ] && [ ! -e "$work/root-only/new" ]; }
for target in "$work/root-only/file" "$work/root-only/new"; do
    as_mysql rm -rf "$pack/mysql/fresh/data"
    as_mysql ln -sfn "$target" "$pack/mysql/log/install.log"
    "$top/pack/make-pack" "$pack" >/dev/null 2>&1
    check "a symlink planted by mysql in mysql/log, to ${target#"$work"/}: root's make-pack writes nothing through it" \
        root_only_untouched
done
as_mysql rm "$pack/mysql/log/install.log"
prepared_again() { "$top/pack/make-pack" "$pack" >/dev/null && [ "$(stat -c %U "$pack/mysql/fresh/data/mysql")" = mysql ]; }
check "make-pack prepares the data folder again, as mysql" prepared_again

# --- display and tray ------------------------------------------------------------------------
start_display
start_tray

# --- what the running stack must show --------------------------------------------------------
fetch() { curl -sS --max-time 10 "http://127.0.0.1$1"; }
serves() { fetch "$1" 2>/dev/null | grep -q "$2"; }
sql() { mariadb --no-defaults -u root --socket="$socket" -N -B -e "$1" 2>/dev/null; }
port_open() { ss -Hltn "sport = :$1" | grep -q .; }
servers_up() { serves / "le serveur local fonctionne" && [ "$(sql 'SELECT 1')" = 1 ]; }
servers_gone() { ! port_open 80 && ! port_open 3306 && [ ! -e "$socket" ] && no_pack_pids; }

# phpmyadmin_login PASSWORD [HOST]: logs in as root with PASSWORD, sending HOST as the request's
# name (phpMyAdmin's own, phpmyadmin.localhost, unless given), and shows what phpMyAdmin then
# answers, with the headers. The other account does it: the pack's owner is let in without one.
phpmyadmin_login() {
    local jar=$work/stranger/cookies page token session host=${2:-phpmyadmin.localhost}
    as_stranger rm -f "$jar"
    page=$(as_stranger curl -sS --max-time 10 -H "Host: $host" -c "$jar" -b "$jar" http://127.0.0.1/)
    token=$(grep -o 'name="token" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    session=$(grep -o 'name="set_session" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    as_stranger curl -sS --max-time 20 -i -L -H "Host: $host" -c "$jar" -b "$jar" --data-urlencode pma_username=root \
        --data-urlencode "pma_password=$1" --data-urlencode server=1 --data-urlencode "token=$token" \
        --data-urlencode "set_session=$session" --data-urlencode route=/ \
        http://127.0.0.1/index.php
}
status_for() { # status_for HOST [CURL OPTIONS...] PATH: the HTTP status of PATH asked for with HOST
    local host=$1
    shift
    curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -H "Host: $host" "${@:1:$#-1}" "http://127.0.0.1${*: -1}"
}

redirected_bare() {
    grep -q "^Location: http://phpmyadmin.localhost/\s*$" <<<"$answer" && ! grep -qi "token\|^set-cookie" <<<"$answer"
}
misdirected_without_session() { grep -q "^HTTP/1.1 421" <<<"$login" && ! grep -qi "^set-cookie" <<<"$login"; }
check_running_stack() {
    check "http://127.0.0.1/ serves the start page" serves / "le serveur local fonctionne"
    local status
    status=$(fetch /status.php)
    check "a PHP page runs, and reaches MariaDB as localhost" \
        grep -q "^PHP 8.* runs" <<<"$status"
    check "  ... which computes 6 * 7 = 42 through the pack's socket" grep -q "answers: 42$" <<<"$status"
    check "http://phpmyadmin.localhost/ serves another account phpMyAdmin's login page" \
        grep -q '<title>phpMyAdmin</title>' <<<"$(as_stranger curl -sS --max-time 10 http://phpmyadmin.localhost/)"
    check "  ... and lets the pack's owner (root, who started it) in without a password, as root on the socket" \
        grep -q "Localhost via UNIX socket" <<<"$(curl -sS --max-time 20 -L http://phpmyadmin.localhost/)"
    local host answer
    for host in 127.0.0.1 localhost; do
        answer=$(curl -sS --max-time 10 -i "http://$host/phpmyadmin")
        check "http://$host/phpmyadmin (the menu's link) leads there, with no page, token or cookie of phpMyAdmin" \
            redirected_bare
    done
    check "  ... and so do its other addresses" test "$(curl -sS --max-time 10 -o /dev/null -w '%{redirect_url}' \
        'http://127.0.0.1/phpmyadmin/index.php?route=/sql')" = 'http://phpmyadmin.localhost/index.php?route=/sql'
    check "phpMyAdmin lets root in with the pack's password, through the pack's socket" \
        grep -q "Localhost via UNIX socket" <<<"$(phpmyadmin_login "$password")"
    check "  ... and not without one" grep -q "Login without a password is forbidden" <<<"$(phpmyadmin_login '')"
    check "  ... nor with a wrong one" grep -q "Access denied for user &#039;root&#039;@&#039;localhost&#039;" \
        <<<"$(phpmyadmin_login wrong)"
    check "mariadb -u root through the pack's socket answers SELECT 1" test "$(sql 'SELECT 1')" = 1
    local listeners
    listeners=$(ss -Hltnp | grep -E '"(apache2|mariadbd)"')
    check "Apache listens on 127.0.0.1:80" grep -q " 127.0.0.1:80 " <<<"$listeners"
    check "Apache listens on [::1]:80 too" grep -qF " [::1]:80 " <<<"$listeners"
    check "MariaDB listens on 127.0.0.1:3306" grep -q " 127.0.0.1:3306 " <<<"$listeners"
    check "nothing of the pack listens on another address" \
        test -z "$(awk '$4 !~ /^127\.0\.0\.1:/ && $4 !~ /^\[::1\]:(80|443)$/' <<<"$listeners")"
    check "the database's accounts are root on this machine only" test -z \
        "$(sql "SELECT CONCAT(User, '@', Host) FROM mysql.global_priv WHERE User <> 'mariadb.sys' AND NOT (User = 'root' AND Host IN ('localhost', '127.0.0.1', '::1'))")"
    for host in 127.0.0.1 localhost '[::1]' 'localhost:80'; do
        check "the pack's own name '$host' is served" test "$(status_for "$host" /)" = 200
    done
    check "a name under .localhost is the pack's too: without its project folder, 404, not 421" \
        test "$(status_for no-such-project.localhost /)" = 404
    for host in rebind.attacker.example localhost.attacker.example 127.0.0.1.nip.io; do
        check "a foreign name '$host' (DNS rebinding) gets 421 for the start page and phpMyAdmin" \
            test "$(status_for "$host" /)/$(status_for "$host" /phpmyadmin/index.php)" = 421/421
    done
    check "  ... and so does a request with no name at all (HTTP/1.0)" test "$(status_for '' -0 /)" = 421
    check "  ... and one for '.localhost', whose first label is empty: no project there" \
        test "$(status_for .localhost /)" = 421
    local login
    login=$(phpmyadmin_login "$password" rebind.attacker.example)
    check "  ... and the rebinding login is refused, though it has the password: no session" \
        misdirected_without_session
    check "TRACE is refused" test "$(status_for 127.0.0.1 -X TRACE /)" = 405
    check "CONNECT (a tunnel to the database's port) is refused" \
        grep -q "^HTTP/1.1 403 " <<<"$(printf 'CONNECT 127.0.0.1:3306 HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n' |
            curl -sS --max-time 10 telnet://127.0.0.1:80)"
    check "Apache's children run as www-data, MariaDB as mysql" test \
        "$(ps -o user= -p "$(pack_pids "$pack" | paste -sd,)" | sort | uniq -c | awk '{print $2}' | paste -sd' ')" \
        = "mysql root www-data"
}

# --- the run ---------------------------------------------------------------------------------
start_clock
start_app
check_within "the utility's icon docks in the tray" icon_docked
check_timed "both servers up after the start at launch" servers_up
check "the flag is 1 after the start" flag_is 1
check_running_stack
check "the first start logs no warning about ignored privilege entries" \
    not grep -q "ignored in --skip-name-resolve mode" "$pack/$MYSQL_LOG"

note "Another account of the machine"
as_root_over_tcp() { # PASSWORD: the database's answer to root over TCP with PASSWORD
    as_stranger mariadb --no-defaults -h 127.0.0.1 -P 3306 -u root --password="$1" -N -B -e 'SELECT CURRENT_USER()'
}
check "it is refused as root over TCP without a password" \
    grep -q "Access denied for user 'root'@'127.0.0.1' (using password: NO)" <<<"$(as_root_over_tcp '')"
check "  ... and with a wrong one" grep -q "Access denied" <<<"$(as_root_over_tcp wrong)"
check "  ... while the pack's password lets it in (the password is what keeps it out)" \
    test "$(as_root_over_tcp "$password")" = root@127.0.0.1
check "it cannot reach root's socket, which takes no password: its folder is closed to it" \
    grep -q "through socket .*(13)" <<<"$(as_stranger mariadb --no-defaults --socket="$socket" -u root -e 'SELECT 1')"
check "it cannot read the password's file" grep -q "Permission denied" <<<"$(as_stranger cat "$pack/mysql/root-password")"
# Even with the password, the server reads and writes no file outside its own folder of the pack.
tcp_sql() { mariadb --no-defaults -h 127.0.0.1 -u root --password="$password" --local-infile=1 -N -B -e "$1" 2>&1; }
check "the server's files for import and export are those of mysql/files/ only" \
    test "$(tcp_sql 'SELECT @@secure_file_priv')" = "$pack/mysql/files/"
check "  ... LOAD_FILE of a file of the machine gives nothing" test "$(tcp_sql "SELECT LOAD_FILE('/etc/passwd') IS NULL")" = 1
check "  ... INTO OUTFILE elsewhere is refused" \
    grep -q "secure-file-priv" <<<"$(tcp_sql "SELECT 1 INTO OUTFILE '$work/written-by-mariadb'")"
sql "CREATE DATABASE kept_across_make_pack; CREATE TABLE kept_across_make_pack.t (v TEXT); INSERT INTO kept_across_make_pack.t VALUES ('stored before the stop')" ||
    fail "storing a row"
# root over TCP is the account of applications: a flaw in one (SQL injection) gets its rights. It
# must not change where the server writes (a general log named www/shell.php is PHP that Apache
# runs as the pack's owner), nor give itself more rights through the server's own tables.
for attack in "SET GLOBAL general_log_file = '$pack/www/shell.php'" \
    "SET GLOBAL slow_query_log_file = '$pack/www/shell.php'" \
    "UPDATE mysql.global_priv SET Priv = '{}' WHERE User = 'nobody'" \
    "INSERT INTO mysql.proc SELECT * FROM mysql.proc WHERE FALSE" \
    "RENAME USER 'root'@'localhost' TO 'mine'@'127.0.0.1'" \
    "GRANT ALL ON mysql.* TO 'root'@'127.0.0.1'" \
    "CREATE DEFINER = 'root'@'localhost' PROCEDURE sys.p() SET GLOBAL general_log = 1"; do
    check "root over TCP is refused: $attack" grep -q "^ERROR .*denied" <<<"$(tcp_sql "$attack")"
done
check "  ... and nothing was written into www/" test ! -e "$pack/www/shell.php"
check "  ... while it does what applications do: a database, its tables and rows, grants on it" \
    test "$(tcp_sql "CREATE DATABASE wordpress; CREATE TABLE wordpress.wp_options (name VARCHAR(64) PRIMARY KEY, value TEXT);
        INSERT INTO wordpress.wp_options VALUES ('siteurl', 'http://wordpress.localhost');
        ALTER TABLE wordpress.wp_options ADD INDEX (value(10)); GRANT SELECT ON wordpress.* TO 'root'@'::1';
        SELECT value FROM wordpress.wp_options; DROP DATABASE wordpress")" = http://wordpress.localhost
check "  ... and reads the server's own tables" test "$(tcp_sql "SELECT COUNT(*) > 0 FROM mysql.global_priv")" = 1
cannot_move_the_general_log() {
    ! sql "SET GLOBAL general_log_file = '$pack/mysql/log/general.log'" &&
        [ "$(sql "SELECT @@general_log_file")" != "$pack/mysql/log/general.log" ]
}
check "root on the socket has no administration right either: it cannot move the general log" \
    cannot_move_the_general_log
check "  ... LOAD DATA LOCAL (the client's files) is refused" \
    grep -q "ERROR" <<<"$(tcp_sql "LOAD DATA LOCAL INFILE '/etc/passwd' INTO TABLE kept_across_make_pack.t")"
check "  ... and loaded nothing" test "$(sql 'SELECT COUNT(*) FROM kept_across_make_pack.t')" = 1

note "A site per project, mail caught, PHP's extensions"
# A project on Debian's Slim framework, which wants to own "/": its routes go through index.php by
# the rewrite rules of its .htaccess, the ones Slim's documentation gives for Apache.
mkdir "$pack/www/slimapp"
cat >"$pack/www/slimapp/index.php" <<'PHP'
<?php
require '/usr/share/php/Slim/autoload.php';
$app = new \Slim\App();
$app->get('/hello/{name}', function ($request, $response, $args) {
    return $response->write('Hello, ' . $args['name'] . ', from Slim');
});
$app->run();
PHP
project() { curl -sS --max-time 10 "http://slimapp.localhost$1"; }
check "without its .htaccess, a project's pretty URL is not found" \
    grep -q "Not Found" <<<"$(project /hello/world)"
printf '%s\n' 'RewriteEngine On' 'RewriteCond %{REQUEST_FILENAME} !-f' \
    'RewriteCond %{REQUEST_FILENAME} !-d' 'RewriteRule ^ index.php [QSA,L]' >"$pack/www/slimapp/.htaccess"
check "with it, http://slimapp.localhost/hello/world is Slim's route" \
    test "$(project /hello/world)" = "Hello, world, from Slim"
check "  ... and the project owns its whole site: /phpmyadmin/ there is Slim's page not found" \
    grep -q "Page Not Found" <<<"$(project /phpmyadmin/)"
check "http://127.0.0.1/ is still the start page, which links the project" \
    grep -q '<a href="http://slimapp.localhost/">' <<<"$(fetch /)"
# Mail sent by Debian's PHPMailer through PHP's mail().
cat >"$pack/www/mailer.php" <<'PHP'
<?php
require '/usr/share/php/libphp-phpmailer/autoload.php';
$mail = new PHPMailer\PHPMailer\PHPMailer(true);
$mail->isMail();
$mail->CharSet = 'UTF-8';
$mail->setFrom('app@example.org', 'Application');
$mail->addAddress('dev@example.org', 'Développeuse');
$mail->Subject = 'Bienvenue à bord';
$mail->Body = 'Votre compte est prêt.';
$mail->send();
echo "sent\n";
PHP
check "PHPMailer sends a message through mail()" test "$(fetch /mailer.php)" = sent
messages=("$pack"/mail/*.eml)
caught_once() { [ ${#messages[@]} -eq 1 ] && grep -q "^X-Mailer: PHPMailer" "${messages[0]}"; }
check "  ... which is caught as one .eml file in the pack's mail/" caught_once
mail_password=$(cat "$pack/apache/mail-password")
mailbox() { curl -sS --max-time 10 -u "me:$mail_password" "http://mail.localhost$1"; }
check "the caught mail's page lists it: subject, recipient, with a link to it" \
    grep -q "Développeuse &lt;dev@example.org&gt;</td>.*<a href=\"/?message=${messages[0]##*/}\">Bienvenue à bord</a>" \
    <<<"$(mailbox / | tr -d '\n')"
message=$(curl -sS --max-time 10 -i -u "me:$mail_password" "http://mail.localhost/?message=${messages[0]##*/}&part=raw")
served_as_plain_text() {
    grep -q "^Subject: " <<<"$message" && grep -qi "^Content-Type: text/plain" <<<"$message" &&
        grep -qi "^X-Content-Type-Options: nosniff" <<<"$message"
}
check "  ... which serves the message as plain text, never sniffed for HTML" served_as_plain_text
check "  ... and no file but a caught message" \
    test "$(curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -u "me:$mail_password" \
        'http://mail.localhost/?message=../mysql/root-password')" = 404
start_page_links_the_mail() {
    ! grep -q "Bienvenue" <<<"$(fetch /)" && grep -q "<a href=\"http://mail.localhost/\">" <<<"$(fetch /)"
}
check "the start page no longer shows the mail, only the link to its page" start_page_links_the_mail
check "http://127.0.0.1/mail/NAME leads to the mail's own origin" test "$(curl -sS --max-time 10 -o /dev/null \
    -w '%{redirect_url}' "http://127.0.0.1/mail/x.eml")" = http://mail.localhost/x.eml
check "another account gets neither the list nor a message without the password: 401" \
    test "$(as_stranger curl -sS --max-time 10 -o /dev/null -w '%{http_code}' http://mail.localhost/)/$(as_stranger \
        curl -sS --max-time 10 -o /dev/null -w '%{http_code}' -u me:wrong "http://mail.localhost/?message=${messages[0]##*/}")" = 401/401
mail_password_private() {
    grep -q "Permission denied" <<<"$(as_stranger cat "$pack/apache/mail-password")" &&
        [ "$(stat -c %a:%U:%G "$pack/apache/mail-password")" = 640:root:www-data ]
}
check "  ... nor can it read the password's file (0640 root:www-data)" mail_password_private
logs_private() {
    grep -q "Permission denied" <<<"$(as_stranger cat "$pack/apache/logs/access.log")" &&
        grep -q "Permission denied" <<<"$(as_stranger cat "$pack/$MYSQL_LOG")"
}
check "  ... nor the logs, where the pages' addresses are" logs_private
# A project's dot-files (its secrets, its history) are not served; /.well-known/ is.
mkdir -p "$pack/www/slimapp/.git" "$pack/www/slimapp/.well-known"
echo "DB_PASSWORD=secret" >"$pack/www/slimapp/.env"
echo "[core]" >"$pack/www/slimapp/.git/config"
echo "contact" >"$pack/www/slimapp/.well-known/security.txt"
for path in /slimapp/.env /slimapp/.git/config /slimapp/.git/; do
    check "http://127.0.0.1$path is refused (403)" test "$(status_for 127.0.0.1 "$path")" = 403
done
check "  ... and http://slimapp.localhost/.env too, its .htaccess routing all else to Slim" \
    test "$(status_for slimapp.localhost /.env)" = 403
check "  ... while /.well-known/ is served" test "$(project /.well-known/security.txt)" = contact
# Folders named after the pack's own origins are not projects: those names stay phpMyAdmin's and the mail's.
mkdir "$pack/www/phpmyadmin" "$pack/www/mail"
echo "a project's page" >"$pack/www/phpmyadmin/index.html"
origins_kept() {
    grep -q "<title>phpMyAdmin</title>" <<<"$(as_stranger curl -sS --max-time 10 http://phpmyadmin.localhost/)" &&
        ! grep -q "http://\(phpmyadmin\|mail\).localhost/\">\(phpmyadmin\|mail\).localhost" <<<"$(fetch /)"
}
check "a folder www/phpmyadmin does not take phpMyAdmin's origin, nor is it listed as a project" origins_kept
rm -r "$pack/www/phpmyadmin" "$pack/www/mail"
status=$(fetch /status.php)
for extension in bcmath curl gd intl mbstring mysqli pdo_mysql pdo_sqlite sqlite3 xml zip; do
    check "the status page shows PHP's extension $extension loaded" grep -qx "extension $extension: loaded" <<<"$status"
done

# Pages served with keep-alive, over one connection that Apache closes itself (the last request
# asks it to): Apache's side of it waits in TIME_WAIT on port 80.
connections=$(curl -sS --max-time 10 -o /dev/null -w '%{num_connects}' http://127.0.0.1/ \
    --next -o /dev/null -w '%{num_connects}' http://127.0.0.1/status.php \
    --next -o /dev/null -w '%{num_connects}' -H 'Connection: close' http://127.0.0.1/phpmyadmin/)
check "three pages over one keep-alive connection" test "$connections" = 100
time_wait_on_80() { ss -Htan state time-wait '( sport = :80 )' | grep -q .; }
check "  ... which Apache closed: TIME_WAIT on port 80" time_wait_on_80

note "Xdebug switched while the utility runs the servers"
# Apache restarts gracefully in the process that the utility follows: the stop below still stops it.
switched_while_running() { # on|off, what bin/xdebug then says of Apache's PHP
    "$pack/bin/xdebug" "$1" | grep -qx "xdebug: Apache's PHP has it $2" && icon_shows_running && flag_is 1
}
check "bin/xdebug on loads Xdebug in Apache's PHP, the utility still showing both servers running" \
    switched_while_running on loaded
check "  ... and bin/xdebug off unloads it, likewise" switched_while_running off "not loaded"

note "Arreter le serveur"
start_clock
open_menu && choose r
check_timed "port 80, port 3306 and the socket closed, both servers' processes gone" servers_gone ||
    { ss -Hltnp; ps -o pid=,user=,args= -p "$(pack_pids "$pack" | paste -sd,)"; } 2>&1 | sed 's/^/#   /'
check "the flag is 0 after the stop" flag_is 0

# A pack made by an earlier make-pack: root over TCP without a password, an entry for the host
# name, no password file, no folder for files. Renewing it must harden it and keep its data. No
# account may write the server's own tables: the server does, in its bootstrap mode, as mysql.
as_mysql /usr/sbin/mariadbd --defaults-file="$pack/mysql/my.cnf" --datadir="$pack/mysql/data" --bootstrap \
    >"$work/bootstrap.log" 2>&1 <<SQL || fail "making the pack an earlier one"
UPDATE mysql.global_priv SET Priv = JSON_SET(Priv, '\$.authentication_string', '') WHERE User = 'root' AND Host = '127.0.0.1';
INSERT INTO mysql.proxies_priv VALUES ('$(hostname)', 'root', '', '', 1, '', NOW());
SQL

# Making the pack again renews its programs and configuration and keeps its databases.
rm -r "$pack/mysql/root-password" "$pack/mysql/files"
"$top/pack/make-pack" "$pack" >/dev/null || fail "pack/make-pack on the existing pack"
check "make-pack gives it a new password" test "$(wc -c <"$pack/mysql/root-password")" -ge 17
# A password of the developer's own, with what SQL and the shell would take as their own, between
# blanks: the server is given it as it is, the blanks around it aside.
password="it's \"mine\" \\'); DROP USER root; -- \$HOME %s"
printf '  %s \t\n' "$password" >"$pack/mysql/root-password"

note "Démarrer le serveur, at once"
check "TIME_WAIT on port 80 is still there at the start" time_wait_on_80
start_clock
open_menu && choose D
check_timed "both servers back" servers_up
check "  ... and no refusal message" no_window Erreur
check "the flag is 1 after the start" flag_is 1
check "the data stored before survives the stop, make-pack and the restart" \
    test "$(sql "SELECT v FROM kept_across_make_pack.t")" = "stored before the stop"
tcp_root_needs_the_password() {
    [ "$(as_root_over_tcp "")" != root@127.0.0.1 ] && [ "$(as_root_over_tcp "$password")" = root@127.0.0.1 ]
}
check "the earlier pack is hardened: root over TCP needs the password of the file" tcp_root_needs_the_password
check "  ... and the host name's entry is gone" \
    test "$(sql "SELECT COUNT(*) FROM mysql.proxies_priv WHERE Host <> 'localhost'")" = 0
check_running_stack

note "Quitter"
start_clock
open_menu && choose Q
check_timed "both servers gone after quit" servers_gone
check "the utility exits" wait_exit
check_eq "  ... with 0" 0 "$APP_STATUS"
check "the flag is 0 after quit: the servers are stopped" flag_is 0
# The launcher's "-k stop" reads the pid file itself: with no server it says so, as apache2 does,
# and what is not a process id is never handed to kill.
check "apache -k stop on the stopped pack: not running" \
    test "$(cd "$pack" && apache/apache -k stop 2>&1; echo "status $?")" = "$(printf 'httpd (no pid file) not running\nstatus 0')"
echo 12abc >"$pack/$APACHE_PID"
check "  ... and a pid file that holds no process id is refused" \
    grep -q "holds no process id" <<<"$(cd "$pack" && apache/apache -k stop 2>&1 || echo "status $?")"
rm "$pack/$APACHE_PID"

note "A pack made and started by a developer who is not root"
# Its own copy of make-pack, as an installed one would be, and a 0700 home that the other account
# may pass through: only the pack's own permissions keep that account out.
developer=malvorin-d$$
useradd --system --shell /usr/sbin/nologin --home-dir "$work/developer" "$developer" || fail "useradd $developer"
mkdir -m 0700 "$work/developer"
cp -r "$top/pack" "$work/developer/tools"
chown -R "$developer:" "$work/developer"
setfacl -m "u:$developer:x" "$work"
setfacl -m "u:$stranger:x" "$work/developer"
as_developer() { setpriv --reuid="$developer" --regid="$developer" --init-groups env HOME="$work/developer" "$@"; }
pack=$work/developer/pack socket=$work/developer/pack/mysql/run/mysqld.sock
check "make-pack makes the developer's pack" as_developer "$work/developer/tools/make-pack" "$pack" >/dev/null
password=$(cat "$pack/mysql/root-password")
check "the password's files, the logs and the folder of Xdebug's socket are the developer's alone" \
    test "$(stat -c %a:%U "$pack/mysql/root-password" "$pack/apache/mail-password" "$pack/apache/logs" "$pack/mysql/log" \
        "$pack/php/debug" | sort -u)" = "$(printf '600:%s\n700:%s' "$developer" "$developer")"
sysctl -qw net.ipv4.ip_unprivileged_port_start=80
# Another account takes port 3306 before the pack's MariaDB, with a server that would ask for the
# password in clear text; it notes every connection it gets.
setpriv --reuid="$stranger" --regid="$stranger" --clear-groups /usr/bin/python3 -c '
import socket
server = socket.create_server(("127.0.0.1", 3306))
print("listening", flush=True)
while True:
    server.accept()
    print("connection", flush=True)' >"$work/squatter" 2>&1 &
squatter=$!
track "$squatter"
wait_for port_open 3306
as_developer sh -c 'cd "$1" && apache/apache' sh "$pack"
developers_mysqld() { as_developer sh -c 'cd "$1" && exec timeout 60 mysql/bin/mysqld' sh "$pack" >/dev/null 2>&1; }
refused_to_bind() { ! developers_mysqld && grep -q "Bind on TCP/IP port" "$pack/$MYSQL_LOG"; }
check "with port 3306 taken by another account, the developer's MariaDB does not start: it ends with a failure, saying why" \
    refused_to_bind
squatter_never_reached() {
    ! grep -q "via UNIX socket" <<<"$(phpmyadmin_login "$password")" && [ "$(cat "$work/squatter")" = listening ]
}
check "  ... and phpMyAdmin, given the password, never reaches the squatter: it talks through the pack's socket only" \
    squatter_never_reached
stop_pid "$squatter"
# A password's file that holds only blanks is replaced at the start.
echo "   " >"$pack/mysql/root-password"
as_developer sh -c 'cd "$1" && { mysql/bin/mysqld >/dev/null 2>&1 & }' sh "$pack"
start_clock
check_timed "both servers up, started by the developer" servers_up
check "  ... and run as the developer" test "$(ps -o user= -p "$(pack_pids "$pack" | paste -sd,)" | sort -u)" = "$developer"
password=$(cat "$pack/mysql/root-password")
check "a password's file of blanks is given a new password, the developer's alone (0600)" \
    test "${#password}" -ge 16 -a "$(stat -c %a:%U "$pack/mysql/root-password")" = "600:$developer"
check "  ... which is root's over TCP" test "$(as_root_over_tcp "$password")" = root@127.0.0.1
check "  ... and phpMyAdmin's, through the socket" grep -q "Localhost via UNIX socket" <<<"$(phpmyadmin_login "$password")"
# The developer's pack is the developer's: root is another account here.
developer_let_in() {
    grep -q "Localhost via UNIX socket" <<<"$(as_developer curl -sS --max-time 20 -L http://phpmyadmin.localhost/)" &&
        [ "$(as_developer curl -sS --max-time 20 -o /dev/null -w "%{http_code}" http://status.localhost/)" = 200 ]
}
check "the developer is let into phpMyAdmin and the status page without a password" developer_let_in
# A page of the developer's that fetches an address, as one does for its visitors, runs as the
# developer too; so does a program that it starts.
cat >"$pack/www/fetch.php" <<'PHP'
<?php
$asking = ['http' => ['ignore_errors' => true, 'header' => 'Host: status.localhost']];
@file_get_contents('http://127.0.0.1/', false, stream_context_create($asking));
echo explode(' ', $http_response_header[0] ?? 'none none')[1], ' ',
    shell_exec('curl -sS -o /dev/null -w "%{http_code}" http://status.localhost/');
PHP
check_eq "  ... but not a page of the developer's that fetches the status page, nor a program that the page starts" \
    "401 401" "$(fetch /fetch.php)"
root_asked() {
    grep -q "<title>phpMyAdmin</title>" <<<"$(curl -sS --max-time 20 http://phpmyadmin.localhost/)" &&
        [ "$(curl -sS --max-time 20 -o /dev/null -w "%{http_code}" http://status.localhost/)" = 401 ]
}
check "  ... while root gets phpMyAdmin's login page and the status page's refusal" root_asked
check "PHP reaches the database through root's socket" grep -q "answers: 42$" <<<"$(fetch /status.php)"
check "the developer is the database's root through the socket, without a password" \
    test "$(as_developer mariadb --no-defaults --socket="$socket" -u root -N -B -e 'SELECT CURRENT_USER()')" = root@localhost
check "another account cannot reach root's socket" \
    grep -q "through socket .*(13)" <<<"$(as_stranger mariadb --no-defaults --socket="$socket" -u root -e 'SELECT 1')"
check "  ... nor be root over TCP without the password" grep -q "Access denied" <<<"$(as_root_over_tcp '')"
check "  ... nor read the password's file" grep -q "Permission denied" <<<"$(as_stranger cat "$pack/mysql/root-password")"
check "  ... and with the password, the server's files are those of mysql/files/ only" \
    test "$(tcp_sql 'SELECT @@secure_file_priv')" = "$pack/mysql/files/"
# Xdebug's switch on the status page: the developer's Apache runs the page as the developer, who
# may turn it. Another site's form in the developer's browser has the password, not the page's value.
echo '<?php echo extension_loaded("xdebug") ? "loaded" : "not loaded";' >"$pack/www/xdebug.php"
status_password=$(cat "$pack/apache/mail-password")
status_page() { curl -sS --max-time 20 -u "me:$status_password" "$@" http://status.localhost/; }
server_pids() { # the servers' main processes, by their pid files, while they live
    local file pid
    for file in "$pack/$MYSQL_PID" "$pack/$APACHE_PID"; do
        pid=$(cat "$file")
        if [ -d "/proc/$pid" ]; then echo "$pid"; else echo "$pid gone"; fi
    done | paste -sd' '
}
pids=$(server_pids)
page=$(status_page)
token=$(grep -o 'name="token" value="[^"]*"' <<<"$page" | cut -d'"' -f4)
check "the status page gives the developer a button that switches Xdebug on" \
    grep -qF '<input type="hidden" name="xdebug" value="on">' <<<"$page"
check_eq "  ... which a form without the page's value cannot press" "403 not loaded" \
    "$(status_page -o /dev/null -w '%{http_code}' -d xdebug=on -d token=forged) $(fetch /xdebug.php)"
check_eq "  ... nor another account, even with that value" "401 not loaded" \
    "$(as_stranger curl -sS --max-time 20 -o /dev/null -w '%{http_code}' -d xdebug=on -d "token=$token" \
        http://status.localhost/) $(fetch /xdebug.php)"
pressed_on() {
    [ "$(status_page -o /dev/null -w "%{http_code}" -d xdebug=on -d "token=$token")" = 303 ] &&
        [ "$(fetch /xdebug.php)" = loaded ] && grep -qF '<input type="hidden" name="xdebug" value="off">' <<<"$(status_page)"
}
check "pressed, it switches Xdebug on: Apache's PHP has it, and the page says so" pressed_on
check_eq "  ... MariaDB's and Apache's processes staying the same" "$pids" "$(server_pids)"
pressed_off() {
    [ "$(status_page -o /dev/null -w "%{http_code}" -d xdebug=off -d "token=$token")" = 303 ] &&
        [ "$(fetch /xdebug.php)" = "not loaded" ] && [ "$(server_pids)" = "$pids" ]
}
check "  ... and pressed again, it switches it off" pressed_off
# The start sets root's accounts; should that fail (here under a setting that makes password hashes
# of a form the accounts cannot take, old_passwords), the server says why in its log and stops,
# rather than run with the accounts as they were.
(cd "$pack" && as_developer mysql/bin/mysqladmin -u root shutdown) || fail "stopping the developer's MariaDB"
wait_for not port_open 3306
ended_by_itself() {
    local status=0
    as_developer sh -c "cd \"\$1\" && exec timeout 60 mysql/bin/mysqld --old-passwords=1" sh "$pack" >/dev/null 2>&1 ||
        status=$?
    [ "$status" -eq 1 ] && ! port_open 3306 && [ ! -e "$socket" ] &&
        [ "$(grep -c "initiated by: \[boot\] @  \[\]): Normal shutdown" "$pack/$MYSQL_LOG")" = 1 ]
}
check "a start that cannot set root's password ends by itself, with a failure (1), nothing listening, its log saying so" \
    ended_by_itself
(cd "$pack" && as_developer apache/apache -k stop) || fail "stopping the developer's Apache"
check_within "both stopped" servers_gone

if [ "$E2E_FAILED" -ne 0 ]; then
    note "Apache's and MariaDB's logs:"
    tail -n 20 "$pack/$APACHE_LOG" "$pack/$MYSQL_LOG" 2>&1 | sed 's/^/#   /'
fi
done_testing
