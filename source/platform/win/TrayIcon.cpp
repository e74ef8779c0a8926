// SPDX-License-Identifier: MIT
#include "platform/TrayIcon.h"

#include "platform/Application.h"
#include "platform/PopupMenu.h"

#include <QApplication>
#include <QCursor>
#include <QSystemTrayIcon>
#include <QWidget>
#include <windows.h>

// The shell tells of the release of the right button over the icon (WM_CONTEXTMENU, which Qt
// turns into the Context activation); no other gesture opens anything.
TTrayIcon::TTrayIcon(QWidget *owner)
    : QObject(owner), owner_(owner), icon_(new QSystemTrayIcon(QApplication::windowIcon(), this))
{
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context)
                    RightPressed();
            });
}

TTrayIcon::~TTrayIcon() = default;

void TTrayIcon::Show()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        throw EOutOfResources(QStringLiteral("Cannot Create System Shell Notification Icon"));
    icon_->show();
}

void TTrayIcon::SetPopupMenu(TPopupMenu *menu)
{
    menu_ = menu;
}

void TTrayIcon::RightPressed()
{
    if (menu_)
        OpenMenu(QCursor::pos());
}

void TTrayIcon::OpenMenu(const QPoint &at)
{
    // As the shell asks of a tray menu: our window in the foreground first, so that a click
    // elsewhere closes the menu. A failure changes nothing.
    SetForegroundWindow(reinterpret_cast<HWND>(owner_->winId()));
    // An opening handler that fails keeps the menu closed; the utility goes on.
    Guarded([&] { menu_->Popup(at); });
}
