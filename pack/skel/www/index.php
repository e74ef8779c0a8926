<?php
// SPDX-License-Identifier: MIT
// The pack's start page: where the pack is, its addresses and what each is for, its projects
// (www/NAME/, each at http://NAME.localhost/) and its command-line tools.
$pack = dirname(__DIR__);
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');
header("Content-Security-Policy: frame-ancestors 'none'");

// Only names that can be a host name's first label get a site of their own, and the pack's own
// names are not the project's.
$projects = array_filter(glob("$pack/www/*", GLOB_ONLYDIR) ?: [],
    fn (string $dir): bool => preg_match('/^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/', basename($dir)) === 1
        && !in_array(basename($dir), ['mail', 'phpmyadmin', 'status'], true));
?>
<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Malvorin - serveur local</title>
<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 3em auto; max-width: 50em; color: #222; }
h1 { font-size: 1.6em; }
code, pre { background: #eee; padding: 0 .2em; }
dt { margin-top: .6em; }
</style>
</head>
<body>
<h1>Malvorin : le serveur local fonctionne</h1>
<p>Le dossier du pack (un dossier caché) : <code><?= $h($pack) ?></code></p>

<h2>Adresses</h2>
<dl>
<dt><a href="http://127.0.0.1/">http://127.0.0.1/</a> (ou <code>http://localhost/</code>)</dt>
<dd>Cette page et tout le dossier <code>www/</code> du pack : déposez-y vos pages et vos scripts
PHP.</dd>
<dt><code>http://NOM.localhost/</code></dt>
<dd>Le site d'un projet : chaque dossier <code>www/NOM/</code> en est la racine (son
<code>.htaccess</code> est lu).</dd>
<dt><a href="http://phpmyadmin.localhost/">http://phpmyadmin.localhost/</a></dt>
<dd>phpMyAdmin : vous y entrez sans mot de passe, en <code>root</code> ; tout autre compte de la
machine doit donner celui du fichier <code>mysql/root-password</code> du pack, que vous seul pouvez
lire.</dd>
<dt><a href="http://mail.localhost/">http://mail.localhost/</a></dt>
<dd>Le courrier intercepté : le courrier envoyé par PHP (<code>mail()</code>) ne quitte pas la
machine. Vous y entrez sans mot de passe ; tout autre compte doit donner celui du fichier
<code>apache/mail-password</code> du pack.</dd>
<dt><a href="http://status.localhost/">http://status.localhost/</a></dt>
<dd>L'état du pack et les dernières lignes des journaux d'Apache, de PHP et de MariaDB, ouverts
de même.</dd>
<dt><a href="/status.php">http://127.0.0.1/status.php</a></dt>
<dd>Une page d'essai : PHP, ses extensions, et MariaDB qui répond.</dd>
<dt>HTTPS</dt>
<dd>Chacune de ces adresses l'est aussi en <code>https://</code>, avec un certificat que vos
navigateurs acceptent (votre propre autorité de certification, faite par <code>mkcert</code>) ;
celle d'un nouveau projet, après le prochain démarrage des serveurs.</dd>
<dt>MariaDB</dt>
<dd>Pour PHP, <code>localhost</code> (utilisateur <code>root</code>, sans mot de passe) est le
serveur du pack, par son socket <code><?= $h("$pack/mysql/run/mysqld.sock") ?></code> ;
<code>127.0.0.1:3306</code> demande le mot de passe de <code>mysql/root-password</code>.</dd>
</dl>

<h2>En ligne de commande</h2>
<p>Le dossier <code>bin/</code> du pack donne <code>php</code>, <code>composer</code> et
<code>mysql</code>, qui atteignent les serveurs du pack comme ses pages. Mettez-le en tête de
votre <code>PATH</code> :</p>
<pre>export PATH="<?= $h($pack) ?>/bin:$PATH"</pre>

<h2>Projets</h2>
<?php if (!$projects): ?>
<p>Aucun pour l'instant : créez un dossier <code>www/NOM/</code>.</p>
<?php else: ?>
<ul>
<?php foreach ($projects as $dir): $name = basename($dir); ?>
<li><a href="http://<?= $h($name) ?>.localhost/"><?= $h($name) ?>.localhost</a></li>
<?php endforeach ?>
</ul>
<?php endif ?>
</body>
</html>
