// SPDX-License-Identifier: MIT
#include "window/Pictures.h"

#include <QImageReader>

QPixmap LoadPicture(const QString &path)
{
    QImageReader reader(path, "png");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

QIcon LoadSizedIcon(const QString &base, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(LoadPicture(QStringLiteral("%1-%2.png").arg(base).arg(size)));
    return icon;
}
