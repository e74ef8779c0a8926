#!/bin/bash
# SPDX-License-Identifier: MIT
# What a web developer uses of the real pack (pack/make-pack in a fresh folder, its servers started
# by root as Malvorin would, in a network namespace of the suite's own) besides its pages: the
# addresses that the READMEs and the start page give, the command line of the pack's bin/ (php,
# composer, mysql), and the status page with the servers' logs, which another local account may
# not see.
# Usage: bash devstack_test.sh MALVORIN_BINARY
E2E_TIMEOUT=${E2E_TIMEOUT:-30}
. "$(dirname "$0")/lib.sh"
e2e_init "$1"
top=$(cd "$(dirname "$0")/../.." && pwd)

# The user's own folders (the certificate authority, the browser's NSS database) are the suite's.
make_home
unset XDG_DATA_HOME CAROOT
# The user's own mkcert authority, made for other uses before the pack's first start.
(mkdir "$E2E_TMP/elsewhere" && cd "$E2E_TMP/elsewhere" && mkcert example.org) >/dev/null 2>&1 || exit 2
own=$(cat "$HOME/.local/share/mkcert/rootCA.pem")
pack=$E2E_TMP/pack
"$top/pack/make-pack" "$pack" >"$E2E_TMP/make-pack.log" 2>&1 ||
    { cat "$E2E_TMP/make-pack.log" >&2; echo "pack/make-pack failed" >&2; exit 2; }
new_netns
# Another account of the machine, which may pass through the suite's folder as through a home it
# could enter: only the pack's own permissions keep it out.
stranger=malvorin-s$$
useradd --system --no-create-home --shell /usr/sbin/nologin "$stranger" || exit 2
setfacl -m "u:$stranger:x" "$E2E_TMP"
trap 'userdel "$stranger" 2>/dev/null; e2e_cleanup' EXIT
as_stranger() { setpriv --reuid="$stranger" --regid="$stranger" --clear-groups "$@" 2>&1; }

web() { in_netns curl -sS --max-time 20 "$@"; }
http_status() { web -o /dev/null -w '%{http_code}' "$@"; }
sql() { "$pack/mysql/bin/mysql" -u root -N -B -e "$1" 2>/dev/null; }
servers_up() { [ "$(http_status http://127.0.0.1/)" = 200 ] && [ "$(sql 'SELECT 1')" = 1 ]; }
servers_gone() { [ -z "$(pack_pids "$pack")" ]; }
password=$(cat "$pack/apache/mail-password")
owner_page() { web -u "me:$password" "$@"; }

mkdir "$pack/www/demo"
echo '<?php echo "demo project";' >"$pack/www/demo/index.php"
(cd "$pack" && exec nsenter -t "$E2E_NETNS" -n -- mysql/bin/mysqld) >/dev/null 2>&1 &
track $!
(cd "$pack" && in_netns apache/apache) || { echo "Apache did not start" >&2; exit 2; }
wait_for servers_up || { echo "the servers did not come up" >&2; exit 2; }

note "Where things are"
start=$(web http://127.0.0.1/)
check "the start page says where the pack's folder is" grep -qF "<code>$pack</code>" <<<"$start"
check "  ... and what to put on PATH for its command-line tools" \
    grep -qF "export PATH=\"$pack/bin:\$PATH\"" <<<"$start"
# Every address a developer is given leads somewhere: a page, or the password the owner's pages
# ask for. NAME is a project's name.
addresses=$({
    grep -ho 'http://[a-zA-Z0-9.:/_-]*' "$top/README.md" "$top/pack/README.md"
    grep -o 'href="http[^"]*"' <<<"$start" | cut -d'"' -f2
} | sed 's/NAME/demo/; s/[.]$//' | sort -u)
for address in $addresses; do
    check_eq "$address answers (after its redirections)" yes \
        "$(case $(http_status -L "$address") in 200 | 401) echo yes ;; *) echo "no: $(http_status -L "$address")" ;; esac)"
done
check "http://127.0.0.1/mail/ leads to the caught mail" \
    test "$(web -o /dev/null -w '%{redirect_url}' http://127.0.0.1/mail/)" = http://mail.localhost/

note "Trusted HTTPS"
ca=$HOME/.local/share/malvorin/authority
ca_key_private() {
    [ "$(stat -c %U:%a "$ca/rootCA-key.pem")" = root:400 ] &&
        grep -q "Permission denied" <<<"$(as_stranger cat "$ca/rootCA-key.pem")"
}
check "the packs' certificate authority is made in the user's folder, its key the user's alone" ca_key_private
check "  ... and is in the user's NSS database, where Chromium finds it" \
    grep -q "^mkcert development CA" <<<"$(certutil -d "sql:$HOME/.pki/nssdb" -L)"
check_eq "  ... for the packs' names only: name constraints, critical, as browsers take them" \
    "X509v3 Name Constraints: critical|Permitted:|DNS:localhost|DNS:.localhost|IP:127.0.0.0/255.0.0.0|IP:0:0:0:0:0:0:0:1/FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF:FFFF" \
    "$(openssl x509 -noout -ext nameConstraints -in "$ca/rootCA.pem" | sed 's/^ *//' | paste -sd'|')"
check "  ... the pack's certificate being signed by it" openssl verify -CAfile "$ca/rootCA.pem" "$pack/apache/tls/cert.pem"
own_authority_untouched() {
    ! openssl verify -CAfile "$HOME/.local/share/mkcert/rootCA.pem" "$pack/apache/tls/cert.pem" >/dev/null 2>&1 &&
        [ "$(cat "$HOME/.local/share/mkcert/rootCA.pem")" = "$own" ]
}
check "  ... and not by the user's own mkcert authority, which is left as it was" own_authority_untouched
# What its key would sign for another name, should it leak: mkcert signs with whatever authority it
# is given.
(cd "$E2E_TMP" && CAROOT=$ca mkcert -cert-file leaked.pem -key-file leaked-key.pem example.com) >/dev/null 2>&1
check "a certificate for another name that its key signs is refused: openssl verify" \
    grep -q "permitted subtree violation" <<<"$(openssl verify -CAfile "$ca/rootCA.pem" "$E2E_TMP/leaked.pem" 2>&1)"
listeners=$(in_netns ss -Hltnp | grep '"apache2"' | awk '{print $4}' | sort | paste -sd' ')
check_eq "Apache listens on 443 as on 80, on both loopback addresses and nowhere else" \
    "127.0.0.1:443 127.0.0.1:80 [::1]:443 [::1]:80" "$listeners"
secure() { web --cacert "$ca/rootCA.pem" "$@"; }
for address in https://127.0.0.1/ https://localhost/ "https://[::1]/"; do
    check "curl with the authority trusts $address: the start page" grep -q "le serveur local fonctionne" <<<"$(secure "$address")"
done
check_eq "  ... and https://demo.localhost/, a project's site" "demo project" "$(secure https://demo.localhost/)"
check_eq "  ... and the pack's own sites, which let their owner in" 200/200/200 \
    "$(for site in phpmyadmin mail status; do secure -o /dev/null -w '%{http_code}' "https://$site.localhost/"; echo; done | paste -sd/)"
check "  ... where their former addresses lead over HTTPS too" \
    test "$(secure -o /dev/null -w '%{redirect_url}' https://127.0.0.1/phpmyadmin)" = https://phpmyadmin.localhost/
check_eq "  ... while a foreign name (DNS rebinding) gets 421 there too" 421 \
    "$(secure -o /dev/null -w '%{http_code}' --resolve rebind.attacker.example:443:127.0.0.1 -k https://rebind.attacker.example/)"
check "the system's own store is left alone: curl without the authority does not trust it" \
    grep -q "SSL certificate problem" <<<"$(web https://127.0.0.1/ 2>&1)"
dump() { # dump HOME URL: the page's DOM as headless Chromium run with that home shows it
    in_netns env HOME="$1" chromium --headless --no-sandbox --disable-gpu --no-first-run \
        --user-data-dir="$E2E_TMP/chromium-dump" --dump-dom "$2" 2>>"$E2E_TMP/chromium.log"
}
check "Chromium, run by the user, loads https://demo.localhost/ without a certificate error" \
    grep -q "demo project" <<<"$(dump "$HOME" https://demo.localhost/)"
check "  ... and the start page, https://127.0.0.1/" grep -q "le serveur local fonctionne" <<<"$(dump "$HOME" https://127.0.0.1/)"
mkdir -p "$E2E_TMP/other/.pki/nssdb"
certutil -d "sql:$E2E_TMP/other/.pki/nssdb" -N --empty-password
# Chromium names the error on its error page; its log names it too, or gives its code (-202), by
# version.
other_page=$(dump "$E2E_TMP/other" https://demo.localhost/)
refused_untrusted() {
    ! grep -q "demo project" <<<"$other_page" &&
        grep -qs -e ERR_CERT_AUTHORITY_INVALID -e "net_error -202" - "$E2E_TMP/chromium.log" <<<"$other_page"
}
check "  ... which another user's Chromium, without the authority, refuses" refused_untrusted
echo "<p>forged page</p>" >"$E2E_TMP/forged.html"
(cd "$E2E_TMP" && exec nsenter -t "$E2E_NETNS" -n -- openssl s_server -quiet -accept 127.0.0.1:8443 \
    -cert leaked.pem -key leaked-key.pem -WWW) >/dev/null 2>&1 &
track $!
listening() { in_netns ss -Hltn "sport = :$1" | grep -q .; }
apache_gone() { ! listening 80; }
wait_for listening 8443
forged_page=$(in_netns env HOME="$HOME" chromium --headless --no-sandbox --disable-gpu --no-first-run \
    --user-data-dir="$E2E_TMP/chromium-forged" --host-resolver-rules="MAP example.com 127.0.0.1" \
    --enable-logging=stderr --v=1 --dump-dom https://example.com:8443/forged.html 2>"$E2E_TMP/chromium-forged.log")
refused_beyond_constraints() {
    ! grep -q "forged page" <<<"$forged_page" && grep -q "Not permitted by name constraints" "$E2E_TMP/chromium-forged.log" &&
        grep -q "ERR_CERT_INVALID" "$E2E_TMP/chromium-forged.log"
}
check "  ... and by the user's Chromium, which trusts the authority: a name constraint violation" \
    refused_beyond_constraints
# Where the authority would be made or taken from a folder that another account could change, or
# from a relative XDG_DATA_HOME, nothing reaches mkcert: the certificate is refused, naming why.
mkdir -m 0777 "$E2E_TMP/shared" "$E2E_TMP/drop"
ln -s "$HOME/.local/share" "$E2E_TMP/drop/data"
mkdir "$E2E_TMP/theirs" "$E2E_TMP/mine"
chown "$stranger:" "$E2E_TMP/theirs"
ln -s ../theirs "$E2E_TMP/mine/data"
mkdir -p "$E2E_TMP/given/malvorin/authority"
chown "$stranger:" "$E2E_TMP/given/malvorin/authority"
refused_naming() { # STATUS LOG NAMED: refused, named, and no authority made anywhere
    [ "$1" -ne 0 ] && grep -qF -- "$3" <<<"$2" && grep -q "no HTTPS" <<<"$2" &&
        [ ! -e "$E2E_TMP/refused-tls" ] && [ -z "$(find "$E2E_TMP" -path "$HOME" -prune -o -name "rootCA*" -print)" ]
}
while IFS='|' read -r what data named; do
    log=$(cd "$E2E_TMP" && XDG_DATA_HOME=$data "$pack/apache/bin/certificate" "$E2E_TMP/refused-tls" localhost 2>&1)
    status=$?
    check "refused: $what" refused_naming "$status" "$log" "$named"
done <<CASES
a relative XDG_DATA_HOME|relative/data|XDG_DATA_HOME is not an absolute path ("relative/data")
a folder on the way that every account may write|$E2E_TMP/shared/data|$E2E_TMP/shared may be changed by other accounts (mode 777)
a link on the way, in a folder that every account may write|$E2E_TMP/drop/data|$E2E_TMP/drop may be changed by other accounts
a link on the way to another account's folder|$E2E_TMP/mine/data|$E2E_TMP/theirs belongs to another account
the authority's folder given to another account|$E2E_TMP/given|$E2E_TMP/given/malvorin/authority belongs to another account
CASES
in_netns "$pack/apache/apache" -k stop >/dev/null
wait_for apache_gone
# A project's folder come: the certificate is to be made again.
mkdir "$pack/www/unsigned"
(export XDG_DATA_HOME=relative/data && cd "$pack" && in_netns apache/apache)
http_only() {
    [ "$(http_status http://127.0.0.1/)" = 200 ] && ! listening 443 &&
        [ ! -e "$pack/apache/tls/cert.pem" ] && grep -q "no certificate for HTTPS" "$pack/$APACHE_LOG" &&
        grep -q "XDG_DATA_HOME is not an absolute path" "$pack/apache/logs/certificate.log"
}
check "a start that must make the certificate with a relative XDG_DATA_HOME serves HTTP only, not the earlier certificate, and its log says so" \
    http_only
mkdir "$pack/www/later"
echo '<?php echo "later project";' >"$pack/www/later/index.php"
in_netns "$pack/apache/apache" -k stop >/dev/null
wait_for apache_gone
in_netns "$pack/apache/apache"
check_eq "a project made later has HTTPS after the next start: the certificate is made again for it" \
    "later project" "$(secure https://later.localhost/)"
serial() { openssl x509 -noout -serial -in "$pack/apache/tls/cert.pem"; }
before=$(serial)
touch -d "701 days ago" "$pack/apache/tls/cert.pem"
in_netns "$pack/apache/apache" -k stop >/dev/null
wait_for apache_gone
in_netns "$pack/apache/apache"
certificate_renewed() { [ "$(serial)" != "$before" ] && [ "$(secure https://later.localhost/)" = "later project" ]; }
check "a certificate 701 days old is made again at the start, well before it expires" certificate_renewed
check "  ... its key the owner's alone" test "$(stat -c %U:%a "$pack/apache/tls/key.pem")" = root:600

note "The command line: the pack's bin/"
terminal() { (cd "$E2E_TMP" && env -i HOME="$E2E_TMP" PATH="$pack/bin:/usr/bin:/bin" "$@" 2>&1); }
check_eq "php: mysqli on localhost is the pack's server" 42 \
    "$(terminal php -r 'echo mysqli_connect("localhost", "root", "")->query("SELECT 6 * 7")->fetch_row()[0];')"
check_eq "  ... and so is PDO's mysql:host=localhost" "$pack/mysql/run/mysqld.sock" \
    "$(terminal php -r '$db = new PDO("mysql:host=localhost", "root", ""); echo $db->query("SELECT @@socket")->fetchColumn();')"
check "  ... where Debian's own php looks for the system's socket, which is not there" \
    grep -q "No such file or directory" <<<"$(terminal /usr/bin/php -r 'mysqli_report(MYSQLI_REPORT_OFF); var_dump(@mysqli_connect("localhost", "root", "")); echo mysqli_connect_error();')"
terminal php -r 'mail("dev@example.org", "from the command line", "caught");' >/dev/null
check "php's mail() is caught in the pack's mail/" grep -ql "^Subject: from the command line" "$pack"/mail/*.eml
# A project whose composer script runs PHP again, as frameworks' installers do: that PHP, started
# by composer and not through bin/, reaches the pack's server as well.
mkdir "$E2E_TMP/project"
cat >"$E2E_TMP/project/composer.json" <<'JSON'
{ "name": "example/project", "scripts": { "db-check": "@php check.php" } }
JSON
cat >"$E2E_TMP/project/check.php" <<'PHP'
<?php
$db = new PDO('mysql:host=localhost;dbname=mysql', 'root', '');
echo 'database: ', $db->query('SELECT DATABASE()')->fetchColumn(), "\n";
PHP
check "composer runs a project's script whose PHP reaches the pack's server" \
    grep -qx "database: mysql" <<<"$(terminal sh -c 'cd project && COMPOSER_HOME="$HOME/composer" composer --no-interaction run-script db-check')"
check_eq "mysql -u root is the pack's server, through its socket" "root@localhost $pack/mysql/run/mysqld.sock" \
    "$(terminal mysql -u root -N -B -e 'SELECT CURRENT_USER(), @@socket' | tr '\t' ' ')"
linked_php_finds_the_socket() {
    mkdir "$E2E_TMP/links" && ln -s "$pack/bin/php" "$E2E_TMP/links/php" &&
        [ "$("$E2E_TMP/links/php" -r 'echo ini_get("mysqli.default_socket");')" = "$pack/mysql/run/mysqld.sock" ]
}
check "  ... and bin/ works when linked from elsewhere (~/bin)" linked_php_finds_the_socket

note "The logs on the status page"
# An error of each server, in this order: the page shows them newest first.
echo '<?php trigger_error("first marker of the suite", E_USER_WARNING); echo "ok";' >"$pack/www/demo/warn.php"
echo '<?php trigger_error("second marker of the suite", E_USER_WARNING); echo "ok";' >"$pack/www/demo/warn2.php"
http_status http://demo.localhost/warn.php >/dev/null
http_status http://demo.localhost/warn2.php >/dev/null
echo "secret" >"$pack/www/demo/.env"
http_status http://demo.localhost/.env >/dev/null
status=$(owner_page http://status.localhost/)
section() { # the lines of the page's section NAME
    awk -v id="$1" '$0 ~ "<h3 id=\"" id "\">" {on = 1; next} /<h3 /{on = 0} on' <<<"$status"
}
check_eq "the status page shows PHP's warnings, the latest first" \
    "second marker of the suite,first marker of the suite" \
    "$(section php | grep -o "[a-z]* marker of the suite" | paste -sd,)"
check "  ... with where they are: Apache's error log" grep -qF "<code>$pack/$APACHE_LOG</code>" <<<"$(section php)"
apache_errors_apart() {
    section apache | grep -q "AH01630: client denied by server configuration: $pack/www/demo/.env" &&
        ! section apache | grep -q "marker of the suite"
}
check "  ... Apache's own errors apart from PHP's" apache_errors_apart
mariadb_log_shown() {
    section mariadb | grep -q "ready for connections" &&
        section mariadb | grep -qF "<code>$pack/$MYSQL_LOG</code>"
}
check "  ... and MariaDB's log, read by Apache's www-data although mysql owns it" mariadb_log_shown
http_status "http://demo.localhost/<b>tag</b>.php" >/dev/null
check "a line of a log is shown as text, never as HTML" \
    not grep -q "<b>tag" <<<"$(owner_page http://status.localhost/)"
never_framed() {
    owner_page -sI http://status.localhost/ | grep -qi "^Content-Security-Policy: .*frame-ancestors 'none'" &&
        web -sI http://127.0.0.1/ | grep -qi "^Content-Security-Policy: frame-ancestors 'none'"
}
check "the status page may be framed by no page, nor may the start page" never_framed
stranger_status() { in_netns setpriv --reuid="$stranger" --regid="$stranger" --clear-groups \
    curl -sS --max-time 20 -o /dev/null -w '%{http_code}' "$@" http://status.localhost/; }
check_eq "another account gets the status page neither without the password nor with a wrong one" 401/401 \
    "$(stranger_status)/$(stranger_status -u me:wrong)"
logs_private() {
    grep -q "Permission denied" <<<"$(as_stranger cat "$pack/$APACHE_LOG")" &&
        grep -q "Permission denied" <<<"$(as_stranger cat "$pack/$MYSQL_LOG")"
}
check "  ... nor reads the logs' files" logs_private
mkdir "$pack/www/status"
echo "a project's page" >"$pack/www/status/index.html"
status_origin_kept() {
    web http://status.localhost/ | grep -q "<h3 id=\"apache\">" && ! web http://127.0.0.1/ | grep -q "status.localhost</a></li>"
}
check "a folder www/status takes neither the status page's origin nor a place among the projects" \
    status_origin_kept

note "Xdebug on demand"
# The servers' main processes: those of their pid files, alive, running the servers' programs.
servers_pids() {
    local pid program
    for program in "$MYSQL_PID:/usr/sbin/mariadbd" "$APACHE_PID:/usr/sbin/apache2"; do
        pid=$(cat "$pack/${program%%:*}")
        if [ "$(readlink "/proc/$pid/exe")" = "${program#*:}" ]; then echo "$pid"; else echo "not $pid"; fi
    done | paste -sd' '
}
echo '<?php echo extension_loaded("xdebug") ? "loaded" : "not loaded";' >"$pack/www/demo/xdebug.php"
echo '<?php phpinfo();' >"$pack/www/demo/info.php"
note "Debian's php-xdebug enabled for PHP: $(echo /etc/php/*/*/conf.d/*xdebug.ini)"
loaded() { echo "$(web http://demo.localhost/xdebug.php) $(terminal php "$pack/www/demo/xdebug.php")"; }
check_eq "with the switch off, neither Apache's PHP nor bin/php has Xdebug" "not loaded not loaded" "$(loaded)"
status=$(owner_page http://status.localhost/)
xdebug_off_shown() { grep -q "n.est pas chargé" <<<"$status" && grep -qF "<code>$pack/bin/xdebug on</code>" <<<"$status"; }
check "  ... and the status page says so, with the command that switches it on" xdebug_off_shown
check "  ... with no button, since its pages run as www-data when started by root" \
    not grep -q "<button" <<<"$status"
# A debugger as an IDE runs one, on a TCP port or a unix socket: it notes each session's first
# packet (DBGp's init) and detaches.
cat >"$E2E_TMP/dbgp.py" <<'PY'
import socket, sys
if sys.argv[1].startswith("/"):
    server = socket.socket(socket.AF_UNIX)
    server.bind(sys.argv[1])
    server.listen()
else:
    server = socket.create_server((sys.argv[1], 9003))
print("listening", flush=True)
with open(sys.argv[2], "a") as log:
    while True:
        connection, _ = server.accept()
        data = b""
        while data.count(b"\0") < 2:
            chunk = connection.recv(65536)
            if not chunk:
                break
            data += chunk
        log.write(data.split(b"\0")[1].decode().replace("\n", " ") + "\n")
        log.flush()
        connection.sendall(b"detach -i 1\0")
        connection.close()
PY
pids=$(servers_pids)
check "bin/xdebug on loads Xdebug in Apache's PHP, and says so" \
    grep -qx "xdebug: Apache's PHP has it loaded" <<<"$(terminal xdebug on)"
check_eq "  ... a page has it at once, and so has bin/php" "loaded loaded" "$(loaded)"
check_eq "  ... while MariaDB's process and Apache's (which Malvorin follows) stay the same" "$pids" "$(servers_pids)"
check "  ... Apache's main process having restarted gracefully" \
    grep -q "AH00171: Graceful restart requested" "$pack/$APACHE_LOG"

# Another account listens where IDEs listen by default, and asks for sessions in every way, with
# what any phpinfo() page shows.
stranger_sessions=$E2E_TMP/stranger-sessions.log
: >"$stranger_sessions"
chmod 666 "$stranger_sessions"
nsenter -t "$E2E_NETNS" -n -- setpriv --reuid="$stranger" --regid="$stranger" --clear-groups \
    "$E2E_PYTHON" "$E2E_TMP/dbgp.py" 127.0.0.1 "$stranger_sessions" >/dev/null &
stranger_debugger=$!
track "$stranger_debugger"
wait_for listening 9003
stranger_web() { in_netns setpriv --reuid="$stranger" --regid="$stranger" --clear-groups curl -sS --max-time 20 "$@"; }
info=$(stranger_web http://demo.localhost/info.php)
socket=$pack/php/debug/xdebug.sock
setting() { grep -o "<tr><td class=\"e\">xdebug.$1</td><td class=\"v\">[^<]*" | sed 's/.*class="v">//'; }
check_eq "a phpinfo() page shows the owner where sessions go: the pack's socket, on a trigger" "unix://$socket trigger" \
    "$(web http://demo.localhost/info.php | setting client_host) $(web http://demo.localhost/info.php | setting start_with_request)"
check_eq "  ... and another account no debugger, and no session to start" "unix:///dev/null no" \
    "$(setting client_host <<<"$info") $(setting start_with_request <<<"$info")"
for asked in "?XDEBUG_TRIGGER=1" "?XDEBUG_SESSION_START=PHPSTORM" "?XDEBUG_TRIGGER=unix://$socket"; do
    stranger_web "http://demo.localhost/xdebug.php$asked" >/dev/null
done
stranger_web -b XDEBUG_SESSION=VSCODE http://demo.localhost/xdebug.php >/dev/null
stranger_web -d XDEBUG_TRIGGER=yes http://demo.localhost/xdebug.php >/dev/null
check_eq "the other account's requests with a trigger give its debugger on 127.0.0.1:9003 no session" \
    "" "$(cat "$stranger_sessions")"
sessions_private() {
    grep -q "Permission denied" <<<"$(as_stranger "$E2E_PYTHON" "$E2E_TMP/dbgp.py" "$socket" /dev/null)" &&
        grep -q "Permission denied" <<<"$(as_stranger ls "$pack/php/debug")"
}
check "  ... nor can it listen where sessions go, nor reach that folder" sessions_private
# The owner's debugger on the socket. Started by root, PHP runs as www-data, which the folder's
# group lets in to a socket made with umask 002, as the README says.
owner_sessions=$E2E_TMP/owner-sessions.log
: >"$owner_sessions"
(umask 002 && exec "$E2E_PYTHON" "$E2E_TMP/dbgp.py" "$socket" "$owner_sessions") >/dev/null &
owner_debugger=$!
track "$owner_debugger"
wait_for test -S "$socket"
web "http://demo.localhost/xdebug.php?XDEBUG_TRIGGER=1" >/dev/null
one_session_of_the_page() {
    [ "$(grep -c . "$owner_sessions")" = 1 ] &&
        grep -q "^<?xml.*<init .*fileuri=\"file://$pack/www/demo/xdebug.php\"" "$owner_sessions"
}
check "the owner's debugger on the socket gets a session for a request that asks: DBGp's init of the page" \
    one_session_of_the_page
web -b "XDEBUG_SESSION=VSCODE" http://demo.localhost/xdebug.php >/dev/null
check_eq "  ... and for the browser extensions' cookie, XDEBUG_SESSION" 2 "$(grep -c . "$owner_sessions")"
web http://demo.localhost/xdebug.php >/dev/null
check_eq "  ... while a request that does not ask starts none" 2 "$(grep -c . "$owner_sessions")"
terminal env XDEBUG_TRIGGER=1 php "$pack/www/demo/xdebug.php" >/dev/null
third_session_of_the_page() {
    [ "$(grep -c . "$owner_sessions")" = 3 ] &&
        tail -n 1 "$owner_sessions" | grep -q "fileuri=\"file://$pack/www/demo/xdebug.php\""
}
check "  ... and bin/php with XDEBUG_TRIGGER in its environment gets one too" third_session_of_the_page
check_eq "  ... none of them reaching the other account's listener" "" "$(cat "$stranger_sessions")"
# Another account, while the owner's debugger listens, asks in every way: Apache tells the owner's
# connections from others' by the kernel's table of sockets, before PHP runs.
echo '<?php xdebug_break(); echo "past the break";' >"$pack/www/demo/break.php"
for asked in "http://demo.localhost/xdebug.php?XDEBUG_TRIGGER=1" "http://demo.localhost/xdebug.php?XDEBUG_SESSION_START=1" \
    "http://[::1]/demo/xdebug.php?XDEBUG_TRIGGER=1" "-b XDEBUG_SESSION=VSCODE http://demo.localhost/xdebug.php" \
    "-d XDEBUG_TRIGGER=1 http://demo.localhost/xdebug.php" "-d XDEBUG_SESSION=1 http://127.0.0.1/demo/xdebug.php"; do
    # shellcheck disable=SC2086 # the options and the address
    stranger_web -g $asked >/dev/null
done
check_eq "another account starts no session in the owner's debugger by any trigger (GET, cookie, POST, [::1])" \
    3 "$(grep -c . "$owner_sessions")"
check_eq "  ... nor through a page that calls xdebug_break(), which runs on" "past the break 3" \
    "$(stranger_web http://demo.localhost/break.php) $(grep -c . "$owner_sessions")"
# A client that has closed its end leaves a row that the kernel shows as root's (uid 0), whoever it
# was, once the connection is past its close; a request still waiting for Apache may be answered
# then. Asked as Apache asks, the program does not take it for the owner's, who is root here.
closed=$(in_netns "$E2E_PYTHON" - "$stranger" "$pack/apache/peer.php" <<'PY'
import socket, subprocess, sys, time
server = socket.create_server(("127.0.0.1", 8010))
client = "import socket\nc = socket.create_connection(('127.0.0.1', 8010))\nprint(c.getsockname()[1])\nc.close()"
port = subprocess.run(["setpriv", "--reuid=" + sys.argv[1], "--regid=" + sys.argv[1], "--clear-groups", sys.executable,
    "-c", client], stdout=subprocess.PIPE, text=True).stdout.strip()
row = "0100007F:%04X 0100007F:1F4A" % int(port)
shown = "not root's"
for _ in range(100):
    if any(row in line and line.split()[7] == "0" for line in open("/proc/net/tcp")):
        shown = "root's"
        break
    time.sleep(0.05)
# Asked while the server still holds the connection, unaccepted, as Apache's queue would.
answer = subprocess.run(["/usr/bin/php", "-n", sys.argv[2]], input="127.0.0.1_%s_127.0.0.1_8010\n" % port,
    stdout=subprocess.PIPE, text=True).stdout.strip()
print(shown, answer)
PY
)
check_eq "a closed client's row, which the kernel shows as root's, is not taken for the owner's" "root's other" "$closed"
web -g "http://[::1]/demo/xdebug.php?XDEBUG_TRIGGER=1" >/dev/null
web -d XDEBUG_TRIGGER=1 http://demo.localhost/xdebug.php >/dev/null
check_eq "  ... while the owner's requests over [::1] and by POST do start one" 5 "$(grep -c . "$owner_sessions")"
stop_pid "$owner_debugger"
# A debugger that listens on TCP only (PhpStorm) takes the sessions through bin/xdebug forward, which
# hands none to a port that another account holds.
nsenter -t "$E2E_NETNS" -n -- "$pack/bin/xdebug" forward 9003 >"$E2E_TMP/forward.log" 2>&1 &
forwarder=$!
track "$forwarder"
wait_for grep -q "go to your debugger on 127.0.0.1:9003" "$E2E_TMP/forward.log"
web "http://demo.localhost/xdebug.php?XDEBUG_TRIGGER=1" >/dev/null
forwarded_to_none() {
    [ -z "$(cat "$stranger_sessions")" ] && grep -q "no debugger of yours listens on 127.0.0.1:9003" "$E2E_TMP/forward.log"
}
check "bin/xdebug forward 9003 hands no session to the other account listening there, and says so" \
    forwarded_to_none
stop_pid "$stranger_debugger"
owner_tcp_sessions=$E2E_TMP/owner-tcp-sessions.log
: >"$owner_tcp_sessions"
nsenter -t "$E2E_NETNS" -n -- "$E2E_PYTHON" "$E2E_TMP/dbgp.py" 127.0.0.1 "$owner_tcp_sessions" >/dev/null &
owner_tcp_debugger=$!
track "$owner_tcp_debugger"
wait_for listening 9003
web "http://demo.localhost/xdebug.php?XDEBUG_TRIGGER=1" >/dev/null
check "  ... while the owner's debugger listening there gets the session through it" \
    grep -q "^<?xml.*<init .*fileuri=\"file://$pack/www/demo/xdebug.php\"" "$owner_tcp_sessions"
stop_pid "$forwarder"
stop_pid "$owner_tcp_debugger"
status=$(owner_page http://status.localhost/)
xdebug_on_shown() {
    grep -q "est chargé" <<<"$status" && grep -qF "<code>unix://$socket</code>" <<<"$status" &&
        grep -qF "<code>$pack/bin/xdebug off</code>" <<<"$status"
}
check "the status page shows Xdebug loaded, where sessions go, and the way back" xdebug_on_shown
check "bin/xdebug off: Xdebug is gone from Apache's PHP, and it says so" \
    grep -qx "xdebug: Apache's PHP has it not loaded" <<<"$(terminal xdebug off)"
check_eq "  ... from its pages and from bin/php" "not loaded not loaded" "$(loaded)"
check_eq "  ... MariaDB's process and Apache's still the same" "$pids" "$(servers_pids)"
check_eq "bin/xdebug status with Apache stopped says so" "xdebug: off xdebug: Apache is not running" \
    "$(in_netns "$pack/apache/apache" -k stop >/dev/null && wait_for apache_gone && terminal xdebug status | paste -sd' ')"
in_netns "$pack/apache/apache" || { echo "Apache did not start again" >&2; exit 2; }
note "a session's first packet: $(head -n 1 "$owner_sessions" | head -c 600)"

note "The mail viewer"
# A message of Debian's PHPMailer with a text part, an HTML part and an attachment. Its HTML shows
# a green block, which its script would turn red; its image would be fetched from a listener here.
cat >"$pack/www/demo/mailer.php" <<'PHP'
<?php
require '/usr/share/php/libphp-phpmailer/autoload.php';
$mail = new PHPMailer\PHPMailer\PHPMailer(true);
$mail->isMail();
$mail->CharSet = 'UTF-8';
$mail->setFrom('app@example.org', 'Application');
$mail->addAddress('dev@example.org', 'Développeuse');
$mail->Subject = 'Votre facture d’été';
$mail->isHTML(true);
$mail->Body = '<div id="block" style="background: #00ff00; height: 300px">Bonjour en HTML</div>'
    . '<script>document.getElementById("block").style.background = "#ff0000";</script>'
    . '<img src="http://127.0.0.1:8009/remote.png">';
$mail->AltBody = 'Bonjour en texte';
$mail->addStringAttachment("%PDF-1.4 facture\n", 'facture-été.pdf', 'base64', 'application/pdf');
$mail->send();
echo 'sent';
PHP
rm -f "$pack"/mail/*.eml
check_eq "PHPMailer sends a message with a text part, an HTML part and an attachment" sent "$(web http://demo.localhost/mailer.php)"
name=$(basename "$(ls "$pack"/mail/*.eml)")
view="http://mail.localhost/?message=$name"
check "the mail's page lists it, linked to its page" \
    grep -qF "<a href=\"/?message=$name\">Votre facture d’été</a>" <<<"$(owner_page http://mail.localhost/)"
page=$(owner_page -i "$view")
message_page_shows_the_text() {
    grep -qF "<td>Application &lt;app@example.org&gt;</td>" <<<"$page" &&
        grep -qF "<td>Développeuse &lt;dev@example.org&gt;</td>" <<<"$page" &&
        grep -q "<h1>Votre facture d’été</h1>" <<<"$page" && grep -qF "<pre>Bonjour en texte</pre>" <<<"$page"
}
check "its page shows the header fields and the text part" message_page_shows_the_text
html_only_framed() {
    grep -qF "<iframe sandbox src=\"/?message=$name&amp;part=html\"" <<<"$page" &&
        ! grep -q "<script\|Bonjour en HTML" <<<"$page"
}
check "  ... the HTML part in a sandboxed frame only, never in the page" html_only_framed
check "  ... under a policy that runs no script and loads nothing, the page itself too" \
    grep -qi "^Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-src 'self'; form-action 'self'; frame-ancestors 'none'" <<<"$page"
part=$(owner_page -i "$view&part=html")
html_part_sandboxed() {
    grep -qi "^Content-Security-Policy: sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:;" <<<"$part" &&
        grep -q "Bonjour en HTML" <<<"$part"
}
check "the HTML part is served sandboxed, without script or anything from elsewhere, even opened on its own" \
    html_part_sandboxed
attachment=$(grep -o 'href="[^"]*" download>[^<]*' <<<"$page")
check_eq "the attachment is listed by its name" "facture-été.pdf" "${attachment##*>}"
link=${attachment#href=\"}
link=${link%%\"*}
attachment_downloads() {
    owner_page -D "$E2E_TMP/headers" "http://mail.localhost${link//\&amp;/\&}" -o "$E2E_TMP/facture.pdf" &&
        [ "$(cat "$E2E_TMP/facture.pdf")" = "%PDF-1.4 facture" ] &&
        grep -qi "^Content-Disposition: attachment; filename\*=UTF-8''facture-%C3%A9t%C3%A9.pdf" "$E2E_TMP/headers"
}
check "  ... and downloads as it was attached, never shown" attachment_downloads
check_eq "another account gets neither the message's page nor its parts" 401/401/401 \
    "$(for p in "" "&part=html" "&part=raw"; do in_netns setpriv --reuid="$stranger" --regid="$stranger" --clear-groups \
        curl -sS -o /dev/null -w '%{http_code}' "$view$p"; echo; done | paste -sd/)"

# The owner's Chromium opens the mail's page with no prompt; another account's gets the refusal.
stranger_home=$E2E_TMP/stranger-home
mkdir -m 0700 "$stranger_home"
chown "$stranger:" "$stranger_home"
stranger_dump() { # the DOM, and the browser's own record of what it was answered, in net.json
    in_netns setpriv --reuid="$stranger" --regid="$stranger" --clear-groups env HOME="$stranger_home" chromium --headless \
        --no-sandbox --disable-gpu --no-first-run --user-data-dir="$stranger_home/chromium" \
        --log-net-log="$stranger_home/net.json" --dump-dom "$1" 2>>"$stranger_home/log"
}
owner_list=$(dump "$HOME" http://mail.localhost/)
owner_sees_the_list() {
    grep -qF "<a href=\"/?message=$name\">Votre facture d’été</a>" <<<"$owner_list" && ! grep -q "mail-password" <<<"$owner_list"
}
check "the owner's Chromium shows the mail's list with no password asked" owner_sees_the_list
stranger_list=$(stranger_dump http://mail.localhost/)
stranger_refused() {
    grep -q '"HTTP/1.1 401 Unauthorized"' "$stranger_home/net.json" && ! grep -q "facture" <<<"$stranger_list"
}
check "  ... while another account's Chromium is refused (401) and shows nothing of the mail" stranger_refused
# In a real browser: Debian's Chromium, headless, shows the message's page.
cat >"$E2E_TMP/remote.py" <<'PY'
import socket, sys
server = socket.create_server(("127.0.0.1", 8009))
while True:
    connection, _ = server.accept()
    with open(sys.argv[1], "a") as log:
        log.write("fetched\n")
    connection.close()
PY
: >"$E2E_TMP/remote.log"
nsenter -t "$E2E_NETNS" -n -- "$E2E_PYTHON" "$E2E_TMP/remote.py" "$E2E_TMP/remote.log" &
track $!
wait_for listening 8009
browse() { # browse SHOT URL: a screenshot of URL in headless Chromium
    in_netns chromium --headless --no-sandbox --disable-gpu --no-first-run --user-data-dir="$E2E_TMP/chromium" \
        --window-size=1000,1200 --virtual-time-budget=10000 --screenshot="$1" "$2" >>"$E2E_TMP/chromium.log" 2>&1
}
browse "$E2E_TMP/viewer.png" "http://me:$password@mail.localhost/?message=$name"
framed_script_stopped() {
    [ "$(count_pixels "$E2E_TMP/viewer.png" "$GREEN")" -gt 10000 ] &&
        [ "$(count_pixels "$E2E_TMP/viewer.png" "$REDDISH")" -eq 0 ]
}
check "Chromium shows the HTML part in its frame, and the part's script does not run (green, no red)" \
    framed_script_stopped
check_eq "  ... nor is its remote image fetched" "" "$(cat "$E2E_TMP/remote.log")"
owner_page "$view&part=html" >"$E2E_TMP/part.html"
browse "$E2E_TMP/file.png" "file://$E2E_TMP/part.html"
check "  ... while the same HTML opened as a plain file runs its script (red): the check above can see it" \
    test "$(count_pixels "$E2E_TMP/file.png" "$REDDISH")" -gt 10000

# The owner's browser comes in without the password, and so would another site's form that it sends.
check_eq "deleting all messages without the pages' token is refused, the password given or not" 403/403 \
    "$(http_status -u "me:$password" -d token=forged http://mail.localhost/)/$(http_status -d token=forged http://mail.localhost/)"
token=$(web http://mail.localhost/ | grep -o 'name="token" value="[^"]*"' | cut -d'"' -f4)
messages_deleted() {
    [ "$(http_status -d "token=$token" http://mail.localhost/)" = 303 ] &&
        ! ls "$pack"/mail/*.eml 2>/dev/null && grep -q "Aucun message" <<<"$(owner_page http://mail.localhost/)"
}
check "  ... and with it, the messages are gone" messages_deleted

# A hostile sender's message whose parts are nested 30,000 levels deep, after a text part.
"$E2E_PYTHON" - "$pack/mail/20260101-000000-1.eml" <<'PY'
import sys
lines = ["Subject: nested", 'Content-Type: multipart/mixed; boundary="top"', "", "--top",
         "Content-Type: text/plain", "", "Bonjour du dessus", "--top"]
for level in range(30000):
    lines += ['Content-Type: multipart/mixed; boundary="n%dn"' % level, "", "--n%dn" % level]
lines += ["Content-Type: text/plain", "", "tout au fond"]
lines += ["--n%dn--" % level for level in reversed(range(30000))] + ["--top--"]
open(sys.argv[1], "w").write("\n".join(lines) + "\n")
PY
nested="http://mail.localhost/?message=20260101-000000-1.eml"
page=$(owner_page "$nested")
nested_shown() {
    [ "$(owner_page -o /dev/null -w "%{http_code}" "$nested")" = 200 ] && grep -qF "<pre>Bonjour du dessus</pre>" <<<"$page" &&
        grep -qF "<a href=\"/?message=20260101-000000-1.eml&amp;part=1\" download>parties-imbriquees.eml</a>" <<<"$page"
}
check "the page of a message nested 30,000 levels deep shows its text, and its deepest parts as one attachment" \
    nested_shown
nested_downloads() {
    owner_page "$nested&part=1" >"$E2E_TMP/nested.eml" &&
        head -n 1 "$E2E_TMP/nested.eml" | grep -q "^Content-Type: multipart/mixed" &&
        grep -qx "tout au fond" "$E2E_TMP/nested.eml"
}
check "  ... which downloads as those parts were sent, the deepest text among them" nested_downloads
rm "$pack/mail/20260101-000000-1.eml"
# ... and one of 200,000 parts side by side.
"$E2E_PYTHON" - "$pack/mail/20260101-000000-2.eml" <<'PY'
import sys
lines = ["Subject: wide", 'Content-Type: multipart/mixed; boundary="w"', ""]
for part in range(200000):
    lines += ["--w", "Content-Type: text/plain", "", "part %d" % part]
open(sys.argv[1], "w").write("\n".join(lines + ["--w--"]) + "\n")
PY
wide="http://mail.localhost/?message=20260101-000000-2.eml"
wide_shown() {
    [ "$(owner_page -o /dev/null -w "%{http_code}" "$wide")" = 200 ] && grep -qF "<pre>part 0</pre>" <<<"$(owner_page "$wide")" &&
        grep -qF "<a href=\"/?message=20260101-000000-2.eml&amp;part=1000\" download>autres-parties.eml</a>" <<<"$(owner_page "$wide")"
}
check "the page of a message of 200,000 parts shows the first ones, and the others as one attachment" wide_shown
check_eq "  ... which downloads as they were sent, from the 1001st to the last" "part 1000,part 199999" \
    "$(owner_page "$wide&part=1000" | grep "^part " | sed -n '1p;$p' | paste -sd,)"
rm "$pack/mail/20260101-000000-2.eml"
send_100000() { head -c 100000 /dev/zero | tr "\0" x | "$pack/apache/bin/sendmail" -t -i; }
cut_short_leaves_nothing() { ! (ulimit -f 4 && send_100000) 2>/dev/null && [ -z "$(ls -A "$pack/mail")" ]; }
check "sendmail that cannot write a message whole (a file size limit, as on a full disk) fails, leaving nothing in mail/" \
    cut_short_leaves_nothing
kept_whole() {
    send_100000 && [ "$(find "$pack/mail" -mindepth 1 -maxdepth 1 -printf x)" = x ] &&
        [ "$(wc -c <"$pack"/mail/*.eml)" = 100000 ]
}
check "  ... while one it can write is kept whole, and nothing else" kept_whole

"$pack/mysql/bin/mysqladmin" -u root shutdown
in_netns "$pack/apache/apache" -k stop >/dev/null
check_within "both servers stopped" servers_gone
done_testing
