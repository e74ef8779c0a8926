<?php
// SPDX-License-Identifier: MIT
// phpMyAdmin finds its files, and so its vendor_config.php and configuration, from ROOT_PATH:
// pointing it at this overlay gives it the pack's configuration, with Debian's code unchanged.
define('ROOT_PATH', __DIR__ . DIRECTORY_SEPARATOR);
require '/usr/share/phpmyadmin/index.php';
