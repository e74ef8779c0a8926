// SPDX-License-Identifier: MIT
#include "platform/TrayIcon.h"

#include "platform/Application.h"
#include "platform/PopupMenu.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusInterface>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <QWidget>
#include <cstdio>

namespace
{

// The same question Qt asks before it uses a StatusNotifierItem rather than the XEmbed tray.
bool StatusNotifierHostRunning()
{
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected() || !bus.interface()->isServiceRegistered(watcher))
        return false;
    QDBusInterface properties(watcher, QStringLiteral("/StatusNotifierWatcher"), watcher, bus);
    return properties.isValid() && properties.property("IsStatusNotifierHostRegistered").toBool();
}

// What to do without a tray. GNOME has none of its own: Debian installs its AppIndicator extension
// switched off, so the advice names the step this machine still lacks.
QString MissingTrayAdvice()
{
    const QString none = QStringLiteral("Aucune zone de notification n'est disponible : ");
    if (!qEnvironmentVariable("XDG_CURRENT_DESKTOP").contains(QLatin1String("GNOME")))
        return none + QStringLiteral("il en faut une (sous GNOME, l'extension AppIndicator, paquet "
                                     "gnome-shell-extension-appindicator).");
    const QString enable =
        QStringLiteral("gnome-extensions enable ubuntu-appindicators@ubuntu.com");
    const QString extension = QStandardPaths::locate(
        QStandardPaths::GenericDataLocation,
        QStringLiteral("gnome-shell/extensions/ubuntu-appindicators@ubuntu.com"),
        QStandardPaths::LocateDirectory);
    if (!extension.isEmpty())
        return none + QStringLiteral("activez l'extension AppIndicator de GNOME (commande %1, ou "
                                     "l'application Extensions), puis relancez Malvorin.")
                          .arg(enable);
    return none + QStringLiteral("installez l'extension AppIndicator de GNOME (paquet "
                                 "gnome-shell-extension-appindicator), ouvrez une nouvelle "
                                 "session, activez-la (commande %1, ou l'application Extensions), "
                                 "puis relancez Malvorin.")
                      .arg(enable);
}

} // namespace

TTrayIcon::TTrayIcon(QWidget *owner)
    : QObject(owner), owner_(owner), icon_(new QSystemTrayIcon(QApplication::windowIcon(), this))
{
    connect(icon_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) {
                if (reason == QSystemTrayIcon::Context)
                    RightPressed();
            });
}

TTrayIcon::~TTrayIcon()
{
    if (!statusNotifier_)
        qApp->removeEventFilter(this);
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
    statusNotifier_ = StatusNotifierHostRunning();
    // On the XEmbed tray the release of the right button comes back to the tray window (X's
    // implicit grab of the press) and is caught here.
    if (!statusNotifier_)
        qApp->installEventFilter(this);
    icon_->show();
}

void TTrayIcon::SetPopupMenu(TPopupMenu *menu)
{
    menu_ = menu;
    // Hosts that only show exported menus need it; on the XEmbed tray it would open on the press.
    if (statusNotifier_)
        icon_->setContextMenu(menu);
}

void TTrayIcon::RightPressed()
{
    if (!menu_)
        return;
    if (statusNotifier_) {
        // The host asked us to show the menu: it has no release for us to wait for.
        OpenMenu(QCursor::pos());
        return;
    }
    awaitingRelease_ = true;
}

bool TTrayIcon::eventFilter(QObject *, QEvent *event)
{
    const QEvent::Type type = event->type();
    if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
        return false;
    const auto *mouse = static_cast<QMouseEvent *>(event);
    if (mouse->button() != Qt::RightButton)
        return false;
    const QPoint at = mouse->globalPosition().toPoint();
    // A second right click soon after the first arrives as a double click, which the tray ignores:
    // it is a press all the same.
    if (type == QEvent::MouseButtonDblClick) {
        if (menu_ && icon_->geometry().contains(at))
            awaitingRelease_ = true;
        return false;
    }
    if (!awaitingRelease_)
        return false;
    awaitingRelease_ = false;
    if (!icon_->geometry().contains(at))
        return false;
    OpenMenu(at);
    return true;
}

void TTrayIcon::OpenMenu(const QPoint &at)
{
    // An opening handler that fails keeps the menu closed; the utility goes on.
    Guarded([&] { menu_->Popup(at); });
}
