// SPDX-License-Identifier: MIT
// The listening socket of the port probe, with Winsock, on port 80 of a private network (the suite
// runs in a network namespace of its own).
#include "system/ServerSocket.h"
#include "testsupport.h"
#include "window/Application.h"

#include <QRegularExpression>
#include <QTest>
#include <winsock2.h>

namespace
{

// A TCP socket of "another program" on 127.0.0.1 or every address, port 80: listening, or only
// bound (as a server between its bind and its listen).
class PortHolder80
{
public:
    PortHolder80(ULONG address, bool listening)
    {
        handle_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in at{};
        at.sin_family = AF_INET;
        at.sin_port = htons(80);
        at.sin_addr.s_addr = htonl(address);
        ok_ = bind(handle_, reinterpret_cast<sockaddr *>(&at), sizeof at) == 0 &&
              (!listening || listen(handle_, 5) == 0);
    }
    ~PortHolder80() { closesocket(handle_); }
    bool Ok() const { return ok_; }

private:
    SOCKET handle_;
    bool ok_ = false;
};

SOCKET ConnectToPort80()
{
    const SOCKET client = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(client, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        closesocket(client);
        return INVALID_SOCKET;
    }
    return client;
}

QString Raised(const std::function<void()> &action)
{
    try {
        action();
    } catch (const ESocketError &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class ProbeTest : public QObject
{
    Q_OBJECT

    TServerSocket *probe = nullptr;

private Q_SLOTS:
    void init()
    {
        probe = new TServerSocket(nullptr);
        probe->SetPort(80);
    }
    void cleanup() { delete probe; }

    // Taken and released: right after the probe another program binds the port with a plain bind.
    void freePortTakenAndReleased()
    {
        for (int round = 0; round < 2; ++round) {
            probe->Open();
            QVERIFY(probe->Active());
            QVERIFY(!PortHolder80(INADDR_ANY, true).Ok());
            Application->ProcessMessages();
            probe->Close();
            QVERIFY(!probe->Active());
            QVERIFY(PortHolder80(INADDR_ANY, true).Ok());
        }
    }

    // Another program on the port, on every address or on 127.0.0.1 only (as the pack's own
    // Apache): the bind fails with the system's text and code, and no socket is left. (Wine has no
    // text for the Winsock codes: there the text is empty.)
    void portHeld_data()
    {
        QTest::addColumn<ULONG>("address");
        QTest::addColumn<bool>("listening");
        QTest::newRow("listening on every address") << ULONG(INADDR_ANY) << true;
        QTest::newRow("listening on 127.0.0.1") << ULONG(INADDR_LOOPBACK) << true;
        QTest::newRow("bound, not yet listening") << ULONG(INADDR_ANY) << false;
    }
    void portHeld()
    {
        QFETCH(ULONG, address);
        QFETCH(bool, listening);
        {
            const PortHolder80 other(address, listening);
            QVERIFY(other.Ok());
            const QString message = Raised([this] { probe->Open(); });
            QVERIFY2(
                QRegularExpression(
                    QStringLiteral(
                        "^Erreur socket Windows : (\\S.*[^ .])? \\(10048\\), avec l'API 'bind'$"))
                    .match(message)
                    .hasMatch(),
                qPrintable(message));
            QVERIFY(!probe->Active());
        }
        probe->Open(); // the failed probe kept nothing: the port is free again
        probe->Close();
    }

    // A client that connects while the probe listens is accepted, nothing is sent to it, and its
    // connection ends when the probe closes.
    void clientDuringTheProbe()
    {
        probe->Open();
        const SOCKET client = ConnectToPort80();
        QVERIFY(client != INVALID_SOCKET);
        QTest::qWait(100);
        Application->ProcessMessages();
        probe->Close();
        char received;
        QVERIFY(recv(client, &received, 1, 0) <= 0);
        closesocket(client);
        QVERIFY(PortHolder80(INADDR_ANY, true).Ok());
    }

    void refusedWhileActive()
    {
        probe->Open();
        QCOMPARE(Raised([this] { probe->SetPort(81); }),
                 QStringLiteral("Ne peut modifier la valeur lorsque le socket est actif"));
        QCOMPARE(Raised([this] { probe->Open(); }),
                 QStringLiteral("Ne peut écouter sur un socket ouvert"));
        QCOMPARE(probe->Port(), 80);
        probe->Close();
    }
};

int main(int argc, char **argv)
{
    UseTemporaryHome();
    TApplication application(argc, argv);
    application.Initialize();
    application.Title = QStringLiteral("Malvorin");
    ProbeTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_probe.moc"
