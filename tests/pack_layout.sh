#!/bin/sh
# SPDX-License-Identifier: MIT
# The pack's layout (its servers' pid files and logs) is spelled in pack/skel/layout alone: the build,
# make-pack, the launchers and the suites read it from there, so that a move is made in one place.
# A spelling elsewhere is one that the next move would miss. The documents describe the layout to
# people and are left out.
# Usage: pack_layout.sh SOURCE_DIR
set -u
cd "$1" || exit 1
lines=$(grep -rnF -e mysql/run/mysqld.pid -e apache/run/httpd.pid -e mysql/log/mariadb.err \
    -e apache/logs/error.log --exclude='*.md' --exclude=pack_layout.sh \
    source tests pack bench packaging debian windows scripts | grep -v '^pack/skel/layout:')
if [ -n "$lines" ]; then
    printf "spells the pack's layout outside pack/skel/layout:\n%s\n" "$lines"
    exit 1
fi
