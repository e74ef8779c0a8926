<?php
// SPDX-License-Identifier: MIT
// Just enough of MIME to show a caught message: its header fields and its leaf parts (the text, the
// HTML, the attachments), decoded.

// A message or a part: its header fields, unfolded, by lower-case name (the first of each), and
// its body.
function mime_split(string $raw): array
{
    [$head, $body] = array_pad(explode("\n\n", str_replace("\r\n", "\n", $raw), 2), 2, '');
    $fields = [];
    foreach (explode("\n", preg_replace('/\n[ \t]+/', ' ', $head)) as $line) {
        if (preg_match('/^([!-9;-~]+):[ \t]*(.*)$/', $line, $m)) {
            $fields[strtolower($m[1])] ??= $m[2];
        }
    }
    return [$fields, $body];
}

// A header field as text: encoded words decoded, in UTF-8.
function mime_text(string $value): string
{
    $text = iconv_mime_decode($value, ICONV_MIME_DECODE_CONTINUE_ON_ERROR, 'UTF-8');
    return mb_scrub($text === false ? $value : $text, 'UTF-8');
}

// A parameter of a field such as Content-Type (boundary, charset, name), RFC 2231's name*= too.
function mime_param(string $value, string $name): ?string
{
    if (!preg_match('/;\s*' . preg_quote($name, '/') . '(\*?)\s*=\s*("([^"]*)"|[^;\s]*)/i', $value, $m)) {
        return null;
    }
    $param = str_starts_with($m[2], '"') ? $m[3] : $m[2];
    if ($m[1] === '*' && preg_match("/^([^']*)'[^']*'(.*)$/", $param, $e)) {
        return mime_utf8(rawurldecode($e[2]), $e[1]);
    }
    return mime_text($param);
}

function mime_utf8(string $text, ?string $charset): string
{
    $charset = strtoupper(trim((string) $charset));
    if ($charset !== '' && $charset !== 'UTF-8' && in_array($charset, array_map('strtoupper', mb_list_encodings()), true)) {
        $text = mb_convert_encoding($text, 'UTF-8', $charset);
    }
    return mb_scrub($text, 'UTF-8');
}

// The leaf parts of a message, in order: [fields, lower-case type, decoded body]: the first 1000,
// and what follows them as one attachment, as it was sent.
function mime_leaves(string $raw): array
{
    $raw = str_replace("\r\n", "\n", $raw);
    $left = 1000;
    return mime_leaves_of($raw, 0, strlen($raw), 0, $left);
}

// The leaf parts of the part of $raw from $start to $end, $left more at most. Parts are found by
// their place in the message, never copied, so that a page takes no more memory than the message
// however deep its parts are nested; nested deeper than mail clients make them, the rest is one
// attachment, as it was sent.
function mime_leaves_of(string $raw, int $start, int $end, int $depth, int &$left): array
{
    $blank = strpos($raw, "\n\n", $start);
    $body = $blank === false || $blank + 2 > $end ? $end : $blank + 2;
    [$fields] = mime_split(substr($raw, $start, $body - $start));
    $contentType = $fields['content-type'] ?? 'text/plain';
    $type = strtolower(trim(explode(';', $contentType)[0]));
    $boundary = mime_param($contentType, 'boundary');
    if (str_starts_with($type, 'multipart/') && $boundary !== null && $boundary !== '') {
        if ($depth === 32) {
            return [mime_rest($raw, $start, $end, 'parties-imbriquees.eml')];
        }
        $leaves = [];
        $delimiter = "\n--$boundary";
        // The body's first line may be a delimiter: its line break is the blank line's.
        $at = $body === $end ? false : strpos($raw, $delimiter, $body - 1);
        while ($at !== false && $at + strlen($delimiter) <= $end) {
            if ($left <= 0) {
                $leaves[] = mime_rest($raw, $at + 1, $end, 'autres-parties.eml');
                break;
            }
            $from = $at + strlen($delimiter);
            $at = strpos($raw, $delimiter, $from);
            $to = $at === false || $at > $end ? $end : $at;
            $line = strpos($raw, "\n", $from);
            if (substr($raw, $from, 2) === '--' || $line === false || $line >= $to) {
                break; // the closing delimiter
            }
            array_push($leaves, ...mime_leaves_of($raw, $line + 1, $to, $depth + 1, $left));
        }
        return $leaves;
    }
    $left--;
    $content = substr($raw, $body, $end - $body);
    $content = match (strtolower(trim($fields['content-transfer-encoding'] ?? ''))) {
        'base64' => (string) base64_decode($content),
        'quoted-printable' => quoted_printable_decode($content),
        default => $content,
    };
    return [[$fields, $type, $content]];
}

// What a page does not take apart, as one attachment named $name, as it was sent.
function mime_rest(string $raw, int $start, int $end, string $name): array
{
    return [['content-disposition' => "attachment; filename=\"$name\""], 'message/rfc822', substr($raw, $start, $end - $start)];
}

// An attachment's name, or null for a part that is not one.
function mime_attachment(array $fields, string $type): ?string
{
    $disposition = $fields['content-disposition'] ?? '';
    $name = mime_param($disposition, 'filename') ?? mime_param($fields['content-type'] ?? '', 'name');
    if ($name !== null || stripos($disposition, 'attachment') === 0 || !str_starts_with($type, 'text/')) {
        return basename(str_replace('\\', '/', $name ?? 'piece-jointe'));
    }
    return null;
}
