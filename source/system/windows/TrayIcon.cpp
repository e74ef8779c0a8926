// SPDX-License-Identifier: MIT
#include "system/TrayIcon.h"

#include "window/Application.h"
#include "window/PopupMenu.h"

#include <QCursor>
#include <QWidget>
#include <windows.h>

// The notification area is the taskbar's, which Explorer shows: without it nothing can take the
// icon.
QString TTrayIcon::MissingTrayAdvice()
{
    return QStringLiteral("Aucune zone de notification n'est disponible : il faut la barre des "
                          "tâches de Windows (l'Explorateur, explorer.exe, lancé), puis relancez "
                          "Malvorin.");
}

void TTrayIcon::SetPopupMenu(TPopupMenu *menu)
{
    menu_ = menu;
}

// The shell tells of the release of the right button over the icon (WM_CONTEXTMENU, which Qt
// turns into the Context activation); no other gesture opens anything.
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
