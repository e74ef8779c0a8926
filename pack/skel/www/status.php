<?php
// Shows that PHP runs and reaches the pack's MariaDB ("localhost" is the pack's socket).
header('Content-Type: text/plain; charset=utf-8');
echo 'PHP ', PHP_VERSION, " runs\n";
mysqli_report(MYSQLI_REPORT_OFF);
$db = @mysqli_connect('localhost', 'root', '');
if ($db) {
    echo 'MariaDB ', mysqli_get_server_info($db), ' answers: ', $db->query('SELECT 6 * 7')->fetch_row()[0], "\n";
} else {
    echo 'MariaDB does not answer: ', mysqli_connect_error(), "\n";
}
