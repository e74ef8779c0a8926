#pragma once

#include <QIcon>
#include <QList>
#include <QString>

// A list of images by index, each image with its renditions for the sizes trays ask for.
class TImageList
{
public:
    // Adds an image from the resources named <base>-<size>.png for each of the sizes.
    void Add(const QString &base, std::initializer_list<int> sizes)
    {
        QIcon icon;
        for (int size : sizes)
            icon.addFile(QStringLiteral("%1-%2.png").arg(base).arg(size), QSize(size, size));
        images_.append(icon);
    }
    int Count() const { return int(images_.size()); }
    const QIcon &Image(int index) const { return images_.at(index); }

private:
    QList<QIcon> images_;
};
