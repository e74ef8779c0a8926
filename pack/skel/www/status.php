<?php
// SPDX-License-Identifier: MIT
// Shows that PHP runs, with the extensions that applications commonly need, and that it reaches the
// pack's MariaDB ("localhost" is the pack's socket).
header('Content-Type: text/plain; charset=utf-8');
echo 'PHP ', PHP_VERSION, " runs\n";
foreach (['bcmath', 'curl', 'gd', 'intl', 'mbstring', 'mysqli', 'pdo_mysql', 'pdo_sqlite', 'sqlite3', 'xml', 'zip'] as $extension) {
    echo 'extension ', $extension, ': ', extension_loaded($extension) ? 'loaded' : 'MISSING', "\n";
}
mysqli_report(MYSQLI_REPORT_OFF);
$db = @mysqli_connect('localhost', 'root', '');
if ($db) {
    echo 'MariaDB ', mysqli_get_server_info($db), ' answers: ', $db->query('SELECT 6 * 7')->fetch_row()[0], "\n";
} else {
    echo 'MariaDB does not answer: ', mysqli_connect_error(), "\n";
}
