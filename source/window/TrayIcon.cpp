// SPDX-License-Identifier: MIT
// The tray icon, the same on every system: the icon itself, its tooltip, its image, its messages
// and its menu; the system's part says how its tray asks for the menu.
#include "window/TrayIcon.h"

#include "base/Exceptions.h"
#include "system/TrayHost.h"
#include "window/Application.h"
#include "window/ImageList.h"
#include "window/PopupMenu.h"

#include <QApplication>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>

TTrayIcon::TTrayIcon(QWidget *owner)
    : QObject(owner), owner_(owner), icon_(new QSystemTrayIcon(QApplication::windowIcon(), this)),
      menuRequest_(new TTrayMenuRequest(icon_, owner, [this](const QPoint &at) { OpenMenu(at); }))
{
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context && menu_)
                    menuRequest_->ContextAsked();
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

void TTrayIcon::SetPopupMenu(TPopupMenu *menu)
{
    menu_ = menu;
    menuRequest_->SetMenu(menu);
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

void TTrayIcon::OpenMenu(const QPoint &at)
{
    // An opening handler that fails keeps the menu closed; the utility goes on.
    Guarded([&] { menu_->Popup(at); });
}
