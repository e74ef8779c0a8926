<?php
// SPDX-License-Identifier: MIT
// The pack's own pages (the caught mail, the status and logs) hold what only the pack's owner may
// see, and any account of the machine can reach port 80: they ask for the password of
// apache/mail-password, which only the owner can read. The browser asks for it once per origin
// (any user name) and keeps it.
function owner_only(string $pack, string $realm): void
{
    $password = trim(explode("\n", (string) @file_get_contents("$pack/apache/mail-password"), 2)[0], " \t\r");
    if ($password !== '' && hash_equals($password, (string) ($_SERVER['PHP_AUTH_PW'] ?? ''))) {
        return;
    }
    header('WWW-Authenticate: Basic realm="' . $realm . '", charset="UTF-8"');
    http_response_code(401);
    header('Content-Type: text/plain; charset=utf-8');
    echo "Le mot de passe est dans le fichier apache/mail-password du pack.\n";
    exit;
}
