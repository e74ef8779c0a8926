<?php
// phpMyAdmin of the pack: the pack's MariaDB over TCP, where root needs the pack's password
// (mysql/root-password). Any account of the machine can reach this page, so the password is asked
// for, never filled in.
$pack = dirname(__DIR__);
require __DIR__ . '/secret.inc.php';

$i = 1;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['Servers'][$i]['host'] = '127.0.0.1';
$cfg['Servers'][$i]['port'] = '3306';
$cfg['Servers'][$i]['connect_type'] = 'tcp';
$cfg['Servers'][$i]['AllowNoPassword'] = false;

// A development stack has no use for phpMyAdmin's own storage database: no warning about it.
$cfg['PmaNoRelation_DisableWarning'] = true;
$cfg['TempDir'] = $pack . '/tmp/phpmyadmin';
$cfg['UploadDir'] = '';
$cfg['SaveDir'] = '';
