// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <initializer_list>

// The utility's own pictures, compiled in as PNG. They are read as PNG outright: left to guess,
// Qt would load every image and icon plugin first, which costs start-up time and memory.
QPixmap LoadPicture(const QString &path);

// An icon from the renditions <base>-<size>.png, one for each size.
QIcon LoadSizedIcon(const QString &base, std::initializer_list<int> sizes);
