-- SPDX-License-Identifier: MIT
-- Run once, when the data folder is created. The installer's "normal" root comes with anonymous
-- accounts and entries for the machine's host name; a development stack keeps only root, and only
-- on this machine.
DELETE FROM mysql.global_priv WHERE User = '';
DELETE FROM mysql.global_priv WHERE User = 'root' AND Host NOT IN ('localhost', '127.0.0.1', '::1');
DELETE FROM mysql.proxies_priv WHERE Host <> 'localhost';
