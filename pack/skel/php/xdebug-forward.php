<?php
// SPDX-License-Identifier: MIT
// "bin/xdebug forward PORT", for a debugger that listens on TCP only (PhpStorm): takes Xdebug's
// sessions on the pack's socket and hands each to the debugger on 127.0.0.1:PORT, but only when the
// kernel's table of sockets shows that what listens there is this user's. Any account may listen on
// a port that the debugger leaves free, and a session runs its debugger's commands as the pack's
// owner. Usage: php -n xdebug-forward.php SOCKET PORT
[, $socket, $port] = $argv;
$port = (int) $port;
$me = fileowner('/proc/self');

// The sockets listening where a connection to 127.0.0.1:$port may arrive, as inode => owner:
// 127.0.0.1 and every address, IPv4's and IPv6's (an IPv4 address mapped, or any).
function listeners(int $port): array
{
    $reach = ['0100007F', '00000000', str_repeat('0', 32), '0000000000000000FFFF00000100007F'];
    $found = [];
    foreach (['/proc/net/tcp', '/proc/net/tcp6'] as $table) {
        foreach (array_slice(file($table) ?: [], 1) as $line) {
            // sl, local address:port, remote, state (0A: listening), queues, timer, retransmits, uid, timeout, inode
            $field = preg_split('/\s+/', trim($line));
            [$address, $localPort] = explode(':', $field[1]);
            if ($field[3] === '0A' && hexdec($localPort) === $port && in_array($address, $reach, true)) {
                $found[$field[9]] = (int) $field[7];
            }
        }
    }
    return $found;
}

// The debugger on 127.0.0.1:$port, or null when what listens there is not this user's, before and
// after connecting: no other account's socket can share a port with a listening one of this user,
// so the same listeners on both sides of the connection took it.
function debugger(int $port, int $me): mixed
{
    $before = listeners($port);
    if (!$before || array_unique($before) !== [array_key_first($before) => $me]) {
        fwrite(STDERR, "xdebug: no debugger of yours listens on 127.0.0.1:$port: a session is dropped\n");
        return null;
    }
    $debugger = @stream_socket_client("tcp://127.0.0.1:$port", $errno, $error, 5);
    if ($debugger === false || listeners($port) !== $before) {
        fwrite(STDERR, "xdebug: the debugger on 127.0.0.1:$port went away: a session is dropped\n");
        return null;
    }
    return $debugger;
}

// A socket left by an earlier run that nothing answers any more gives way.
if (file_exists($socket)) {
    $answer = @stream_socket_client("unix://$socket", $errno, $error, 1);
    if ($answer !== false) {
        fwrite(STDERR, "xdebug: a debugger already listens on $socket\n");
        exit(1);
    }
    unlink($socket);
}
// Started by root, PHP runs as www-data, which the folder's group lets in to the socket.
umask(0002);
$server = stream_socket_server("unix://$socket", $errno, $error);
if ($server === false) {
    fwrite(STDERR, "xdebug: cannot listen on $socket: $error\n");
    exit(1);
}
echo "xdebug: sessions on $socket go to your debugger on 127.0.0.1:$port (Ctrl+C ends)\n";

$other = []; // each open connection's partner, by the connection's id
$streams = [];
while (true) {
    $read = [$server, ...array_values($streams)];
    $none = null;
    if (stream_select($read, $none, $none, null) === false) {
        exit(1);
    }
    foreach ($read as $stream) {
        if ($stream === $server) {
            $xdebug = @stream_socket_accept($server);
            $debugger = $xdebug === false ? null : debugger($port, $me);
            if ($debugger === null) {
                if ($xdebug !== false) {
                    fclose($xdebug);
                }
                continue;
            }
            $streams[(int) $xdebug] = $xdebug;
            $streams[(int) $debugger] = $debugger;
            $other[(int) $xdebug] = $debugger;
            $other[(int) $debugger] = $xdebug;
            continue;
        }
        if (!isset($streams[(int) $stream])) {
            continue; // closed with its partner during this round
        }
        $data = fread($stream, 65536);
        $partner = $other[(int) $stream];
        if ($data === false || ($data === '' && feof($stream)) || fwrite($partner, $data) === false) {
            foreach ([$stream, $partner] as $end) {
                unset($streams[(int) $end], $other[(int) $end]);
                fclose($end);
            }
        }
    }
}
