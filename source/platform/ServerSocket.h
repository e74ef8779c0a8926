// SPDX-License-Identifier: MIT
#pragma once

#include <QList>
#include <QObject>

class QSocketNotifier;

// A listening TCP socket on every local IPv4 address, non-blocking, with accept notifications from
// the event loop. Connections it accepts are kept, never read or written, and closed with it.
class TServerSocket : public QObject
{
public:
    explicit TServerSocket(QObject *owner);
    ~TServerSocket() override;

    int Port() const { return port_; }
    void SetPort(int port);
    bool Active() const { return listener_ >= 0; }

    // socket, bind, accept notifications, listen(5). Raises ESocketError; leaves no socket behind.
    void Open();
    // Closes the accepted connections, then the listening socket. Raises ESocketError when a
    // close fails (the socket is let go all the same).
    void Close();

private:
    void Accept();

    // A descriptor, or on Windows a SOCKET (INVALID_SOCKET reads as -1).
#ifdef Q_OS_WIN
    using Socket = qintptr;
#else
    using Socket = int;
#endif

    int port_ = 0;
    Socket listener_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QList<Socket> connections_;
};
