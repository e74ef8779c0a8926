// SPDX-License-Identifier: MIT
// What the tray icon shows, the same on every system: the icon itself, its tooltip, its image and
// its messages.
#include "system/TrayIcon.h"
#include "window/Exceptions.h"
#include "window/ImageList.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>

TTrayIcon::TTrayIcon(QWidget *owner)
    : QObject(owner), owner_(owner), icon_(new QSystemTrayIcon(QApplication::windowIcon(), this))
{
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context)
                    RightPressed();
            });
}

void TTrayIcon::Show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable()) {
        // Without a tray the utility cannot be reached at all: the user is told what is missing,
        // on the terminal too when started from one.
        const QString advice = MissingTrayAdvice();
        std::fprintf(stderr, "malvorin: %s\n", advice.toLocal8Bit().constData());
        throw EOutOfResources(QStringLiteral("Cannot Create System Shell Notification Icon"),
                              advice);
    }
    icon_->show();
}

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
