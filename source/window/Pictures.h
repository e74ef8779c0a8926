// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QPixmap>
#include <QString>
#include <initializer_list>

// The utility's own pictures, compiled in as their pixels (<name>.pam): reading them costs no
// image plugin and no decoding, which matters most at start-up. A null pixmap when the picture is
// not there or not one of these.
QPixmap LoadPicture(const QString &path);

// An icon from the renditions <base>-<size>.pam, one for each size.
QIcon LoadSizedIcon(const QString &base, std::initializer_list<int> sizes);
