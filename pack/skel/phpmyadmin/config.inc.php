<?php
// SPDX-License-Identifier: MIT
// phpMyAdmin of the pack: the pack's MariaDB through its socket, in the folder that only the pack's
// owner (and, started as root, the servers' accounts) may enter: never over TCP, where another
// account could have taken port 3306 first and be handed the password. root takes the pack's
// password there (mysql/root-password). Any account of the machine can reach this page, so the
// password is asked for, never filled in.
$pack = dirname(__DIR__);
require __DIR__ . '/secret.inc.php';

$i = 1;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['Servers'][$i]['host'] = 'localhost';
$cfg['Servers'][$i]['connect_type'] = 'socket';
$cfg['Servers'][$i]['socket'] = $pack . '/mysql/run/mysqld.sock';
$cfg['Servers'][$i]['AllowNoPassword'] = false;
// Rather than ask, the pack's owner comes in as the socket's root, which takes no password there:
// Apache tells the owner's connections from any other account's by the kernel's table of sockets
// (MALVORIN_PEER, see apache/peer.php), which no request can change.
if (($_SERVER['MALVORIN_PEER'] ?? '') === 'owner') {
    $cfg['Servers'][$i]['auth_type'] = 'config';
    $cfg['Servers'][$i]['user'] = 'root';
    $cfg['Servers'][$i]['password'] = '';
    $cfg['Servers'][$i]['AllowNoPassword'] = true;
}

// A development stack has no use for phpMyAdmin's own storage database: no warning about it.
$cfg['PmaNoRelation_DisableWarning'] = true;
$cfg['TempDir'] = $pack . '/tmp/phpmyadmin';
$cfg['UploadDir'] = '';
$cfg['SaveDir'] = '';
