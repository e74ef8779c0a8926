// SPDX-License-Identifier: MIT
#pragma once

#include "base/Exceptions.h"

#include <QList>
#include <QObject>
#include <functional>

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

    // Runs, from the event loop, when an accept fails otherwise than for want of a waiting client;
    // no accept is tried again until the socket is closed. The owner decides what to show.
    std::function<void(const ESocketError &)> OnAcceptError;

private:
    void Accept();
    // An accept that failed otherwise than for want of a waiting client.
    void AcceptFailed(int code);

    // A descriptor, or on Windows a SOCKET (INVALID_SOCKET reads as -1): the toolkit's socket
    // notifier takes either as this type.
    using Socket = qintptr;

    int port_ = 0;
    Socket listener_ = -1;
    QSocketNotifier *notifier_ = nullptr;
    QList<Socket> connections_;

    // The system's part: its name, its text for an error code, and a close that gives the error
    // code of its failure, or 0.
    static QString SystemName();
    static QString SystemText(int code);
    static int CloseSocket(Socket socket);
    // "Erreur socket <system> : <text> (<code>), avec l'API '<call>'", the text without trailing
    // blanks, control characters and dots.
    static ESocketError CallError(int code, const char *call, const QString &advice = QString());
};
