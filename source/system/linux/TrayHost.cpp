// SPDX-License-Identifier: MIT
#include "system/TrayHost.h"

#include <QApplication>
#include <QCursor>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QMenu>
#include <QMouseEvent>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <utility>

namespace
{

// Asks the question Qt asks before it uses a StatusNotifierItem rather than the XEmbed tray,
// without waiting for the answer: the host is another program, busy at the start of a session, and
// the start of the servers does not wait on it. `registered` runs once the answer is that a host is
// there.
void AskStatusNotifierHost(QObject *context, std::function<void()> registered)
{
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected())
        return;
    const QString watcher = QStringLiteral("org.kde.StatusNotifierWatcher");
    QDBusMessage question = QDBusMessage::createMethodCall(
        watcher, QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    question << watcher << QStringLiteral("IsStatusNotifierHostRegistered");
    question.setAutoStartService(false); // a watcher that does not run is no host
    auto *answer = new QDBusPendingCallWatcher(bus.asyncCall(question), context);
    QObject::connect(answer, &QDBusPendingCallWatcher::finished, context,
                     [answer, registered = std::move(registered)] {
                         const QDBusPendingReply<QDBusVariant> reply = *answer;
                         if (!reply.isError() && reply.value().variant().toBool())
                             registered();
                         answer->deleteLater();
                     });
}

// On the XEmbed tray the press of the right button reaches the icon and its release comes back to
// the tray window (X's implicit grab of the press): the release over the icon that follows a press
// opens the menu, and nothing else does.
class RightRelease : public QObject
{
    Q_OBJECT // found again among the icon's children by its type

public:
    RightRelease(QSystemTrayIcon *icon, std::function<void(const QPoint &)> open)
        : QObject(icon), icon_(icon), open_(std::move(open))
    {
        qApp->installEventFilter(this);
    }
    ~RightRelease() override { qApp->removeEventFilter(this); }

    void Pressed() { awaiting_ = true; }

protected:
    bool eventFilter(QObject *, QEvent *event) override
    {
        const QEvent::Type type = event->type();
        if (type != QEvent::MouseButtonRelease && type != QEvent::MouseButtonDblClick)
            return false;
        const auto *mouse = static_cast<QMouseEvent *>(event);
        if (mouse->button() != Qt::RightButton)
            return false;
        const QPoint at = mouse->globalPosition().toPoint();
        // A second right click soon after the first arrives as a double click, which the tray
        // ignores: it is a press all the same.
        if (type == QEvent::MouseButtonDblClick) {
            if (icon_->geometry().contains(at))
                awaiting_ = true;
            return false;
        }
        if (!awaiting_)
            return false;
        awaiting_ = false;
        if (!icon_->geometry().contains(at))
            return false;
        open_(at);
        return true;
    }

private:
    QSystemTrayIcon *icon_;
    std::function<void(const QPoint &)> open_;
    bool awaiting_ = false;
};

} // namespace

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

TTrayMenuRequest::TTrayMenuRequest(QSystemTrayIcon *icon, QWidget *window,
                                   std::function<void(const QPoint &)> open)
    : QObject(icon), icon_(icon), window_(window), open_(std::move(open))
{
}

void TTrayMenuRequest::SetMenu(QMenu *menu)
{
    menu_ = menu;
    // On the XEmbed tray Qt would open an exported menu on the press: the release is awaited
    // instead. A StatusNotifierItem host shows only exported menus, and opens them on its own
    // gesture.
    icon_->setContextMenu(nullptr);
    if (!icon_->findChild<RightRelease *>())
        new RightRelease(icon_, open_);
    AskStatusNotifierHost(this, [this] {
        delete icon_->findChild<RightRelease *>();
        icon_->setContextMenu(menu_);
    });
}

void TTrayMenuRequest::ContextAsked()
{
    if (auto *release = icon_->findChild<RightRelease *>()) {
        release->Pressed();
        return;
    }
    // The host asked us to show the menu: it has no release for us to wait for.
    open_(QCursor::pos());
}

#include "TrayHost.moc"
