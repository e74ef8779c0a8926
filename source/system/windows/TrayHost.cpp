// SPDX-License-Identifier: MIT
#include "system/TrayHost.h"

#include <QCursor>
#include <QSystemTrayIcon>
#include <QWidget>
#include <utility>
#include <windows.h>

// The notification area is the taskbar's, which Explorer shows: without it nothing can take the
// icon.
QString MissingTrayAdvice()
{
    return QStringLiteral("Aucune zone de notification n'est disponible : il faut la barre des "
                          "tâches de Windows (l'Explorateur, explorer.exe, lancé), puis relancez "
                          "Malvorin.");
}

TTrayMenuRequest::TTrayMenuRequest(QSystemTrayIcon *icon, QWidget *window,
                                   std::function<void(const QPoint &)> open)
    : QObject(icon), icon_(icon), window_(window), open_(std::move(open))
{
}

// The shell shows no menu of its own: the menu is opened on the gesture, by its owner.
void TTrayMenuRequest::SetMenu(QMenu *) {}

// The shell tells of the release of the right button over the icon (WM_CONTEXTMENU, which Qt
// turns into the Context activation); no other gesture opens anything.
void TTrayMenuRequest::ContextAsked()
{
    // As the shell asks of a tray menu: our window in the foreground first, so that a click
    // elsewhere closes the menu. A failure changes nothing.
    SetForegroundWindow(reinterpret_cast<HWND>(window_->winId()));
    open_(QCursor::pos());
}
