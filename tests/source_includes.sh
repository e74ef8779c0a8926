#!/bin/sh
# SPDX-License-Identifier: MIT
# The layers include one way: the system layer (system/) nothing of the window layer (window/),
# the exceptions (base/) nothing of either. Every include of the project's own files names its
# folder under source/, so a reader finds it without knowing the build's include folders; a header
# that the build makes is found by its template there (NAME.in), and a Qt moc file, made by the
# build for the file that includes it, is the one exception.
# Usage: source_includes.sh SOURCE_DIR
set -u
cd "$1" || exit 1
status=0

upward=$(grep -rn '#include "window/' system base)
base=$(grep -rn '#include "system/' base)
for lines in "$upward" "$base"; do
    if [ -n "$lines" ]; then
        printf 'includes a layer above:\n%s\n' "$lines"
        status=1
    fi
done

unnamed=$(grep -rn '#include "' . | while IFS= read -r line; do
    file=${line#*#include \"}
    file=${file%%\"*}
    case $file in
    *.moc) ;;
    *) [ -f "$file" ] || [ -f "$file.in" ] || printf '%s\n' "$line" ;;
    esac
done)
if [ -n "$unnamed" ]; then
    printf 'includes a file that is not named from source/:\n%s\n' "$unnamed"
    status=1
fi
exit $status
