// SPDX-License-Identifier: MIT
// What the listening socket does the same way on every system.
#include "system/ServerSocket.h"

#include <QSocketNotifier>
#include <utility>

ESocketError TServerSocket::CallError(int code, const char *call, const QString &advice)
{
    QString text = SystemText(code);
    while (!text.isEmpty() && (text.back() <= QLatin1Char(' ') || text.back() == QLatin1Char('.')))
        text.chop(1);
    return ESocketError(QStringLiteral("Erreur socket %1 : %2 (%3), avec l'API '%4'")
                            .arg(SystemName(), text)
                            .arg(code)
                            .arg(QLatin1String(call)),
                        advice);
}

void TServerSocket::SetPort(int port)
{
    if (Active())
        throw ESocketError(
            QStringLiteral("Ne peut modifier la valeur lorsque le socket est actif"));
    port_ = port;
}

void TServerSocket::AcceptFailed(int code)
{
    // The waiting client stays queued, so the listener would be reported again at once, also from
    // the event loop of a message box that shows the failure, without end. Reported once; the
    // close ends it.
    notifier_->setEnabled(false);
    if (OnAcceptError)
        OnAcceptError(ESocketError(QStringLiteral("Erreur socket asynchrone %1").arg(code)));
}

void TServerSocket::Close()
{
    if (!Active())
        return;
    delete std::exchange(notifier_, nullptr);
    const QList<Socket> connections = std::exchange(connections_, {});
    const Socket listener = std::exchange(listener_, -1);
    // Every socket is let go even when one close fails; the first failure is reported.
    int code = 0;
    for (Socket connection : connections)
        if (const int failed = CloseSocket(connection); failed != 0 && code == 0)
            code = failed;
    if (const int failed = CloseSocket(listener); failed != 0 && code == 0)
        code = failed;
    if (code != 0)
        throw CallError(code, "closesocket");
}
