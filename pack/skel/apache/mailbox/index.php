<?php
// SPDX-License-Identifier: MIT
// The mail that PHP sent, caught in the pack's mail/: the list, and each message as it would have
// been sent (?message=NAME). Password resets and the like are there: the pack's owner's only.
$pack = dirname(__DIR__, 2);
$h = fn (string $text): string => htmlspecialchars($text, ENT_QUOTES | ENT_SUBSTITUTE, 'UTF-8');

require dirname(__DIR__) . '/owner.php';
owner_only($pack, 'Malvorin - courrier');
header('X-Content-Type-Options: nosniff');

// Only the names that the pack's sendmail gives: never a path, never a message still being written.
$message = (string) ($_GET['message'] ?? '');
if ($message !== '') {
    if (!preg_match('/^[0-9]{8}-[0-9]{6}-[0-9]+\.eml$/', $message) || !is_file("$pack/mail/$message")) {
        http_response_code(404);
        exit;
    }
    header('Content-Type: text/plain; charset=utf-8');
    readfile("$pack/mail/$message");
    exit;
}

// The latest messages first; the header fields a mail client would list.
$messages = glob("$pack/mail/*.eml") ?: [];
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
<title>Malvorin - courrier intercepté</title>
<style>
body { font-family: "DejaVu Sans", Verdana, sans-serif; margin: 3em auto; max-width: 46em; color: #222; }
h1 { font-size: 1.6em; }
code { background: #eee; padding: 0 .2em; }
td, th { text-align: left; padding: .1em .8em .1em 0; }
</style>
</head>
<body>
<h1>Courrier intercepté</h1>
<p>Le courrier envoyé par PHP (<code>mail()</code>) ne quitte pas la machine : il est gardé dans
<code>mail/</code>, dans le dossier du pack.</p>
<?php if (!$messages): ?>
<p>Aucun message.</p>
<?php else: ?>
<table>
<tr><th>Date</th><th>Destinataires</th><th>Objet</th></tr>
<?php foreach ($messages as $file):
    $head = explode("\n\n", str_replace("\r\n", "\n", (string) file_get_contents($file, false, null, 0, 65536)), 2)[0]; ?>
<tr><td><?= $h(date('Y-m-d H:i:s', filemtime($file))) ?></td>
<td><?= $h($field($head, 'To')) ?></td>
<td><a href="/?message=<?= $h(rawurlencode(basename($file))) ?>"><?= $h($field($head, 'Subject') ?: '(sans objet)') ?></a></td></tr>
<?php endforeach ?>
</table>
<?php endif ?>
</body>
</html>
