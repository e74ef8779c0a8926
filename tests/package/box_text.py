#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""The text of a message box of Malvorin, read as a screen reader reads it (AT-SPI, on the session
bus named by DBUS_SESSION_BUS_ADDRESS; Malvorin started with QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1).

    box_text.py TITLE    prints the labels of Malvorin's window TITLE; exits 1 when there is none
"""
import sys

import pyatspi


def labels(node):
    for child in node:
        if child is None:
            continue
        if child.getRole() == pyatspi.ROLE_LABEL:
            yield child.name
        yield from labels(child)


def main(title):
    found = []
    for app in pyatspi.Registry.getDesktop(0):
        if app is not None and app.name == "malvorin":
            found += [text for window in app if window is not None and window.name == title
                      for text in labels(window)]
    print("\n".join(found))
    return 0 if found else 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
