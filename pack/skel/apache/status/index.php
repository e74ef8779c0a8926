<?php
// SPDX-License-Identifier: MIT
// The pack's status for its owner: the servers, Xdebug with its switch, and the last lines of
// Apache's, PHP's and MariaDB's logs, newest first, with where each file is. Logs tell the
// addresses of pages and mail, hence the password.
$pack = dirname(__DIR__, 2);
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');

require dirname(__DIR__) . '/owner.php';
$key = owner_only($pack, 'Malvorin - état');
header('X-Content-Type-Options: nosniff');
// The page runs no script, loads nothing from elsewhere and is framed by nobody.
header("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; form-action 'self'; frame-ancestors 'none'");

// Xdebug's switch, turned by bin/xdebug, which restarts Apache gracefully. The owner's browser
// sends any page's form to this origin, with the password if it has one, so the form also carries
// a value that only this page gives. Started as root, the pages run as www-data, which may not
// turn it.
$xdebug = "$pack/bin/xdebug";
$canSwitch = is_writable("$pack/php");
$token = hash_hmac('sha256', 'switch xdebug', $key);
$failure = null;
if ($_SERVER['REQUEST_METHOD'] === 'POST') {
    $asked = (string) ($_POST['xdebug'] ?? '');
    if (!$canSwitch || !hash_equals($token, (string) ($_POST['token'] ?? '')) || !in_array($asked, ['on', 'off'], true)) {
        http_response_code(403);
        exit;
    }
    exec(escapeshellarg($xdebug) . " $asked 2>&1", $output, $status);
    if ($status === 0) {
        header('Location: /#xdebug', true, 303);
        exit;
    }
    $failure = implode("\n", $output);
}

// The end of a log as lines (only its end is read, however large the file has grown), or null when
// it cannot be read.
$tail = function (string $file): ?array {
    $handle = @fopen($file, 'rb');
    if ($handle === false) {
        return null;
    }
    $size = fstat($handle)['size'];
    fseek($handle, max(0, $size - 262144));
    $lines = explode("\n", rtrim((string) stream_get_contents($handle), "\n"));
    fclose($handle);
    if ($size > 262144) {
        array_shift($lines); // the part of a line before where the reading began
    }
    return $lines === [''] ? [] : $lines;
};

// Where the servers write their logs: the pack's layout, NAME=value lines that the launchers read.
$layout = [];
foreach (file("$pack/layout", FILE_IGNORE_NEW_LINES) ?: [] as $line) {
    if (preg_match('/^([A-Z_]+)=(.*)$/', $line, $match)) {
        $layout[$match[1]] = $match[2];
    }
}
// PHP's errors reach Apache's log as lines of the module "php".
$apacheLog = "$pack/{$layout['APACHE_LOG']}";
$mysqlLog = "$pack/{$layout['MYSQL_LOG']}";
$apacheLines = $tail($apacheLog);
$isPhp = '/^\[[^]]*\] \[php[0-9]*:/';
$logs = [
    'Apache' => [$apacheLog, $apacheLines === null ? null : preg_grep($isPhp, $apacheLines, PREG_GREP_INVERT)],
    'PHP' => [$apacheLog, $apacheLines === null ? null : preg_grep($isPhp, $apacheLines)],
    'MariaDB' => [$mysqlLog, $tail($mysqlLog)],
];

mysqli_report(MYSQLI_REPORT_OFF);
$db = @mysqli_connect('localhost', 'root', '');
?>
<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Malvorin - état du pack</title>
<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 3em auto; max-width: 60em; color: #222; }
h1 { font-size: 1.6em; }
code { background: #eee; padding: 0 .2em; }
pre { background: #f4f4f4; padding: .5em; overflow-x: auto; white-space: pre-wrap; font-size: .85em; }
</style>
</head>
<body>
<h1>État du pack</h1>
<p>Dossier du pack : <code><?= $h($pack) ?></code></p>
<ul>
<li>PHP <?= $h(PHP_VERSION) ?></li>
<li><?= $db ? 'MariaDB ' . $h(mysqli_get_server_info($db)) . ' répond'
    : 'MariaDB ne répond pas : ' . $h(mysqli_connect_error()) ?></li>
</ul>

<h2 id="xdebug">Xdebug</h2>
<?php if ($failure !== null): ?>
<p>Le changement n'a pas abouti :</p>
<pre><?= $h($failure) ?></pre>
<?php endif ?>
<?php $loaded = extension_loaded('xdebug'); ?>
<?php if ($loaded): ?>
<p>Xdebug <?= $h((string) phpversion('xdebug')) ?> est chargé. Une requête qui porte
<code>XDEBUG_TRIGGER</code> ou <code>XDEBUG_SESSION</code> (cookie, paramètre GET ou POST, quelle
qu'en soit la valeur ; la clé des extensions de navigateur) ouvre une session de débogage avec le
débogueur à l'écoute sur <code><?= $h((string) ini_get('xdebug.client_host')) ?></code>, un socket
où seul le propriétaire du pack peut écouter ; les autres requêtes vont à pleine vitesse.</p>
<?php else: ?>
<p>Xdebug n'est pas chargé : les pages vont à pleine vitesse.</p>
<?php endif ?>
<?php if ($canSwitch): ?>
<form method="post" action="/">
<input type="hidden" name="token" value="<?= $h($token) ?>">
<input type="hidden" name="xdebug" value="<?= $loaded ? 'off' : 'on' ?>">
<p><button type="submit"><?= $loaded ? 'Désactiver Xdebug' : 'Activer Xdebug' ?></button>
(Apache redémarre en douceur ; MariaDB continue)</p>
</form>
<?php endif ?>
<p>En ligne de commande<?= $canSwitch ? '' : ', en tant que propriétaire du pack (les pages, servies par www-data, ne peuvent pas le changer)' ?> :
<code><?= $h($xdebug) ?> <?= $loaded ? 'off' : 'on' ?></code> ; <code><?= $h($xdebug) ?> status</code> dit où il en est.</p>

<h2>Journaux</h2>
<p>Les dernières lignes, les plus récentes en premier.</p>
<?php foreach ($logs as $name => [$file, $lines]): ?>
<h3 id="<?= $h(strtolower($name)) ?>"><?= $h($name) ?></h3>
<p><code><?= $h($file) ?></code></p>
<?php if ($lines === null): ?>
<p><?= is_file($file) ? 'Apache ne peut pas lire ce fichier.' : 'Pas encore de journal.' ?></p>
<?php elseif (!$lines): ?>
<p>Aucune ligne.</p>
<?php else: ?>
<pre><?= $h(implode("\n", array_reverse(array_slice($lines, -50)))) ?></pre>
<?php endif ?>
<?php endforeach ?>
</body>
</html>
