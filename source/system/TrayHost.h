// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>
#include <functional>

class QMenu;
class QPoint;
class QSystemTrayIcon;
class QWidget;

// What the user can do when the desktop has no tray to take the icon, as one sentence.
QString MissingTrayAdvice();

// How this system's tray asks for the icon's menu: `open` runs with the point where the menu is to
// open when the user made the gesture that asks for it (the release of the right button over the
// icon), and a tray host that shows menus itself is given the menu instead.
class TTrayMenuRequest : public QObject
{
public:
    // window: the window the menu belongs to.
    TTrayMenuRequest(QSystemTrayIcon *icon, QWidget *window,
                     std::function<void(const QPoint &)> open);

    // The menu that a tray host showing menus itself is given.
    void SetMenu(QMenu *menu);
    // The tray told of the context gesture on the icon (QSystemTrayIcon::Context).
    void ContextAsked();

private:
    QSystemTrayIcon *icon_;
    QWidget *window_; // brought forward before its menu opens, where the system asks for that
    std::function<void(const QPoint &)> open_;
    QMenu *menu_ = nullptr; // given to a host that shows it, where the system has such hosts
};
