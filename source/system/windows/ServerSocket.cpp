// SPDX-License-Identifier: MIT
#include "system/ServerSocket.h"

#include <QSocketNotifier>
#include <utility>
#include <winsock2.h>

QString TServerSocket::SystemName()
{
    return QStringLiteral("Windows");
}

QString TServerSocket::SystemText(int code)
{
    char buffer[256] = {};
    FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr,
                   static_cast<DWORD>(code), 0, buffer, sizeof buffer, nullptr);
    return QString::fromLocal8Bit(buffer);
}

int TServerSocket::CloseSocket(Socket socket)
{
    return closesocket(static_cast<SOCKET>(socket)) != 0 ? WSAGetLastError() : 0;
}

// Windows Sockets 1.1 for the life of the component.
TServerSocket::TServerSocket(QObject *owner) : QObject(owner)
{
    WSADATA data;
    if (const int code = WSAStartup(MAKEWORD(1, 1), &data); code != 0)
        throw CallError(code, "WSAStartup");
}

TServerSocket::~TServerSocket()
{
    for (Socket connection : connections_)
        CloseSocket(connection);
    if (Active())
        CloseSocket(listener_);
    WSACleanup();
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
        throw CallError(code, "bind");
    }
    // The event loop's socket notifier is the platform's own accept notification
    // (WSAAsyncSelect on a hidden window), which also makes the socket non-blocking.
    notifier_ = new QSocketNotifier(static_cast<qintptr>(handle), QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &TServerSocket::Accept);
    if (listen(handle, 5) != 0) {
        const int code = WSAGetLastError();
        delete std::exchange(notifier_, nullptr);
        closesocket(handle);
        throw CallError(code, "listen");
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
        if (code != WSAEWOULDBLOCK && code != WSAECONNRESET)
            AcceptFailed(code);
        return;
    }
}
