<?php
// SPDX-License-Identifier: MIT
// The pack's start page: its projects (www/NAME/, each at http://NAME.localhost/) and the links to
// phpMyAdmin and to the caught mail, each on an origin of its own.
$www = __DIR__;
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');

// Only names that can be a host name's first label get a site of their own, and the pack's own
// names are not the project's.
$projects = array_filter(glob("$www/*", GLOB_ONLYDIR) ?: [],
    fn (string $dir): bool => preg_match('/^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/', basename($dir)) === 1
        && !in_array(basename($dir), ['mail', 'phpmyadmin'], true));
?>
<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Malvorin - serveur local</title>
<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 3em auto; max-width: 46em; color: #222; }
h1 { font-size: 1.6em; }
code { background: #eee; padding: 0 .2em; }
</style>
</head>
<body>
<h1>Malvorin : le serveur local fonctionne</h1>
<p>Apache sert ce dossier : <code>www/</code> dans le dossier du pack.
Déposez-y vos pages et vos scripts PHP.</p>
<ul>
<li><a href="http://phpmyadmin.localhost/">phpMyAdmin</a> (utilisateur <code>root</code> ; son mot de
passe est dans le fichier <code>mysql/root-password</code> du pack, que vous seul pouvez lire)</li>
<li><a href="http://mail.localhost/">Courrier intercepté</a> : le courrier envoyé par PHP
(<code>mail()</code>) ne quitte pas la machine ; son mot de passe est dans le fichier
<code>apache/mail-password</code> du pack</li>
<li><a href="/status.php">État de PHP et de MariaDB</a></li>
</ul>

<h2>Projets</h2>
<?php if (!$projects): ?>
<p>Chaque dossier <code>www/NOM/</code> est aussi un site à part entière, à l'adresse
<code>http://NOM.localhost/</code>.</p>
<?php else: ?>
<ul>
<?php foreach ($projects as $dir): $name = basename($dir); ?>
<li><a href="http://<?= $h($name) ?>.localhost/"><?= $h($name) ?>.localhost</a></li>
<?php endforeach ?>
</ul>
<?php endif ?>
</body>
</html>
