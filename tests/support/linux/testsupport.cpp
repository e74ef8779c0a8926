// SPDX-License-Identifier: MIT
#include "LinuxTestSupport.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTest>
#include <QThread>
#include <arpa/inet.h>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sched.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

QTemporaryDir *home = nullptr;
QList<pid_t> companions;

// Starts a helper program that ends when this process ends, whatever ends it.
pid_t StartCompanion(const QList<QByteArray> &command)
{
    std::vector<char *> argv;
    for (const QByteArray &part : command)
        argv.push_back(const_cast<char *>(part.constData()));
    argv.push_back(nullptr);
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        const int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        for (int fd = 3; fd < 1024; ++fd)
            close(fd);
        execvp(argv[0], argv.data());
        _exit(127);
    }
    companions.append(pid);
    return pid;
}

// The display belongs to the server pid when its lock file names it.
bool HoldsDisplay(pid_t pid, const QByteArray &number)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(number)));
    return lock.open(QIODevice::ReadOnly) && lock.readAll().trimmed().toInt() == pid;
}

qint64 PidMax()
{
    QFile file(QStringLiteral("/proc/sys/kernel/pid_max"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed().toLongLong() : 32768;
}

} // namespace

void UseTemporaryHome()
{
    home = new QTemporaryDir();
    QDir(home->path()).mkpath(QStringLiteral("config"));
    QDir(home->path()).mkpath(QStringLiteral("runtime"));
    QFile::setPermissions(home->path() + QStringLiteral("/runtime"),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    qputenv("HOME", QFile::encodeName(home->path()));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home->path() + QStringLiteral("/config")));
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(home->path() + QStringLiteral("/runtime")));
}

QString ConfigFile()
{
    return QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/Quellbrook.conf");
}

void WriteConfig(const QByteArray &content)
{
    QFile file(ConfigFile());
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        qFatal("cannot write the test's config file");
    file.write(content);
    file.flush();
    // Qt notices a changed file by its size and time: make the time differ from any earlier write.
    static qint64 age = 1000;
    if (!file.setFileTime(QDateTime::currentDateTime().addSecs(-(age++)),
                          QFileDevice::FileModificationTime))
        qFatal("cannot set the time of the test's config file");
}

QByteArray ReadConfig()
{
    QFile file(ConfigFile());
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

bool EnterPrivateNetwork()
{
    // As root a network namespace alone; otherwise inside a user namespace where we are root.
    if (unshare(CLONE_NEWNET) != 0) {
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0)
            return false;
        const auto write = [](const char *path, const QByteArray &text) {
            QFile file(QString::fromLatin1(path));
            return file.open(QIODevice::WriteOnly) && file.write(text) == text.size();
        };
        if (!write("/proc/self/setgroups", "deny") ||
            !write("/proc/self/uid_map", "0 " + QByteArray::number(uid) + " 1") ||
            !write("/proc/self/gid_map", "0 " + QByteArray::number(gid) + " 1"))
            return false;
    }
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq request{};
    std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
    bool up = ioctl(fd, SIOCGIFFLAGS, &request) == 0;
    request.ifr_flags |= IFF_UP;
    up = up && ioctl(fd, SIOCSIFFLAGS, &request) == 0;
    close(fd);
    return up;
}

void StartDisplayWithTray()
{
    // A number of our own, away from the low ones of desktop sessions and of displays of other
    // roots on the same network (a chroot), whose lock files are not seen here, and away from those
    // of the end-to-end suites. A number taken meanwhile by another suite shows in its lock file,
    // which then names another server: the next number is tried.
    QByteArray display;
    for (int attempt = 0; attempt < 50 && display.isEmpty(); ++attempt) {
        const QByteArray number = QByteArray::number(100 + (getpid() + attempt * 7) % 100);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(number);
        if (QFile::exists(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(number))) ||
            QFile::exists(socket))
            continue;
        const pid_t xvfb = StartCompanion(
            {"Xvfb", ":" + number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        const QDeadlineTimer deadline(10000);
        while (!deadline.hasExpired() && waitpid(xvfb, nullptr, WNOHANG) == 0 &&
               !(QFile::exists(socket) && HoldsDisplay(xvfb, number)))
            QThread::msleep(20);
        if (waitpid(xvfb, nullptr, WNOHANG) == 0 && HoldsDisplay(xvfb, number))
            display = ":" + number;
        else
            kill(xvfb, SIGKILL);
    }
    if (display.isEmpty())
        qFatal("no X display could be started");
    qputenv("DISPLAY", display);
    qputenv("QT_QPA_PLATFORM", "xcb");
    qunsetenv("DBUS_SESSION_BUS_ADDRESS"); // the XEmbed tray of trayer, not a desktop's
    StartCompanion({"trayer", "--edge", "bottom", "--align", "right", "--widthtype", "pixel",
                    "--width", "120", "--heighttype", "pixel", "--height", "24"});
    // trayer owns the tray selection once its panel is up.
    const QDeadlineTimer deadline(30000);
    while (!deadline.hasExpired() &&
           system("xwininfo -root -tree 2>/dev/null | grep -q '\"panel\"'") != 0)
        QThread::msleep(50);
}

void StartSessionBus()
{
    // A bus that starts no service of the machine's (an accessibility bus, a notification
    // daemon): only what the test runs is on it.
    const QByteArray socket = qgetenv("XDG_RUNTIME_DIR") + "/bus";
    const QString config = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR") + "/bus.conf");
    QFile file(config);
    if (!file.open(QIODevice::WriteOnly) ||
        file.write("<busconfig><type>session</type><listen>unix:path=" + socket +
                   "</listen><auth>EXTERNAL</auth><policy context=\"default\">"
                   "<allow send_destination=\"*\" eavesdrop=\"true\"/>"
                   "<allow eavesdrop=\"true\"/><allow own=\"*\"/></policy></busconfig>\n") < 0)
        qFatal("cannot write the session bus's configuration");
    file.close();
    StartCompanion(
        {"dbus-daemon", "--config-file=" + QFile::encodeName(config), "--nofork", "--nopidfile"});
    const QDeadlineTimer deadline(10000);
    while (!deadline.hasExpired() && !QFile::exists(QFile::decodeName(socket)))
        QThread::msleep(20);
    if (!QFile::exists(QFile::decodeName(socket)))
        qFatal("no session bus could be started");
    qputenv("DBUS_SESSION_BUS_ADDRESS", "unix:path=" + socket);
}

RecordingPack::RecordingPack()
{
    const QString log = dir_.path() + QStringLiteral("/launches.log");
    const QByteArray script = "#!/bin/sh\n"
                              "echo \"$$ ${0#" +
                              QFile::encodeName(dir_.path()) + "/}${*:+ $*}\" >> '" +
                              QFile::encodeName(log) + "'\n";
    for (const char *program : {"mysql/bin/mysqld", "mysql/bin/mysqladmin", "apache/apache"}) {
        const QString path = dir_.path() + QLatin1Char('/') + QLatin1String(program);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        file.open(QIODevice::WriteOnly);
        file.write(script);
        file.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    }
}

RecordingPack::~RecordingPack()
{
    Settle(); // nothing writes into the folder while it is removed
}

// Launched programs are this process's children until they end (they are reaped as they do), and
// so are the display and the tray host: a child that is none of these is a launch still writing.
// (Its command line cannot tell: right after the launch the kernel may not have laid it out yet.)
void RecordingPack::Settle() const
{
    const QByteArray self = QByteArray::number(getpid());
    const auto running = [&self] {
        for (const QString &pid :
             QDir(QStringLiteral("/proc")).entryList({QStringLiteral("[0-9]*")}, QDir::Dirs)) {
            QFile file(QStringLiteral("/proc/") + pid + QStringLiteral("/stat"));
            if (!file.open(QIODevice::ReadOnly))
                continue;
            const QByteArray stat = file.readAll();
            // "pid (name) state ppid ...": the name may hold blanks and parentheses.
            const QList<QByteArray> fields = stat.mid(stat.lastIndexOf(')') + 2).split(' ');
            if (fields.size() > 1 && fields[1] == self && fields[0] != "Z" &&
                !companions.contains(pid.toInt()))
                return true;
        }
        return false;
    };
    const QDeadlineTimer deadline(10000);
    while (running() && !deadline.hasExpired())
        QTest::qWait(20);
}

QStringList RecordingPack::Launches() const
{
    Settle();
    QFile file(dir_.path() + QStringLiteral("/launches.log"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    QList<QPair<qint64, QString>> records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        if (line.isEmpty())
            continue;
        const qsizetype blank = line.indexOf(' ');
        records.append(
            {line.left(blank).toLongLong(), QString::fromUtf8(line.mid(blank + 1)).trimmed()});
    }
    // Process ids are handed out in increasing order and start again from the bottom at pid_max.
    // One test's launches lie close together, so the widest gap between them (going round the
    // wrap) is where that count started again: the launch after it came first.
    std::sort(records.begin(), records.end());
    qsizetype first = 0;
    qint64 widest = 0;
    for (qsizetype i = 0; i < records.size(); ++i) {
        const qint64 previous = records[(i + records.size() - 1) % records.size()].first;
        qint64 gap = records[i].first - previous;
        if (gap <= 0)
            gap += PidMax();
        if (gap > widest) {
            widest = gap;
            first = i;
        }
    }
    QStringList launches;
    for (qsizetype i = 0; i < records.size(); ++i)
        launches.append(records[(first + i) % records.size()].second);
    return launches;
}

PortHolder::PortHolder(const char *address, int port, int option)
{
    const bool v6 = std::strchr(address, ':') != nullptr;
    fd_ = socket(v6 ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int on = 1;
    if (option)
        setsockopt(fd_, SOL_SOCKET, option, &on, sizeof on);
    sockaddr_storage where{};
    socklen_t length;
    if (v6) {
        auto *in6 = reinterpret_cast<sockaddr_in6 *>(&where);
        in6->sin6_family = AF_INET6;
        in6->sin6_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET6, address, &in6->sin6_addr);
        const int off = 0; // dual-stack: IPv4 too
        setsockopt(fd_, IPPROTO_IPV6, IPV6_V6ONLY, &off, sizeof off);
        length = sizeof *in6;
    } else {
        auto *in = reinterpret_cast<sockaddr_in *>(&where);
        in->sin_family = AF_INET;
        in->sin_port = htons(static_cast<uint16_t>(port));
        inet_pton(AF_INET, address, &in->sin_addr);
        length = sizeof *in;
    }
    if (bind(fd_, reinterpret_cast<sockaddr *>(&where), length) != 0 || listen(fd_, 1) != 0) {
        close(fd_);
        fd_ = -1;
    }
}

PortHolder::~PortHolder()
{
    if (fd_ >= 0)
        close(fd_);
}

void BindServiceRight(bool granted)
{
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    syscall(SYS_capget, &header, data);
    if (granted)
        data[0].effective |= 1U << CAP_NET_BIND_SERVICE;
    else
        data[0].effective &= ~(1U << CAP_NET_BIND_SERVICE);
    syscall(SYS_capset, &header, data);
}

int OpenDescriptors()
{
    return int(QDir(QStringLiteral("/proc/self/fd"))
                   .entryList(QDir::NoDotAndDotDot | QDir::AllEntries)
                   .size()) -
           1;
}
