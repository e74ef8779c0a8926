<?php
// SPDX-License-Identifier: MIT
// The pack's status for its owner: the servers, and the last lines of Apache's, PHP's and MariaDB's
// logs, newest first, with where each file is. Logs tell the addresses of pages and mail, hence
// the password.
$pack = dirname(__DIR__, 2);
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');

require dirname(__DIR__) . '/owner.php';
owner_only($pack, 'Malvorin - état');
header('X-Content-Type-Options: nosniff');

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

// PHP's errors reach Apache's log as lines of the module "php".
$apacheLog = "$pack/apache/logs/error.log";
$apacheLines = $tail($apacheLog);
$isPhp = '/^\[[^]]*\] \[php[0-9]*:/';
$logs = [
    'Apache' => [$apacheLog, $apacheLines === null ? null : preg_grep($isPhp, $apacheLines, PREG_GREP_INVERT)],
    'PHP' => [$apacheLog, $apacheLines === null ? null : preg_grep($isPhp, $apacheLines)],
    'MariaDB' => ["$pack/mysql/log/mariadb.err", $tail("$pack/mysql/log/mariadb.err")],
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

<h2>Xdebug</h2>
<?php $switch = "$pack/php/xdebug-on"; $restart = 'puis « Arreter le serveur » et « Démarrer le serveur » dans le menu de Malvorin'; ?>
<?php if (extension_loaded('xdebug')): ?>
<p>Xdebug <?= $h((string) phpversion('xdebug')) ?> est chargé. Une requête qui porte
<code>XDEBUG_TRIGGER=<?= $h((string) ini_get('xdebug.trigger_value')) ?></code> (cookie, paramètre
GET ou POST ; ou <code>XDEBUG_SESSION</code>, la clé des extensions de navigateur, avec la même
valeur) ouvre une session de débogage vers le débogueur à l'écoute sur <code>127.0.0.1:9003</code> ;
les autres vont à pleine vitesse.</p>
<p><?= is_file($switch) ? 'Pour l\'arrêter' : 'Il sera arrêté au prochain démarrage' ?> :
<code>rm <?= $h($switch) ?></code>, <?= $h($restart) ?>.</p>
<?php else: ?>
<p>Xdebug n'est pas chargé : les pages vont à pleine vitesse.</p>
<?php if (is_file($switch)): ?>
<p>Il le sera au prochain démarrage des serveurs (<?= $h($restart) ?>) ; pour y renoncer :
<code>rm <?= $h($switch) ?></code>.</p>
<?php else: ?>
<p>Pour le charger : <code>touch <?= $h($switch) ?></code>, <?= $h($restart) ?> ; pour revenir en
arrière : <code>rm <?= $h($switch) ?></code>, de même.</p>
<?php endif ?>
<?php endif ?>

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
