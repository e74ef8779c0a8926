#include "platform/ServerSocket.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"

#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#include <utility>

namespace
{

// "Erreur socket Windows : <text> (<code>), avec l'API '<call>'", the system's text for the code
// without trailing blanks, control characters and dots.
ESocketError SocketError(int code, const char *call, const QString &advice = QString())
{
    QString text = QString::fromLocal8Bit(std::strerror(code));
    while (!text.isEmpty() && (text.back() <= QLatin1Char(' ') || text.back() == QLatin1Char('.')))
        text.chop(1);
    return ESocketError(QStringLiteral("Erreur socket Windows : %1 (%2), avec l'API '%3'")
                            .arg(text)
                            .arg(code)
                            .arg(QLatin1String(call)),
                        advice);
}

// A port below the system's first unprivileged port can only be bound with the administrator's
// right: nothing holds it, so the user is told why instead of being sent looking for a program.
QString BindAdvice(int code, int port)
{
    if (code != EACCES)
        return QString();
    return QStringLiteral("Le port %1 est réservé à l'administrateur sur ce système "
                          "(net.ipv4.ip_unprivileged_port_start).")
        .arg(port);
}

} // namespace

TServerSocket::TServerSocket(QObject *owner) : QObject(owner) {}

TServerSocket::~TServerSocket()
{
    for (int fd : connections_)
        close(fd);
    if (listener_ >= 0)
        close(listener_);
}

void TServerSocket::SetPort(int port)
{
    if (Active())
        throw ESocketError(
            QStringLiteral("Ne peut modifier la valeur lorsque le socket est actif"));
    port_ = port;
}

void TServerSocket::Open()
{
    if (Active())
        throw ESocketError(QStringLiteral("Ne peut écouter sur un socket ouvert"));

    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (fd < 0)
        throw ESocketError(QStringLiteral("Ne peut créer le nouveau socket"));

    // On Linux a plain bind also fails while old connections of the port sit in TIME_WAIT (for a
    // minute after a server that served pages stopped). SO_REUSEADDR lets the bind pass over those
    // only: it still fails whenever any socket listens on the port.
    const int reuse = 1;
    setsockopt(fd, SOL_SOCKET, SO_REUSEADDR, &reuse, sizeof reuse);

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port_));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(fd, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int code = errno;
        close(fd);
        throw SocketError(code, "bind", BindAdvice(code, port_));
    }
    if (listen(fd, 5) != 0) {
        const int code = errno;
        close(fd);
        throw SocketError(code, "listen");
    }
    listener_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TServerSocket::Accept);
}

void TServerSocket::Accept()
{
    for (;;) {
        const int connection = accept4(listener_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            // Closed with a reset, so port 80 is not left in TIME_WAIT, which would make the next
            // probe fail for a minute.
            const linger abort{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            connections_.append(connection);
            continue;
        }
        const int code = errno;
        if (code == EAGAIN || code == EWOULDBLOCK || code == EINTR || code == ECONNABORTED)
            return;
        // The waiting client stays queued, so the listener would be reported again at once: from
        // the message box's own event loop, without end. Shown once; the probe's close ends it.
        notifier_->setEnabled(false);
        Application->ShowException(
            ESocketError(QStringLiteral("Erreur socket asynchrone %1").arg(code)));
        return;
    }
}

void TServerSocket::Close()
{
    if (!Active())
        return;
    delete notifier_;
    notifier_ = nullptr;
    const QList<int> connections = std::exchange(connections_, {});
    const int listener = std::exchange(listener_, -1);
    // Every descriptor is let go even when one close fails; the first failure is reported.
    bool failed = false;
    int code = 0;
    for (int fd : connections) {
        if (close(fd) != 0 && errno != EINTR && !failed) {
            failed = true;
            code = errno;
        }
    }
    if (close(listener) != 0 && errno != EINTR && !failed) {
        failed = true;
        code = errno;
    }
    if (failed)
        throw SocketError(code, "closesocket");
}
