// SPDX-License-Identifier: MIT
#include "window/PopupMenu.h"

#include "window/Application.h"

TPopupMenu::TPopupMenu(QWidget *owner) : QMenu(owner)
{
    // A tray host that shows the exported menu itself announces the opening here.
    connect(this, &QMenu::aboutToShow, this, [this] {
        if (!opening_ && OnPopup)
            Guarded([this] { OnPopup(this); });
    });
}

void TPopupMenu::Popup(const QPoint &at)
{
    if (OnPopup)
        OnPopup(this);
    opening_ = true;
    popup(at);
    opening_ = false;
}
