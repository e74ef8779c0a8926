// SPDX-License-Identifier: MIT
#include "window/Pictures.h"

#include <QFile>
#include <QImage>

namespace
{

// Netpbm's PAM: a header of "KEY value" lines from "P7" to "ENDHDR", then the rows of pixels, one
// byte a channel. The pictures here are RGB_ALPHA, or RGB when drawn opaque.
QImage ReadPam(const QByteArray &data)
{
    const qsizetype end = data.indexOf("\nENDHDR\n");
    if (!data.startsWith("P7\n") || end < 0)
        return {};
    int width = 0, height = 0, depth = 0, maxval = 0;
    for (const QByteArray &line : data.left(end).split('\n')) {
        const QList<QByteArray> field = line.simplified().split(' ');
        if (field.size() != 2)
            continue;
        const int value = field[1].toInt();
        if (field[0] == "WIDTH")
            width = value;
        else if (field[0] == "HEIGHT")
            height = value;
        else if (field[0] == "DEPTH")
            depth = value;
        else if (field[0] == "MAXVAL")
            maxval = value;
    }
    const qsizetype start = end + qsizetype(sizeof "\nENDHDR\n") - 1;
    if (width <= 0 || height <= 0 || (depth != 3 && depth != 4) || maxval != 255 ||
        data.size() - start != qsizetype(width) * height * depth)
        return {};
    const QImage pixels(reinterpret_cast<const uchar *>(data.constData() + start), width, height,
                        width * depth,
                        depth == 4 ? QImage::Format_RGBA8888 : QImage::Format_RGB888);
    return pixels.copy(); // the data goes with this function
}

} // namespace

QPixmap LoadPicture(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QPixmap::fromImage(ReadPam(file.readAll()));
}

QIcon LoadSizedIcon(const QString &base, std::initializer_list<int> sizes)
{
    QIcon icon;
    for (int size : sizes)
        icon.addPixmap(LoadPicture(QStringLiteral("%1-%2.pam").arg(base).arg(size)));
    return icon;
}
