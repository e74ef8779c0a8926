<?php
// SPDX-License-Identifier: MIT
// See index.php: the same overlay for phpMyAdmin's other entry point.
define('ROOT_PATH', __DIR__ . DIRECTORY_SEPARATOR);
require '/usr/share/phpmyadmin/url.php';
