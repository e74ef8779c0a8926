<?php
// SPDX-License-Identifier: MIT
// The pack's own pages (the caught mail, the status and logs) hold what only the pack's owner may
// see, and any account of the machine can reach port 80. The owner's own connections come in as
// they are: Apache has put in MALVORIN_PEER who holds the client's end of the connection, by the
// kernel's table of sockets (apache/peer.php), which no request can change. Any other connection
// must give the password of apache/mail-password, which only the owner can read; the browser asks
// for it once per origin (any user name) and keeps it. Returns the password, the key of the
// values that the pages' forms carry, so that another site's form, which the owner's browser may
// send here, cannot act.
function owner_only(string $pack, string $realm): string
{
    $password = trim(explode("\n", (string) @file_get_contents("$pack/apache/mail-password"), 2)[0], " \t\r");
    if ($password !== '' && (($_SERVER['MALVORIN_PEER'] ?? '') === 'owner'
        || hash_equals($password, (string) ($_SERVER['PHP_AUTH_PW'] ?? '')))) {
        return $password;
    }
    header('WWW-Authenticate: Basic realm="' . $realm . '", charset="UTF-8"');
    http_response_code(401);
    header('Content-Type: text/plain; charset=utf-8');
    echo "Le mot de passe est dans le fichier apache/mail-password du pack.\n";
    exit;
}
