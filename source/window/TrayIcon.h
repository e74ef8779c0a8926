// SPDX-License-Identifier: MIT
#pragma once

#include <QObject>
#include <QString>

class QPoint;
class QSystemTrayIcon;
class TImageList;
class TPopupMenu;
class TTrayMenuRequest;

// The utility's one icon in the tray: its image from an image list by index, its tooltip, and its
// popup menu, opened on the release of the right button over the icon and on nothing else.
class TTrayIcon : public QObject
{
public:
    explicit TTrayIcon(QWidget *owner);

    // Adds the icon to the tray, with the application's icon. Raises EOutOfResources when there
    // is no tray to take it, with what the user can do about it.
    void Show();
    // A tooltip of 64 characters or more, or the current one, is ignored.
    void SetHint(const QString &hint);
    // Takes the images and puts the current one into the tray.
    void SetIcons(const TImageList *icons);
    void SetPopupMenu(TPopupMenu *menu);
    // Puts that image into the tray, also when it is the current one.
    void SetIconIndex(int index);
    int IconIndex() const { return iconIndex_; }
    // A message next to the icon (a desktop notification where the desktop has them), for what
    // happens while no window of the utility is up.
    void ShowMessage(const QString &title, const QString &text);
    // Hides the owner window, and with it any taskbar entry: the utility's windows are reached
    // from the tray only. Nothing is minimised; the name is the one the windows call.
    void Minimize();

    QString Hint() const { return hint_; }

private:
    void OpenMenu(const QPoint &at);

    QWidget *owner_;
    QSystemTrayIcon *icon_;
    // The system's part: how its tray asks for the menu.
    TTrayMenuRequest *menuRequest_;
    const TImageList *icons_ = nullptr;
    TPopupMenu *menu_ = nullptr;
    QString hint_;
    int iconIndex_ = 0;
};
