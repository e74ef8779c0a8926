#include "platform/PopupMenu.h"

#include "platform/Application.h"

#include <QActionEvent>
#include <QApplication>

namespace
{

// A menu's window never shows an icon, yet the toolkit sends the window icon to the display at
// every opening: with the application's eight renditions that is 700 KB and a millisecond each
// time. One small rendition is enough.
void UseSmallWindowIcon(QMenu *menu)
{
    const QIcon application = QApplication::windowIcon();
    if (!application.isNull())
        menu->setWindowIcon(QIcon(application.pixmap(16)));
}

} // namespace

TPopupMenu::TPopupMenu(QWidget *owner) : QMenu(owner)
{
    UseSmallWindowIcon(this);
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

void TPopupMenu::actionEvent(QActionEvent *event)
{
    if (event->type() == QEvent::ActionAdded)
        if (auto *submenu = event->action()->menu<QMenu *>())
            UseSmallWindowIcon(submenu);
    QMenu::actionEvent(event);
}
