# SPDX-License-Identifier: MIT
"""Prints a Windows shortcut's target and working folder, one per line, as the shell reads them
from the .lnk file (its link information and string data). Usage: python3 shortcut.py FILE.lnk"""
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR = 1, 2, 4, 8, 16
IS_UNICODE = 0x80


def main(path):
    data = open(path, "rb").read()
    (flags,) = struct.unpack_from("<I", data, 0x14)
    at = 0x4C
    if flags & HAS_ID_LIST:
        (size,) = struct.unpack_from("<H", data, at)
        at += 2 + size
    target = ""
    if flags & HAS_LINK_INFO:
        (info_size,) = struct.unpack_from("<I", data, at)
        (base_offset,) = struct.unpack_from("<I", data, at + 16)
        start = at + base_offset
        target = data[start:data.index(b"\0", start)].decode("latin-1")
        at += info_size
    strings = {}
    for flag in (HAS_NAME, HAS_RELATIVE_PATH, HAS_WORKING_DIR):
        if not flags & flag:
            continue
        (count,) = struct.unpack_from("<H", data, at)
        width = 2 if flags & IS_UNICODE else 1
        raw = data[at + 2:at + 2 + count * width]
        strings[flag] = raw.decode("utf-16-le" if width == 2 else "latin-1").rstrip("\0")
        at += 2 + count * width
    print(target)
    print(strings.get(HAS_WORKING_DIR, ""))


if __name__ == "__main__":
    main(sys.argv[1])
