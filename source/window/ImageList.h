// SPDX-License-Identifier: MIT
#pragma once

#include <QIcon>
#include <QList>

// A list of images by index, each image with its renditions for the sizes trays ask for.
class TImageList
{
public:
    void Add(const QIcon &image) { images_.append(image); }
    int Count() const { return int(images_.size()); }
    const QIcon &Image(int index) const { return images_.at(index); }

private:
    QList<QIcon> images_;
};
