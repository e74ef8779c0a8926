// SPDX-License-Identifier: MIT
#include "system/ServerSocket.h"

#include "base/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// The web servers that Debian runs as system services, by their pid files: a user cannot see which
// process of another account holds a port, but can read these files and each process's control
// group.
struct SystemServer {
    const char *pidFile;
    const char *program;
};
constexpr SystemServer systemServers[] = {
    {"/run/apache2/apache2.pid", "apache2"},
    {"/run/nginx.pid", "nginx"},
    {"/run/lighttpd.pid", "lighttpd"},
};

QByteArray ReadFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The sockets listening on PORT in this network namespace, from the kernel's tables.
struct Listener {
    uint uid;
    ino_t inode;
};
QList<Listener> Listeners(int port)
{
    QList<Listener> listeners;
    const QByteArray local = ':' + QByteArray::number(port, 16).toUpper().rightJustified(4, '0');
    for (const char *table : {"/proc/net/tcp", "/proc/net/tcp6"}) {
        for (const QByteArray &line : ReadFile(QLatin1String(table)).split('\n')) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            if (fields.size() > 9 && fields[1].endsWith(local) && fields[3] == "0A")
                listeners.append({fields[7].toUInt(), fields[9].toULongLong()});
        }
    }
    return listeners;
}

// Whether process PID has one of LISTENERS. Another account's descriptors and network namespace
// cannot be read: then a listener of the process's owner, in this namespace, is taken for its own.
bool Holds(const QString &pid, const QList<Listener> &listeners)
{
    const QByteArray process = "/proc/" + pid.toLatin1();
    struct stat own {
    }, its{};
    if (stat("/proc/self/ns/net", &own) == 0 && stat(process + "/ns/net", &its) == 0) {
        if (its.st_ino != own.st_ino)
            return false;
        const QDir descriptors(QString::fromLatin1(process + "/fd"));
        for (const QString &descriptor : descriptors.entryList(QDir::System)) {
            struct stat file {
            };
            if (stat(QFile::encodeName(descriptors.filePath(descriptor)), &file) == 0 &&
                S_ISSOCK(file.st_mode)) {
                for (const Listener &listener : listeners)
                    if (file.st_ino == listener.inode)
                        return true;
            }
        }
        return false;
    }
    if (stat(process, &its) != 0)
        return false;
    for (const Listener &listener : listeners)
        if (listener.uid == its.st_uid)
            return true;
    return false;
}

// The system service (its systemd unit, without ".service") that holds PORT, or an empty string.
QString ServiceHolding(int port)
{
    const QList<Listener> listeners = Listeners(port);
    if (listeners.isEmpty())
        return QString();
    static const QRegularExpression systemUnit(
        QStringLiteral("/system\\.slice/([^/\n]+)\\.service(/|\n|$)"));
    for (const SystemServer &server : systemServers) {
        const QString pid = QString::fromLatin1(ReadFile(QLatin1String(server.pidFile)).trimmed());
        if (pid.isEmpty() ||
            ReadFile(QStringLiteral("/proc/%1/comm").arg(pid)).trimmed() != server.program)
            continue;
        const QRegularExpressionMatch unit = systemUnit.match(
            QString::fromUtf8(ReadFile(QStringLiteral("/proc/%1/cgroup").arg(pid))));
        if (unit.hasMatch() && Holds(pid, listeners))
            return unit.captured(1);
    }
    return QString();
}

// Why the port cannot be had, when the user can do something about it. A port below the system's
// first unprivileged port needs the administrator's right: nothing holds it, so the user is told
// why instead of being sent looking for a program. A port that a system service holds: which, and
// the command that frees it.
QString BindAdvice(int code, int port)
{
    if (code == EACCES)
        return QStringLiteral("Le port %1 est réservé à l'administrateur sur ce système "
                              "(net.ipv4.ip_unprivileged_port_start).")
            .arg(port);
    if (code != EADDRINUSE)
        return QString();
    const QString service = ServiceHolding(port);
    if (service.isEmpty())
        return QString();
    return QStringLiteral("Le port %1 est pris par le service %2 du système ; pour le libérer : "
                          "sudo systemctl disable --now %2")
        .arg(port)
        .arg(service);
}

} // namespace

QString TServerSocket::SystemName()
{
    return QStringLiteral("Linux");
}

QString TServerSocket::SystemText(int code)
{
    return QString::fromLocal8Bit(std::strerror(code));
}

// A close interrupted by a signal has let the descriptor go all the same.
int TServerSocket::CloseSocket(Socket socket)
{
    return close(static_cast<int>(socket)) != 0 && errno != EINTR ? errno : 0;
}

TServerSocket::TServerSocket(QObject *owner) : QObject(owner) {}

TServerSocket::~TServerSocket()
{
    for (Socket connection : connections_)
        CloseSocket(connection);
    if (Active())
        CloseSocket(listener_);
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
        throw CallError(code, "bind", BindAdvice(code, port_));
    }
    if (listen(fd, 5) != 0) {
        const int code = errno;
        close(fd);
        throw CallError(code, "listen");
    }
    listener_ = fd;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TServerSocket::Accept);
}

void TServerSocket::Accept()
{
    for (;;) {
        const int connection =
            accept4(static_cast<int>(listener_), nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (connection >= 0) {
            // Closed with a reset, so port 80 is not left in TIME_WAIT, which would make the next
            // probe fail for a minute.
            const linger abort{1, 0};
            setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
            connections_.append(connection);
            continue;
        }
        const int code = errno;
        if (code != EAGAIN && code != EWOULDBLOCK && code != EINTR && code != ECONNABORTED)
            AcceptFailed(code);
        return;
    }
}
