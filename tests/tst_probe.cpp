// The listening socket of the port probe, on the real port 80 of a private network namespace.
#include "platform/Application.h"
#include "platform/ServerSocket.h"
#include "testsupport.h"

#include <QFile>
#include <QTest>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

namespace
{

// The listening sockets on port 80 in this namespace, from the kernel's own table: for each, the
// connections waiting in its queue to be accepted.
QList<int> ListenersOnPort80()
{
    QList<int> queues;
    QFile table(QStringLiteral("/proc/net/tcp"));
    table.open(QIODevice::ReadOnly);
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1].endsWith(":0050") && fields[3] == "0A")
            queues.append(fields[4].split(':').value(1).toInt(nullptr, 16));
    }
    return queues;
}

int ConnectToPort80()
{
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(80);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (connect(fd, reinterpret_cast<sockaddr *>(&to), sizeof to) != 0) {
        close(fd);
        return -1;
    }
    return fd;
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

// Lowers the descriptor limit to the descriptors open now, so that no new one can be had; returns
// the limit to restore.
rlimit NoNewDescriptors()
{
    rlimit saved{};
    getrlimit(RLIMIT_NOFILE, &saved);
    rlimit none = saved;
    const int lowestFree = dup(0);
    close(lowestFree);
    none.rlim_cur = rlim_t(lowestFree);
    setrlimit(RLIMIT_NOFILE, &none);
    return saved;
}

// Leaves the server's side of a finished connection on port 80 in TIME_WAIT, as a web server
// that closed its keep-alive connections leaves it, and the server gone.
void LeaveTimeWaitOnPort80()
{
    const PortHolder server("127.0.0.1", 80, SO_REUSEADDR);
    const int client = ConnectToPort80();
    const int served = accept(server.Descriptor(), nullptr, nullptr);
    close(served); // the server closes first: its side waits
    char byte;
    recv(client, &byte, 1, 0);
    close(client);
}

// Connections of port 80 in TIME_WAIT, from the kernel's own table.
int TimeWaitOnPort80()
{
    QFile table(QStringLiteral("/proc/net/tcp"));
    table.open(QIODevice::ReadOnly);
    int count = 0;
    for (const QByteArray &line : table.readAll().split('\n')) {
        const QList<QByteArray> fields = line.simplified().split(' ');
        if (fields.size() > 4 && fields[1].endsWith(":0050") && fields[3] == "06")
            ++count;
    }
    return count;
}

} // namespace

class ProbeTest : public QObject
{
    Q_OBJECT

    TServerSocket socket{nullptr};

    void probe()
    {
        socket.Close();
        socket.SetPort(80);
        socket.Open();
        Application->ProcessMessages();
        socket.Close();
    }

private Q_SLOTS:
    // Released at once: a server that does not reuse addresses can bind the port right after.
    void freePortIsTakenAndReleased()
    {
        probe();
        QVERIFY(!socket.Active());
        QCOMPARE(ListenersOnPort80(), QList<int>());
        const PortHolder server("0.0.0.0", 80);
        QVERIFY(server.Listening());
    }

    // Every kind of live listener on port 80 makes the probe fail, whatever options it took.
    void heldPort_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::addColumn<int>("option");
        QTest::newRow("every address") << QByteArray("0.0.0.0") << 0;
        QTest::newRow("loopback only") << QByteArray("127.0.0.1") << 0;
        QTest::newRow("another loopback address") << QByteArray("127.0.0.2") << 0;
        QTest::newRow("reusing addresses") << QByteArray("0.0.0.0") << int(SO_REUSEADDR);
        QTest::newRow("loopback, reusing addresses")
            << QByteArray("127.0.0.1") << int(SO_REUSEADDR);
        QTest::newRow("reusing the port") << QByteArray("0.0.0.0") << int(SO_REUSEPORT);
        QTest::newRow("dual-stack IPv6") << QByteArray("::") << 0;
        QTest::newRow("dual-stack IPv6, reusing addresses")
            << QByteArray("::") << int(SO_REUSEADDR);
    }
    void heldPort()
    {
        QFETCH(QByteArray, address);
        QFETCH(int, option);
        const PortHolder other(address.constData(), 80, option);
        QVERIFY(other.Listening());
        const int descriptors = OpenDescriptors();
        QCOMPARE(Raised([this] { probe(); }),
                 QStringLiteral("Erreur socket Windows : Address already in use (98), avec l'API "
                                "'bind'"));
        QVERIFY(!socket.Active());
        QCOMPARE(OpenDescriptors(), descriptors);
    }

    // A stopped server's finished connections do not hold the port: a start right after a stop
    // goes ahead.
    void portLeftInTimeWaitIsFree()
    {
        LeaveTimeWaitOnPort80();
        QVERIFY(TimeWaitOnPort80() > 0);
        probe();
        QVERIFY(TimeWaitOnPort80() > 0); // still there: the probe did pass over it
    }

    // Nothing holds the port, so the error says why it cannot be had.
    void noRightToBindPort80()
    {
        BindServiceRight(false);
        const QString error = Raised([this] { probe(); });
        QString advice;
        try {
            probe();
        } catch (const ESocketError &e) {
            advice = e.Advice();
        }
        BindServiceRight(true);
        QCOMPARE(error, QStringLiteral("Erreur socket Windows : Permission denied (13), avec l'API "
                                       "'bind'"));
        QCOMPARE(advice, QStringLiteral("Le port 80 est réservé à l'administrateur sur ce système "
                                        "(net.ipv4.ip_unprivileged_port_start)."));
        QVERIFY(!socket.Active());
    }

    void noSocketToBeHad()
    {
        const rlimit saved = NoNewDescriptors();
        const QString error = Raised([this] { probe(); });
        setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(error, QStringLiteral("Ne peut créer le nouveau socket"));
        QVERIFY(!socket.Active());
    }

    // A client that connects while the probe listens is accepted, never gets a byte, and is
    // closed with the probe; the port is free for the next probe at once.
    void clientConnectingDuringTheProbe()
    {
        socket.SetPort(80);
        socket.Open();
        const int client = ConnectToPort80();
        QVERIFY(client >= 0);
        QCOMPARE(ListenersOnPort80(), QList<int>{1});
        Application->ProcessMessages();
        QCOMPARE(ListenersOnPort80(), QList<int>{0}); // accepted
        socket.Close();
        char byte;
        errno = 0;
        QCOMPARE(recv(client, &byte, 1, 0), ssize_t(-1));
        QCOMPARE(errno, ECONNRESET);
        close(client);
        QCOMPARE(ListenersOnPort80(), QList<int>());
        probe();
    }

    // No descriptor left for a connection that waits: the failure is shown once, not again from
    // the message box's own event loop, and the probe still lets the port go.
    void acceptFailureIsShownOnce()
    {
        MessageBoxRecorder boxes;
        socket.SetPort(80);
        socket.Open();
        const int client = ConnectToPort80();
        QVERIFY(client >= 0);
        const rlimit saved = NoNewDescriptors();
        Application->ProcessMessages();
        QTest::qWait(200); // time for a repeat to show, if there were one
        setrlimit(RLIMIT_NOFILE, &saved);
        socket.Close();
        close(client);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Erreur socket asynchrone 24."));
        QCOMPARE(ListenersOnPort80(), QList<int>());
        probe();
    }

    void settingsOfAnActiveSocketAreRefused()
    {
        socket.SetPort(80);
        socket.Open();
        QCOMPARE(Raised([this] { socket.SetPort(81); }),
                 QStringLiteral("Ne peut modifier la valeur lorsque le socket est actif"));
        QCOMPARE(Raised([this] { socket.Open(); }),
                 QStringLiteral("Ne peut écouter sur un socket ouvert"));
        socket.Close();
        QCOMPARE(socket.Port(), 80);
    }

    // Probe after probe, the second like the first, and nothing accumulates.
    void manyProbesLeaveNothingBehind()
    {
        const int descriptors = OpenDescriptors();
        for (int i = 0; i < 10000; ++i)
            probe();
        QCOMPARE(OpenDescriptors(), descriptors);
        QCOMPARE(ListenersOnPort80(), QList<int>());
    }
};

MALVORIN_TEST_MAIN(ProbeTest, UseTemporaryHome();
                   if (!EnterPrivateNetwork()) qFatal("no private network namespace to be had"))
#include "tst_probe.moc"
