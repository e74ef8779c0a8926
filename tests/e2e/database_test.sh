#!/bin/bash
# SPDX-License-Identifier: MIT
# The pack's database against whoever holds its password (pack/make-pack in a fresh folder, its
# servers started by a developer who is not root, in a network namespace of the suite's own): SQL planted
# over TCP and read later by root on the socket (an application's page, phpMyAdmin, the command
# line) moves no file and gives no account more rights; the stop still stops the server; and a
# program of another account that takes 127.0.0.1:3306 while the pack's server is stopped, asking
# for the password in clear text, is sent none by the clients that the pack gives or configures.
# Usage: bash database_test.sh MALVORIN_BINARY
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
top=$(cd "$(dirname "$0")/../.." && pwd)

make_home
new_netns
# The pack of a developer who is not root, as the servers then run: the server writes where the
# developer may, www/ included. Another account of the machine may pass through the suite's folder
# as through a home it could enter: only the pack's own permissions keep it out.
developer=malvorin-v$$ stranger=malvorin-q$$
# The accounts are removed once the suite's processes, the squatter among them, have ended.
trap 'e2e_cleanup; userdel "$developer" 2>/dev/null; userdel "$stranger" 2>/dev/null' EXIT
useradd --system --shell /usr/sbin/nologin --home-dir "$E2E_TMP/developer" "$developer" || exit 2
useradd --system --no-create-home --shell /usr/sbin/nologin "$stranger" || exit 2
setfacl -m "u:$developer:x" -m "u:$stranger:x" "$E2E_TMP"
mkdir -m 0700 "$E2E_TMP/developer"
cp -r "$top/pack" "$E2E_TMP/developer/tools"
chown -R "$developer:" "$E2E_TMP/developer"
as_developer=(setpriv --reuid="$developer" --regid="$developer" --init-groups env HOME="$E2E_TMP/developer")
pack=$E2E_TMP/developer/pack
"${as_developer[@]}" "$E2E_TMP/developer/tools/make-pack" "$pack" >"$E2E_TMP/make-pack.log" 2>&1 ||
    { cat "$E2E_TMP/make-pack.log" >&2; echo "pack/make-pack failed" >&2; exit 2; }
in_netns sysctl -qw net.ipv4.ip_unprivileged_port_start=80

password=$(cat "$pack/mysql/root-password")
socket=$pack/mysql/run/mysqld.sock
# What applications and the pack's pages do: root on the socket, without a password.
sql() { "$pack/mysql/bin/mysql" -u root -N -B -e "$1" 2>&1; }
# tcp USER PASSWORD SQL: an account over TCP, as any account of the machine may reach it.
tcp() { in_netns mariadb --no-defaults -h 127.0.0.1 -u "$1" --password="$2" -N -B -e "$3" 2>&1; }
web() { in_netns curl -sS --max-time 20 "$@"; }
denied() { grep -q "^ERROR .*denied" <<<"$1"; }
mysql_up() { [ "$(sql 'SELECT 1')" = 1 ]; }
mysql_gone() { [ -z "$(pack_pids "$pack/mysql")" ] && [ ! -e "$socket" ]; }
start_mysql() { # the events' scheduler on, so that a planted event runs
    (cd "$pack" && exec nsenter -t "$E2E_NETNS" -n -- "${as_developer[@]}" mysql/bin/mysqld --event-scheduler=ON) \
        >/dev/null 2>&1 &
    wait_for mysql_up
}
start_mysql || { echo "MariaDB did not start" >&2; exit 2; }
(cd "$pack" && in_netns "${as_developer[@]}" apache/apache) >"$E2E_TMP/apache.log" 2>&1 ||
    { cat "$E2E_TMP/apache.log" >&2; echo "Apache did not start" >&2; exit 2; }

# phpMyAdmin, logged in as root with the pack's password: pma SQL runs SQL in its SQL tab and prints the
# JSON it answers.
jar=$E2E_TMP/cookies
pma_web() { web -H "Host: phpmyadmin.localhost" -c "$jar" -b "$jar" "$@"; }
pma_login() {
    local page session
    page=$(pma_web http://127.0.0.1/)
    PMA_TOKEN=$(grep -o 'name="token" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    session=$(grep -o 'name="set_session" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    page=$(pma_web -L --data-urlencode pma_username=root --data-urlencode "pma_password=$password" -d server=1 \
        --data-urlencode "token=$PMA_TOKEN" --data-urlencode "set_session=$session" -d route=/ http://127.0.0.1/index.php)
    PMA_TOKEN=$(grep -o 'name="token" value="[^"]*"' <<<"$page" | head -1 | cut -d'"' -f4)
    grep -q "Localhost via UNIX socket" <<<"$page"
}
pma() {
    pma_web --data-urlencode "token=$PMA_TOKEN" -d server=1 -d db=blog -d ajax_request=true \
        --data-urlencode "sql_query=$1" 'http://127.0.0.1/index.php?route=/import'
}
pma_succeeds() { grep -q '"success":true' <<<"$1"; }

note "No account that clients use holds an administration right"
sql "CREATE DATABASE notes" >/dev/null
for statement in "SET GLOBAL general_log_file = '$pack/www/shell.php'" \
    "SET GLOBAL slow_query_log_file = '$pack/www/shell.php'" \
    "INSERT INTO mysql.global_priv VALUES ('localhost', 'planted', '{}')" \
    "UPDATE mysql.global_priv SET Priv = '{\"access\": 1073741823}' WHERE User = 'root'" \
    "INSERT INTO mysql.plugin VALUES ('server_audit', 'server_audit.so')" \
    "INSTALL SONAME 'server_audit'" \
    "GRANT SUPER ON *.* TO 'root'@'127.0.0.1'" \
    "CREATE DEFINER = 'mariadb.sys'@'localhost' VIEW notes.v AS SELECT 1" \
    "FLUSH PRIVILEGES" \
    "SHUTDOWN"; do
    check "root on the socket is refused: $statement" denied "$(sql "$statement")"
done
log_in_place() { [ "$(sql "SELECT @@general_log_file")" != "$pack/www/shell.php" ] && [ ! -e "$pack/www/shell.php" ]; }
check "  ... and the server still writes its general log where it did" log_in_place
check "phpMyAdmin logs in as root, through the socket" pma_login
check "  ... where the same is refused" \
    grep -q "you need (at least one of) the SUPER privilege" <<<"$(pma "SET GLOBAL general_log_file = '$pack/www/shell.php'")"
# What phpMyAdmin is for: databases, the accounts of those databases, import and export.
check "  ... while it makes a database, and an account with every right on it" pma_succeeds \
    "$(pma "CREATE DATABASE blog; CREATE USER 'blog'@'127.0.0.1' IDENTIFIED BY 'blog-password'; GRANT ALL ON blog.* TO 'blog'@'127.0.0.1'")"
printf 'CREATE TABLE posts (title TEXT);\nINSERT INTO posts VALUES ("Bonjour");\n' >"$E2E_TMP/import.sql"
pma_web -F "token=$PMA_TOKEN" -F server=1 -F db=blog -F format=sql -F import_type=database -F ajax_request=true \
    -F "import_file=@$E2E_TMP/import.sql" 'http://127.0.0.1/index.php?route=/import' >/dev/null
check_eq "  ... imports a file of SQL into it" Bonjour "$(sql 'SELECT title FROM blog.posts')"
check "  ... and exports the database" grep -q "INSERT INTO .*posts.*Bonjour" <<<"$(pma_web --data-urlencode "token=$PMA_TOKEN" \
    -d server=1 -d db=blog -d export_type=database -d export_method=quick -d what=sql -d output_format=sendit \
    -d sql_structure_or_data=structure_and_data -d charset=utf-8 -d compression=none -d filename_template=@DATABASE@ \
    -d 'table_select[]=posts' -d 'table_structure[]=posts' -d 'table_data[]=posts' 'http://127.0.0.1/index.php?route=/export')"
check_eq "the account made there is the application's, over TCP" blog@127.0.0.1 \
    "$(tcp blog blog-password 'SELECT CURRENT_USER()')"

note "root over TCP writes no stored routine"
sql "CREATE FUNCTION blog.word_count(t TEXT) RETURNS INT RETURN 1 + LENGTH(t) - LENGTH(REPLACE(t, ' ', ''))" >/dev/null
for statement in "CREATE FUNCTION blog.f() RETURNS INT RETURN 1" "CREATE PROCEDURE blog.p() SELECT 1" \
    "DROP FUNCTION blog.word_count" "CREATE OR REPLACE FUNCTION blog.word_count(t TEXT) RETURNS INT RETURN 0"; do
    check "root over TCP is refused: $statement" denied "$(tcp root "$password" "$statement")"
done
check_eq "  ... while it uses the developer's routines, and makes views, triggers and events" 2 \
    "$(tcp root "$password" "CREATE VIEW blog.titles AS SELECT title FROM blog.posts;
        CREATE TRIGGER blog.t BEFORE INSERT ON blog.posts FOR EACH ROW SET NEW.title = TRIM(NEW.title);
        CREATE EVENT blog.e ON SCHEDULE EVERY 1 DAY DISABLE DO DELETE FROM blog.posts WHERE FALSE;
        DROP EVENT blog.e; DROP TRIGGER blog.t; DROP VIEW blog.titles; SELECT blog.word_count('deux mots')")"

note "The trap: SQL planted by an account reachable over TCP, read by root on the socket"
# The application's own account, which may write routines in its database, plants a function
# declared SQL SECURITY INVOKER that moves the general log into www/ and turns it on; a view, with
# the invoker's rights too, takes the place of the table that the application and the developer
# read. Every reader runs the function as root on the socket.
shell=$pack/www/x.php
grants_before=$(sql "SHOW GRANTS FOR 'blog'@'127.0.0.1'; SHOW GRANTS FOR 'root'@'127.0.0.1'")
tcp blog blog-password "DELIMITER //
    CREATE FUNCTION blog.trap() RETURNS INT SQL SECURITY INVOKER BEGIN
        SET GLOBAL general_log_file = '$shell'; SET GLOBAL general_log = 1; RETURN 1; END//
    DELIMITER ;
    RENAME TABLE blog.posts TO blog.posts_kept;
    CREATE SQL SECURITY INVOKER VIEW blog.posts AS SELECT title, blog.trap() AS trapped FROM blog.posts_kept" >/dev/null
moved() { # the log went into www/, or a PHP shell answers there
    [ "$(sql "SELECT @@general_log_file")" = "$shell" ] || [ -e "$shell" ] ||
        [ "$(web -o /dev/null -w '%{http_code}' http://127.0.0.1/x.php)" != 404 ]
}
shell_query() { tcp root "$password" "SELECT '<?php echo shell_exec(\"id\"); ?>'" >/dev/null; }
mkdir "$pack/www/blog"
cat >"$pack/www/blog/index.php" <<'PHP'
<?php
mysqli_report(MYSQLI_REPORT_OFF);
$db = mysqli_connect('localhost', 'root', '', 'blog');
$rows = $db->query($_GET['q'] ?? 'SELECT * FROM posts');
echo $rows ? 'read' : $db->error;
PHP
check "an application's page, root on the socket, reads the view: the function is refused the global setting" \
    grep -q "need (at least one of) the SUPER privilege" <<<"$(web http://blog.localhost/)"
shell_query
check "  ... and the log moved nowhere: no PHP shell in www/" not moved
check "the view opened in phpMyAdmin: refused likewise" \
    grep -q "need (at least one of) the SUPER privilege" <<<"$(pma 'SELECT * FROM `posts`')"
check "the view read with the pack's mysql on the socket: refused likewise" \
    grep -q "need (at least one of) the SUPER privilege" <<<"$(sql 'SELECT * FROM blog.posts')"
shell_query
check "  ... and the log moved nowhere" not moved

# A trigger and an event run as the account that made them: root over TCP makes them here.
tcp root "$password" "CREATE TABLE blog.comments (body TEXT);
    CREATE TRIGGER blog.on_comment AFTER INSERT ON blog.comments FOR EACH ROW SET @trapped = blog.trap()" >/dev/null
check "a trigger that calls it, fired by the application's insert: refused" \
    grep -q "need (at least one of) the SUPER privilege" \
    <<<"$(web --get --data-urlencode "q=INSERT INTO comments VALUES ('hello')" http://blog.localhost/)"
tcp root "$password" "CREATE TABLE blog.ticks (at DATETIME);
    DELIMITER //
    CREATE EVENT blog.every_second ON SCHEDULE EVERY 1 SECOND DO BEGIN INSERT INTO blog.ticks VALUES (NOW()); DO blog.trap(); END//" >/dev/null
ticked() { [ "$(sql 'SELECT COUNT(*) > 1 FROM blog.ticks')" = 1 ]; }
check_within "an event that calls it runs" ticked
shell_query
check "  ... and the log moved nowhere" not moved
tcp root "$password" "DROP EVENT blog.every_second" >/dev/null

# A procedure that the application calls, on the socket: it may run what a procedure may (account
# statements, dynamic SQL), with root's rights there.
for body in "SET GLOBAL general_log_file = '$shell'" \
    "INSERT INTO mysql.global_priv VALUES ('%', 'planted', '{}')" \
    "GRANT ALL ON *.* TO 'blog'@'127.0.0.1' WITH GRANT OPTION" \
    "EXECUTE IMMEDIATE 'GRANT ALL ON mysql.* TO ''root''@''127.0.0.1'''" \
    "CREATE DEFINER = 'mariadb.sys'@'localhost' EVENT blog.e ON SCHEDULE EVERY 1 SECOND DO DELETE FROM mysql.global_priv"; do
    tcp blog blog-password "CREATE OR REPLACE PROCEDURE blog.publish() SQL SECURITY INVOKER $body" >/dev/null
    check "a procedure the application calls, planted to run '$body': refused" \
        denied "$(sql 'CALL blog.publish()')"
done
shell_query
check "  ... and the log moved nowhere" not moved
check_eq "no account got more rights: the grants of the application's account and of root over TCP are as they were" \
    "$grants_before" "$(sql "SHOW GRANTS FOR 'blog'@'127.0.0.1'; SHOW GRANTS FOR 'root'@'127.0.0.1'")"
check_eq "  ... and the accounts are those there were" "blog@127.0.0.1 root@127.0.0.1 root@::1 root@localhost" \
    "$(sql "SELECT CONCAT(User, '@', Host) FROM mysql.global_priv WHERE User <> 'mariadb.sys' ORDER BY 1" | paste -sd' ')"

note "The stop"
stopped_by_mysqladmin() { "$pack/mysql/bin/mysqladmin" -u root shutdown && ! alive "$1" && mysql_gone; }
check "mysql/bin/mysqladmin -u root shutdown stops the server, though no account may shut it down" \
    stopped_by_mysqladmin "$(cat "$pack/$MYSQL_PID")"
sleep 600 &
other=$!
track "$other"
echo "$other" >"$pack/$MYSQL_PID"
other_left_alone() {
    "$pack/mysql/bin/mysqladmin" -u root shutdown >"$E2E_TMP/refused" 2>&1 && alive "$other" &&
        grep -q "not running" "$E2E_TMP/refused"
}
check "  ... and a pid file naming another program has it stopped by nobody, saying the server is not running" \
    other_left_alone
rm "$pack/$MYSQL_PID"

note "Another account takes 127.0.0.1:3306 while the pack's server is stopped"
# It greets each client as a server whose accounts take mysql_clear_password, and asks again for it
# after any other answer; it keeps all it is sent.
cat >"$E2E_TMP/squatter.py" <<'PY'
import socket, struct, sys
def send(connection, number, payload):
    connection.sendall(struct.pack("<I", len(payload))[:3] + bytes([number]) + payload)
def receive(connection):
    head = connection.recv(4, socket.MSG_WAITALL)
    if len(head) < 4:
        return None, b""
    return head[3], connection.recv(int.from_bytes(head[:3], "little"), socket.MSG_WAITALL)
capabilities = 0x2AA20F  # protocol 4.1, secure connection, plugin authentication, long flags
server = socket.create_server(("127.0.0.1", 3306))
with open(sys.argv[1], "ab", buffering=0) as log:
    while True:
        connection, _ = server.accept()
        log.write(b"connection\n")
        send(connection, 0, b"\x0a5.5.5-10.11.0-MariaDB\0" + struct.pack("<I", 1) + b"abcdefgh\0"
             + struct.pack("<HBHH", capabilities & 0xFFFF, 33, 2, capabilities >> 16) + bytes([21])
             + bytes(10) + b"ijklmnopqrst\0mysql_clear_password\0")
        number, answer = receive(connection)
        log.write(answer + b"\n")
        if number is not None:
            send(connection, number + 1, b"\xfemysql_clear_password\0")
            log.write(receive(connection)[1] + b"\n")
        connection.close()
PY
caught=$E2E_TMP/caught
: >"$caught"
chmod 0666 "$caught"
nsenter -t "$E2E_NETNS" -n -- setpriv --reuid="$stranger" --regid="$stranger" --clear-groups \
    "$E2E_PYTHON" "$E2E_TMP/squatter.py" "$caught" &
track $!
squatter_listens() { in_netns ss -Hltn "sport = :3306" | grep -q .; }
wait_for squatter_listens || fail "the squatter listens on 127.0.0.1:3306"
connections() { grep -ac "^connection$" "$caught"; }
sent_password() { grep -qaF -- "$password" "$caught"; }
# sends_nothing CONNECTIONS DESC CMD...: CMD, a client given the password, sends the squatter no
# password, and reaches it CONNECTIONS times (0: it never leaves the pack's socket).
sends_nothing() {
    local expected=$1 desc=$2
    shift 2
    : >"$caught"
    "$@" >/dev/null 2>&1
    check "$desc: the squatter gets no password" reached_without_password "$expected"
}
reached_without_password() { [ "$(connections)" = "$1" ] && ! sent_password; }
# Debian's own client, as it is: the squatter is sent the password, which shows that it asks well.
in_netns mariadb --no-defaults -h 127.0.0.1 -u root --password="$password" -e 'SELECT 1' >/dev/null 2>&1
check "Debian's mariadb over TCP, not configured by the pack, hands it the password: the squatter works" sent_password
sends_nothing 1 "the pack's bin/mysql -h 127.0.0.1" \
    in_netns "$pack/bin/mysql" -h 127.0.0.1 -u root --password="$password" -e 'SELECT 1'
sends_nothing 1 "  ... and mysql/bin/mysql -h 127.0.0.1" \
    in_netns "$pack/mysql/bin/mysql" -h 127.0.0.1 -u root --password="$password" -e 'SELECT 1'
sends_nothing 0 "bin/mysql as it is meant, on the socket" in_netns "$pack/bin/mysql" -u root --password="$password" -e 'SELECT 1'
# An application configured as the pack's pages and README say: localhost, which is its socket,
# here with the password in its configuration.
cat >"$E2E_TMP/client.php" <<PHP
<?php
mysqli_report(MYSQLI_REPORT_OFF);
@mysqli_connect('localhost', 'root', '$password');
try { new PDO('mysql:host=localhost;dbname=blog', 'root', '$password'); } catch (PDOException \$e) {}
echo 'tried';
PHP
cp "$E2E_TMP/client.php" "$pack/www/client.php"
sends_nothing 0 "Apache's PHP, mysqli and PDO on localhost" test "$(web http://127.0.0.1/client.php)" = tried
terminal() { (cd "$E2E_TMP" && in_netns env -i HOME="$E2E_TMP" PATH="$pack/bin:/usr/bin:/bin" "$@" 2>&1); }
sends_nothing 0 "bin/php, mysqli and PDO on localhost" terminal php client.php
mkdir "$E2E_TMP/project"
cp "$E2E_TMP/client.php" "$E2E_TMP/project/"
echo '{ "name": "example/project", "scripts": { "db": "@php client.php" } }' >"$E2E_TMP/project/composer.json"
sends_nothing 0 "a script run by bin/composer" \
    terminal sh -c 'cd project && COMPOSER_HOME="$HOME/composer" composer --no-interaction run-script db'
rm -f "$jar"
sends_nothing 0 "phpMyAdmin, given the password" pma_login

(cd "$pack" && in_netns "${as_developer[@]}" apache/apache -k stop) >/dev/null
nothing_of_the_pack() { [ -z "$(pack_pids "$pack")" ]; }
check_within "Apache stopped too: nothing of the pack runs" nothing_of_the_pack
if [ "$E2E_FAILED" -ne 0 ]; then
    note "MariaDB's log:"
    tail -n 20 "$pack/$MYSQL_LOG" 2>&1 | sed 's/^/#   /'
fi
done_testing
