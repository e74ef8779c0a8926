<?php
// SPDX-License-Identifier: MIT
// The mail that PHP sent, caught in the pack's mail/: the list, each message shown (?message=NAME:
// its header fields, its text, its HTML in a frame that runs nothing, its attachments), the message
// as it was sent (&part=raw), and deleting them all. Password resets and the like are there: the
// pack's owner's only.
$pack = dirname(__DIR__, 2);
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');

require dirname(__DIR__) . '/owner.php';
require dirname(__DIR__) . '/mime.php';
$key = owner_only($pack, 'Malvorin - courrier');
header('X-Content-Type-Options: nosniff');
// The pages themselves run no script, load nothing from elsewhere and are framed by nobody.
header("Content-Security-Policy: default-src 'none'; style-src 'unsafe-inline'; frame-src 'self'; form-action 'self'; frame-ancestors 'none'");

// Deleting is asked for by a form of these pages: the owner's browser sends any page's form to this
// origin, with the password if it has one, so the form also carries a value that only these
// pages give.
$token = hash_hmac('sha256', 'delete all caught mail', $key);
if ($_SERVER['REQUEST_METHOD'] === 'POST') {
    if (!hash_equals($token, (string) ($_POST['token'] ?? ''))) {
        http_response_code(403);
        exit;
    }
    foreach (glob("$pack/mail/*.eml") ?: [] as $file) {
        unlink($file);
    }
    header('Location: /', true, 303);
    exit;
}

// Only the names that the pack's sendmail gives: never a path, never a message still being written.
$message = (string) ($_GET['message'] ?? '');
if ($message !== '') {
    if (!preg_match('/^[0-9]{8}-[0-9]{6}-[0-9]+\.eml$/', $message) || !is_file("$pack/mail/$message")) {
        http_response_code(404);
        exit;
    }
    $raw = (string) file_get_contents("$pack/mail/$message");
    $part = (string) ($_GET['part'] ?? '');
    if ($part === 'raw') {
        header('Content-Type: text/plain; charset=utf-8');
        echo $raw;
        exit;
    }
    [$fields] = mime_split($raw);
    $text = $html = null;
    $attachments = [];
    foreach (mime_leaves($raw) as $index => [$partFields, $type, $body]) {
        $name = mime_attachment($partFields, $type);
        $charset = mime_param($partFields['content-type'] ?? '', 'charset');
        if ($name !== null) {
            $attachments[$index] = [$name, strlen($body), $body];
        } elseif ($type === 'text/html') {
            $html ??= mime_utf8($body, $charset);
        } else {
            $text ??= mime_utf8($body, $charset);
        }
    }
    if ($part === 'html' && $html !== null) {
        // Mail's HTML is anybody's: it may run nothing and fetch nothing, even opened on its own.
        header("Content-Security-Policy: sandbox; default-src 'none'; style-src 'unsafe-inline'; img-src data:; frame-ancestors 'self'");
        header('Content-Type: text/html; charset=utf-8');
        echo $html;
        exit;
    }
    if ($part !== '') {
        if (!ctype_digit($part) || !isset($attachments[(int) $part])) {
            http_response_code(404);
            exit;
        }
        [$name, , $body] = $attachments[(int) $part];
        header('Content-Type: application/octet-stream');
        header("Content-Disposition: attachment; filename*=UTF-8''" . rawurlencode($name));
        echo $body;
        exit;
    }
    $link = '/?message=' . rawurlencode($message);
}

// The latest messages first; the header fields a mail client would list.
$messages = glob("$pack/mail/*.eml") ?: [];
usort($messages, fn (string $a, string $b): int => filemtime($b) <=> filemtime($a) ?: strcmp($b, $a));
?>
<!DOCTYPE html>
<html lang="fr">
<head>
<meta charset="utf-8">
<title>Malvorin - courrier intercepté</title>
<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 3em auto; max-width: 56em; color: #222; }
h1 { font-size: 1.6em; }
code { background: #eee; padding: 0 .2em; }
td, th { text-align: left; padding: .1em .8em .1em 0; vertical-align: top; }
pre { background: #f4f4f4; padding: .5em; white-space: pre-wrap; }
iframe { width: 100%; height: 30em; border: 1px solid #aaa; }
</style>
</head>
<body>
<?php if ($message !== ''): ?>
<p><a href="/">Tout le courrier</a></p>
<h1><?= $h(mime_text($fields['subject'] ?? '') ?: '(sans objet)') ?></h1>
<table>
<?php foreach (['from' => 'De', 'to' => 'À', 'cc' => 'Cc', 'reply-to' => 'Répondre à', 'date' => 'Date'] as $key => $label): ?>
<?php if (isset($fields[$key])): ?>
<tr><th><?= $h($label) ?></th><td><?= $h(mime_text($fields[$key])) ?></td></tr>
<?php endif ?>
<?php endforeach ?>
</table>
<?php if ($attachments): ?>
<h2>Pièces jointes</h2>
<ul>
<?php foreach ($attachments as $index => [$name, $size]): ?>
<li><a href="<?= $h("$link&part=$index") ?>" download><?= $h($name) ?></a> (<?= $h(number_format($size, 0, ',', ' ')) ?> octets)</li>
<?php endforeach ?>
</ul>
<?php endif ?>
<?php if ($text !== null): ?>
<h2>Texte</h2>
<pre><?= $h(rtrim($text)) ?></pre>
<?php endif ?>
<?php if ($html !== null): ?>
<h2>HTML</h2>
<p>Affiché sans ses scripts ni rien de l'extérieur.</p>
<iframe sandbox src="<?= $h("$link&part=html") ?>" title="La partie HTML du message"></iframe>
<?php endif ?>
<p><a href="<?= $h("$link&part=raw") ?>">Le message tel qu'il a été envoyé</a></p>
<?php else: ?>
<h1>Courrier intercepté</h1>
<p>Le courrier envoyé par PHP (<code>mail()</code>) ne quitte pas la machine : il est gardé dans
<code>mail/</code>, dans le dossier du pack.</p>
<?php if (!$messages): ?>
<p>Aucun message.</p>
<?php else: ?>
<table>
<tr><th>Date</th><th>Destinataires</th><th>Objet</th></tr>
<?php foreach ($messages as $file):
    [$head] = mime_split((string) file_get_contents($file, false, null, 0, 65536)); ?>
<tr><td><?= $h(date('Y-m-d H:i:s', filemtime($file))) ?></td>
<td><?= $h(mime_text($head['to'] ?? '')) ?></td>
<td><a href="/?message=<?= $h(rawurlencode(basename($file))) ?>"><?= $h(mime_text($head['subject'] ?? '') ?: '(sans objet)') ?></a></td></tr>
<?php endforeach ?>
</table>
<form method="post" action="/">
<input type="hidden" name="token" value="<?= $h($token) ?>">
<p><button type="submit">Supprimer tous les messages</button></p>
</form>
<?php endif ?>
<?php endif ?>
</body>
</html>
