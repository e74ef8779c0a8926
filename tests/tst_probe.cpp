// SPDX-License-Identifier: MIT
// The port probe of the main window and its listening socket, on the real port 80 of a private
// network namespace.
#include "Unit1.h"
#include "linux/LinuxTestSupport.h"
#include "system/ServerSocket.h"
#include "window/Application.h"

#include <QDir>
#include <QFile>
#include <QSystemTrayIcon>
#include <QTest>
#include <arpa/inet.h>
#include <csignal>
#include <netinet/in.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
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

// Puts a tmpfs over /run in a mount namespace of this thread's own, once, so that pid files can be
// written where the system's servers write theirs without touching the machine's.
bool PrivateRun()
{
    static const bool done = unshare(CLONE_NEWNS) == 0 &&
                             mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) == 0 &&
                             mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") == 0;
    return done;
}

// The cgroup2 folder of this process's own control group, or an empty string.
QString OwnControlGroup()
{
    QFile mounts(QStringLiteral("/proc/self/mounts"));
    mounts.open(QIODevice::ReadOnly);
    QString top;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() > 2 && fields[2] == "cgroup2")
            top = QString::fromUtf8(fields[1]);
    }
    QFile own(QStringLiteral("/proc/self/cgroup"));
    own.open(QIODevice::ReadOnly);
    for (const QByteArray &line : own.readAll().split('\n'))
        if (line.startsWith("0::") && !top.isEmpty())
            return top + QString::fromUtf8(line.mid(3));
    return QString();
}

// A web server as the machine runs it: a real process named PROGRAM, whose pid is in PID_FILE,
// in the control group GROUP (made under this process's own, e.g. "system.slice/apache2.service"),
// holding a listening socket on PORT. Gone with its control group and pid file at the end.
class RunningServer
{
public:
    RunningServer(const char *program, const QString &pidFile, const QString &group, int port)
        : pidFile_(pidFile), group_(OwnControlGroup() + QStringLiteral("/malvorin-probe-test"))
    {
        if (!PrivateRun() || !QDir().mkpath(group_ + QLatin1Char('/') + group))
            return;
        const PortHolder socket("0.0.0.0", port);
        int named[2];
        if (pipe(named) != 0)
            return;
        pid_ = fork();
        if (pid_ == 0) {
            prctl(PR_SET_NAME, program);
            close(named[1]); // the parent reads on once the child has its name
            for (;;)
                pause();
        }
        close(named[1]);
        char end;
        read(named[0], &end, 1);
        close(named[0]);
        QFile procs(group_ + QLatin1Char('/') + group + QStringLiteral("/cgroup.procs"));
        QFile file(pidFile);
        QDir().mkpath(QFileInfo(pidFile).path());
        ready_ = socket.Listening() && procs.open(QIODevice::WriteOnly) &&
                 procs.write(QByteArray::number(pid_)) > 0 && file.open(QIODevice::WriteOnly) &&
                 file.write(QByteArray::number(pid_) + '\n') > 0;
    }
    ~RunningServer()
    {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        QFile::remove(pidFile_);
        // Control groups are removed one by one, the innermost first.
        QStringList groups = {group_};
        for (int i = 0; i < groups.size(); ++i)
            for (const QString &inner :
                 QDir(groups[i]).entryList(QDir::Dirs | QDir::NoDotAndDotDot))
                groups.append(groups[i] + QLatin1Char('/') + inner);
        for (auto group = groups.crbegin(); group != groups.crend(); ++group)
            rmdir(group->toLocal8Bit().constData());
    }
    bool Ready() const { return ready_; }

private:
    QString pidFile_;
    QString group_;
    pid_t pid_ = -1;
    bool ready_ = false;
};

} // namespace

class ProbeTest : public QObject
{
    Q_OBJECT

    // The main window, made outside any pack so that its start launches nothing, and its socket.
    std::unique_ptr<TForm1> form;
    TServerSocket *socket = nullptr;

    void probe() { form->ProbePort80(); }

private Q_SLOTS:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
        const QTemporaryDir noPack;
        QDir::setCurrent(noPack.path());
        const MessageBoxRecorder boxes; // the start's message: no pack here
        form = std::make_unique<TForm1>(Application->Owner());
        socket = form->ServerSocket1;
        QCOMPARE(boxes.boxes.size(), 1);
    }
    void cleanupTestCase() { form.reset(); }

    // Released at once: a server that does not reuse addresses can bind the port right after.
    void freePortIsTakenAndReleased()
    {
        probe();
        QVERIFY(!socket->Active());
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
                 QStringLiteral("Erreur socket Linux : Address already in use (98), avec l'API "
                                "'bind'"));
        QVERIFY(!socket->Active());
        QCOMPARE(OpenDescriptors(), descriptors);
    }

    // The system's own web server holding the port is named, with the command that frees it. A
    // server of the user's own, or one that is not the holder, is not.
    void heldBySystemService_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QString>("pidFile");
        QTest::addColumn<QString>("group");
        QTest::addColumn<int>("port");
        QTest::addColumn<QString>("advice");
        const QString apache = QStringLiteral("/run/apache2/apache2.pid");
        QTest::newRow("apache2's service") << QByteArray("apache2") << apache
                                           << QStringLiteral("system.slice/apache2.service") << 80
                                           << QStringLiteral("Le port 80 est pris par le service "
                                                             "apache2 du système ; pour le "
                                                             "libérer : sudo systemctl disable "
                                                             "--now apache2");
        QTest::newRow("nginx's service") << QByteArray("nginx") << QStringLiteral("/run/nginx.pid")
                                         << QStringLiteral("system.slice/nginx.service") << 80
                                         << QStringLiteral("Le port 80 est pris par le service "
                                                           "nginx du système ; pour le libérer : "
                                                           "sudo systemctl disable --now nginx");
        QTest::newRow("apache2's service on another port, another program on 80")
            << QByteArray("apache2") << apache << QStringLiteral("system.slice/apache2.service")
            << 8080 << QString();
        QTest::newRow("an apache2 of the user's session")
            << QByteArray("apache2") << apache
            << QStringLiteral("user.slice/user-1000.slice/session-2.scope") << 80 << QString();
    }
    void heldBySystemService()
    {
        QFETCH(QByteArray, program);
        QFETCH(QString, pidFile);
        QFETCH(QString, group);
        QFETCH(int, port);
        QFETCH(QString, advice);
        const RunningServer server(program.constData(), pidFile, group, port);
        if (!server.Ready())
            QSKIP("no mount namespace or control group of our own to be had");
        const PortHolder other("0.0.0.0", 80);
        QString error;
        QString shown;
        try {
            probe();
        } catch (const ESocketError &e) {
            error = e.Message();
            shown = e.Advice();
        }
        QCOMPARE(error, QStringLiteral("Erreur socket Linux : Address already in use (98), avec "
                                       "l'API 'bind'"));
        QCOMPARE(shown, advice);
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
        QCOMPARE(error, QStringLiteral("Erreur socket Linux : Permission denied (13), avec l'API "
                                       "'bind'"));
        QCOMPARE(advice, QStringLiteral("Le port 80 est réservé à l'administrateur sur ce système "
                                        "(net.ipv4.ip_unprivileged_port_start)."));
        QVERIFY(!socket->Active());
    }

    void noSocketToBeHad()
    {
        const rlimit saved = NoNewDescriptors();
        const QString error = Raised([this] { probe(); });
        setrlimit(RLIMIT_NOFILE, &saved);
        QCOMPARE(error, QStringLiteral("Ne peut créer le nouveau socket"));
        QVERIFY(!socket->Active());
    }

    // A client that connects while the probe listens is accepted, never gets a byte, and is
    // closed with the probe; the port is free for the next probe at once.
    void clientConnectingDuringTheProbe()
    {
        socket->SetPort(80);
        socket->Open();
        const int client = ConnectToPort80();
        QVERIFY(client >= 0);
        QCOMPARE(ListenersOnPort80(), QList<int>{1});
        Application->ProcessMessages();
        QCOMPARE(ListenersOnPort80(), QList<int>{0}); // accepted
        socket->Close();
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
        socket->SetPort(80);
        socket->Open();
        const int client = ConnectToPort80();
        QVERIFY(client >= 0);
        const rlimit saved = NoNewDescriptors();
        Application->ProcessMessages();
        QTest::qWait(200); // time for a repeat to show, if there were one
        setrlimit(RLIMIT_NOFILE, &saved);
        socket->Close();
        close(client);
        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, QStringLiteral("Erreur socket asynchrone 24."));
        QCOMPARE(ListenersOnPort80(), QList<int>());
        probe();
    }

    void settingsOfAnActiveSocketAreRefused()
    {
        socket->SetPort(80);
        socket->Open();
        QCOMPARE(Raised([this] { socket->SetPort(81); }),
                 QStringLiteral("Ne peut modifier la valeur lorsque le socket est actif"));
        QCOMPARE(Raised([this] { socket->Open(); }),
                 QStringLiteral("Ne peut écouter sur un socket ouvert"));
        socket->Close();
        QCOMPARE(socket->Port(), 80);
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

// The accept failure's box is drawn while no descriptor is free: the X server's shared memory
// would need one (the connection then breaks), its plain requests do not. A session bus, as a
// desktop has: without one, libdbus's failed connection (for the tray's host question) leaks.
MALVORIN_TEST_MAIN(ProbeTest, UseTemporaryHome(); StartDisplayWithTray(); StartSessionBus();
                   qputenv("QT_XCB_NO_MITSHM", "1");
                   if (!EnterPrivateNetwork()) qFatal("no private network namespace to be had"))
#include "tst_probe.moc"
