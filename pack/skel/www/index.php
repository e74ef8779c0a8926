<?php
// The pack's start page: its projects (www/NAME/, each at http://NAME.localhost/) and the mail
// that PHP sent, caught in the pack's mail/.
$www = __DIR__;
$mail = dirname(__DIR__) . '/mail';
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');

// Only names that can be a host name's first label get a site of their own.
$projects = array_filter(glob("$www/*", GLOB_ONLYDIR) ?: [],
    fn (string $dir): bool => preg_match('/^[a-z0-9](?:[a-z0-9-]*[a-z0-9])?$/', basename($dir)) === 1);

// The latest messages first; the header fields a mail client would list.
$messages = glob("$mail/*.eml") ?: [];
usort($messages, fn (string $a, string $b): int => filemtime($b) <=> filemtime($a) ?: strcmp($b, $a));
$field = function (string $head, string $name): string {
    if (!preg_match('/^' . $name . ':[ \t]*(.*(?:\r?\n[ \t].*)*)/mi', $head, $m)) {
        return '';
    }
    $value = iconv_mime_decode(preg_replace('/\r?\n[ \t]+/', ' ', $m[1]), ICONV_MIME_DECODE_CONTINUE_ON_ERROR, 'UTF-8');
    return $value === false ? $m[1] : $value;
};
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
td, th { text-align: left; padding: .1em .8em .1em 0; }
</style>
</head>
<body>
<h1>Malvorin : le serveur local fonctionne</h1>
<p>Apache sert ce dossier : <code>www/</code> dans le dossier du pack.
Déposez-y vos pages et vos scripts PHP.</p>
<ul>
<li><a href="/phpmyadmin/">phpMyAdmin</a> (utilisateur <code>root</code> ; son mot de passe est
dans le fichier <code>mysql/root-password</code> du pack, que vous seul pouvez lire)</li>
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

<h2>Courrier intercepté</h2>
<p>Le courrier envoyé par PHP (<code>mail()</code>) ne quitte pas la machine : il est gardé dans
<code>mail/</code>.</p>
<?php if ($messages): ?>
<table>
<tr><th>Date</th><th>Destinataires</th><th>Objet</th></tr>
<?php foreach (array_slice($messages, 0, 20) as $file):
    $head = explode("\n\n", str_replace("\r\n", "\n", (string) file_get_contents($file, false, null, 0, 65536)), 2)[0]; ?>
<tr><td><?= $h(date('Y-m-d H:i:s', filemtime($file))) ?></td>
<td><?= $h($field($head, 'To')) ?></td>
<td><a href="/mail/<?= $h(rawurlencode(basename($file))) ?>"><?= $h($field($head, 'Subject') ?: '(sans objet)') ?></a></td></tr>
<?php endforeach ?>
</table>
<?php endif ?>
</body>
</html>
