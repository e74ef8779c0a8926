// SPDX-License-Identifier: MIT
// What the tray icon shows, the same on every platform: its tooltip, its image and its messages.
#include "platform/ImageList.h"
#include "platform/TrayIcon.h"

#include <QSystemTrayIcon>
#include <QWidget>

void TTrayIcon::SetHint(const QString &hint)
{
    if (hint.size() >= 64 || hint == hint_)
        return;
    hint_ = hint;
    icon_->setToolTip(hint);
}

void TTrayIcon::SetIcons(const TImageList *icons)
{
    icons_ = icons;
    SetIconIndex(iconIndex_);
}

void TTrayIcon::SetIconIndex(int index)
{
    iconIndex_ = index;
    if (icons_ && index >= 0 && index < icons_->Count())
        icon_->setIcon(icons_->Image(index));
}

void TTrayIcon::ShowMessage(const QString &title, const QString &text)
{
    icon_->showMessage(title, text, QSystemTrayIcon::Information);
}

void TTrayIcon::Minimize()
{
    owner_->hide();
}
