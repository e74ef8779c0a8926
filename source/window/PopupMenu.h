// SPDX-License-Identifier: MIT
#pragma once

#include <QMenu>
#include <functional>

// A popup menu whose opening handler runs before every opening, whoever asks for it: the utility
// at the pointer, or a tray host that shows the exported menu itself.
class TPopupMenu : public QMenu
{
public:
    explicit TPopupMenu(QWidget *owner);

    std::function<void(QObject *Sender)> OnPopup;

    // Runs the opening handler, then opens the menu with its top-left corner at the given point.
    // When the handler raises, the menu does not open and the error goes on to the caller.
    void Popup(const QPoint &at);

private:
    bool opening_ = false;
};
