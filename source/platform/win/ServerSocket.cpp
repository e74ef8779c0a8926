// SPDX-License-Identifier: MIT
#include "platform/ServerSocket.h"

#include "platform/Application.h"
#include "platform/Exceptions.h"

#include <QSocketNotifier>
#include <utility>
#include <winsock2.h>
// winspool.h's SetPort macro would rename the member.
#undef SetPort

namespace
{

// "Erreur socket Windows : <text> (<code>), avec l'API '<call>'", the system's text for the code
// without trailing blanks, control characters and dots.
ESocketError SocketError(int code, const char *call)
{
    char buffer[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    QString text = QString::fromLocal8Bit(buffer);
    while (!text.isEmpty() && (text.back() <= QLatin1Char(' ') || text.back() == QLatin1Char('.')))
        text.chop(1);
    return ESocketError(QStringLiteral("Erreur socket Windows : %1 (%2), avec l'API '%3'")
                            .arg(text)
                            .arg(code)
                            .arg(QLatin1String(call)));
}

} // namespace

// Windows Sockets 1.1 for the life of the component.
TServerSocket::TServerSocket(QObject *owner) : QObject(owner)
{
    WSADATA data;
    if (const int code = WSAStartup(MAKEWORD(1, 1), &data); code != 0)
        throw SocketError(code, "WSAStartup");
}

TServerSocket::~TServerSocket()
{
    for (Socket connection : connections_)
        closesocket(static_cast<SOCKET>(connection));
    if (listener_ >= 0)
        closesocket(static_cast<SOCKET>(listener_));
    WSACleanup();
}

void TServerSocket::SetPort(int port)
{
    if (Active())
        throw ESocketError(
            QStringLiteral("Ne peut modifier la valeur lorsque le socket est actif"));
    port_ = port;
}

// A plain bind, with no address-reuse option: on Windows it fails whenever another socket holds
// the port, and only then.
void TServerSocket::Open()
{
    if (Active())
        throw ESocketError(QStringLiteral("Ne peut écouter sur un socket ouvert"));

    const SOCKET handle = socket(AF_INET, SOCK_STREAM, 0);
    if (handle == INVALID_SOCKET)
        throw ESocketError(QStringLiteral("Ne peut créer le nouveau socket"));

    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<u_short>(port_));
    address.sin_addr.s_addr = htonl(INADDR_ANY);
    if (bind(handle, reinterpret_cast<const sockaddr *>(&address), sizeof address) != 0) {
        const int code = WSAGetLastError();
        closesocket(handle);
        throw SocketError(code, "bind");
    }
    // The event loop's socket notifier is the platform's own accept notification
    // (WSAAsyncSelect on a hidden window), which also makes the socket non-blocking.
    notifier_ = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TServerSocket::Accept);
    if (listen(handle, 5) != 0) {
        const int code = WSAGetLastError();
        delete std::exchange(notifier_, nullptr);
        closesocket(handle);
        throw SocketError(code, "listen");
    }
    listener_ = static_cast<Socket>(handle);
}

void TServerSocket::Accept()
{
    for (;;) {
        const SOCKET connection = accept(static_cast<SOCKET>(listener_), nullptr, nullptr);
        if (connection != INVALID_SOCKET) {
            connections_.append(static_cast<Socket>(connection));
            continue;
        }
        const int code = WSAGetLastError();
        if (code == WSAEWOULDBLOCK || code == WSAECONNRESET)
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
    delete std::exchange(notifier_, nullptr);
    const QList<Socket> connections = std::exchange(connections_, {});
    const SOCKET listener = static_cast<SOCKET>(std::exchange(listener_, -1));
    // Every socket is let go even when one close fails; the first failure is reported.
    int code = 0;
    for (Socket connection : connections)
        if (closesocket(static_cast<SOCKET>(connection)) != 0 && code == 0)
            code = WSAGetLastError();
    if (closesocket(listener) != 0 && code == 0)
        code = WSAGetLastError();
    if (code != 0)
        throw SocketError(code, "closesocket");
}
