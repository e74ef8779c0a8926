<?php
// SPDX-License-Identifier: MIT
// Who sends a request, as the kernel knows it: Apache's main process starts this once (a RewriteMap
// of type prg) and asks, one line per request, "CLIENT-ADDRESS_CLIENT-PORT_SERVER-ADDRESS_SERVER-PORT";
// the answer is "owner" when the client's end of that connection belongs to the account that runs
// Apache's main process (the pack's owner: root when root started it, never the children's
// www-data), and not to Apache itself, "other" for anything else: another account, a row that is
// missing or gone, a line that names no connection. It waits on its input between requests and ends with Apache.
// Usage: php -n peer.php
// Its answers are its output: PHP's own messages go to Apache's error log.
ini_set('display_errors', 'stderr');
$owner = fileowner('/proc/self');

// An address as the kernel's tables print it: each 32-bit word in the machine's byte order, in hex.
function table_form(string $packed): string
{
    $little = pack('L', 1) === "\1\0\0\0";
    $form = '';
    foreach (str_split($packed, 4) as $word) {
        $form .= strtoupper(bin2hex($little ? strrev($word) : $word));
    }
    return $form;
}

// The forms that ADDRESS takes in the tables, as [table, form]: an IPv4 address is also seen,
// mapped, from an IPv6 socket; an IPv4-mapped IPv6 address is IPv4's.
function forms(string $address): array
{
    $packed = @inet_pton(trim($address, '[]'));
    if ($packed === false) {
        return [];
    }
    if (strlen($packed) === 16 && str_starts_with($packed, str_repeat("\0", 10) . "\xff\xff")) {
        $packed = substr($packed, 12);
    }
    if (strlen($packed) === 4) {
        return [['/proc/net/tcp', table_form($packed)], ['/proc/net/tcp6', table_form(str_repeat("\0", 10) . "\xff\xff" . $packed)]];
    }
    return [['/proc/net/tcp6', table_form($packed)]];
}

// The uid that owns the client's socket of the connection CLIENT:PORT to SERVER:SERVER_PORT, and
// the socket's inode, or null. A row in TIME_WAIT (06) belongs to no one any more: the kernel
// shows it as root's.
function client_socket(string $client, int $port, string $server, int $serverPort): ?array
{
    $servers = [];
    foreach (forms($server) as [$table, $form]) {
        $servers[$table] = sprintf('%s:%04X', $form, $serverPort);
    }
    foreach (forms($client) as [$table, $form]) {
        if (!isset($servers[$table]) || $port < 1 || $port > 65535) {
            continue;
        }
        $local = sprintf('%s:%04X', $form, $port);
        foreach (array_slice(@file($table) ?: [], 1) as $line) {
            // sl, local address:port, remote, state, queues, timer, retransmits, uid, timeout, inode
            $field = preg_split('/\s+/', trim($line));
            if (count($field) > 9 && $field[1] === $local && $field[2] === $servers[$table] && $field[3] !== '06' && $field[9] !== '0') {
                return [(int) $field[7], $field[9]];
            }
        }
    }
    return null;
}

// Whether the socket INODE is held by Apache or by a program that one of its pages started (and
// theirs, down the tree from Apache's main process, this program's parent). When the owner runs
// the servers, a page that fetches an address (one that a visitor gives it, say) connects as the
// owner.
function apache_holds(string $inode): bool
{
    $stat = (string) @file_get_contents('/proc/self/stat');
    $pending = [explode(' ', substr($stat, strrpos($stat, ')') + 2))[1] ?? ''];
    while (($pid = array_pop($pending)) !== null) {
        if (!preg_match('/^[1-9][0-9]*$/', $pid)) {
            continue;
        }
        foreach (glob("/proc/$pid/fd/*", GLOB_NOSORT) ?: [] as $fd) {
            if (@readlink($fd) === "socket:[$inode]") {
                return true;
            }
        }
        foreach (glob("/proc/$pid/task/*/children", GLOB_NOSORT) ?: [] as $children) {
            array_push($pending, ...preg_split('/\s+/', trim((string) @file_get_contents($children)), -1, PREG_SPLIT_NO_EMPTY));
        }
    }
    return false;
}

while (($line = fgets(STDIN)) !== false) {
    $answer = 'other';
    $part = explode('_', rtrim($line, "\n"));
    if (count($part) === 4 && preg_match('/^[0-9]{1,5}$/', $part[1]) && preg_match('/^[0-9]{1,5}$/', $part[3])) {
        $socket = client_socket($part[0], (int) $part[1], $part[2], (int) $part[3]);
        if ($socket !== null && $socket[0] === $owner && !apache_holds($socket[1])) {
            $answer = 'owner';
        }
    }
    fwrite(STDOUT, "$answer\n");
}
