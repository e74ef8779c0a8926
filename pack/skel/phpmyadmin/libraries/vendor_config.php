<?php
// SPDX-License-Identifier: MIT
// Debian's vendor settings, but with the pack's configuration file and temporary folder.
declare(strict_types=1);

if (! defined('PHPMYADMIN')) {
    exit;
}

$vendor = require '/usr/share/phpmyadmin/libraries/vendor_config.php';
$vendor['configFile'] = dirname(__DIR__) . '/config.inc.php';
$vendor['tempDir'] = dirname(__DIR__, 2) . '/tmp/phpmyadmin/';
return $vendor;
