<?php
// phpMyAdmin of the pack: the pack's MariaDB through its socket, as root without a password.
$pack = dirname(__DIR__);
require __DIR__ . '/secret.inc.php';

$i = 1;
$cfg['Servers'][$i]['auth_type'] = 'cookie';
$cfg['Servers'][$i]['host'] = 'localhost';
$cfg['Servers'][$i]['socket'] = $pack . '/mysql/run/mysqld.sock';
$cfg['Servers'][$i]['AllowNoPassword'] = true;

// A development stack has no use for phpMyAdmin's own storage database: no warning about it.
$cfg['PmaNoRelation_DisableWarning'] = true;
$cfg['TempDir'] = $pack . '/tmp/phpmyadmin';
$cfg['UploadDir'] = '';
$cfg['SaveDir'] = '';
