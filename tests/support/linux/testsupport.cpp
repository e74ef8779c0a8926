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
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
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

// Ends the helper programs, the last started first, and waits for each: told to end, the X server
// removes its lock file and socket, which a SIGKILL would leave behind, one display number fewer
// for every later run on the machine.
void EndCompanions()
{
    for (qsizetype i = companions.size() - 1; i >= 0; --i) {
        const pid_t pid = companions[i];
        const int ended = int(syscall(SYS_pidfd_open, pid, 0));
        kill(pid, SIGTERM);
        pollfd wait{ended, POLLIN, 0};
        if (ended < 0 || poll(&wait, 1, 10000) != 1)
            kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        if (ended >= 0)
            close(ended);
    }
    companions.clear();
}

// Starts a helper program that ends when this process ends, whatever ends it: at its exit, or told
// by the kernel when this process dies otherwise.
pid_t StartCompanion(const QList<QByteArray> &command)
{
    [[maybe_unused]] static const bool registered = std::atexit(EndCompanions) == 0;
    std::vector<char *> argv;
    for (const QByteArray &part : command)
        argv.push_back(const_cast<char *>(part.constData()));
    argv.push_back(nullptr);
    const pid_t parent = getpid();
    const pid_t pid = fork();
    if (pid == 0) {
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        if (getppid() != parent)
            _exit(1); // died before the request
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

// The process that a display's lock file names, if any, still runs.
bool HeldByARunningProcess(const QByteArray &number)
{
    QFile lock(QStringLiteral("/tmp/.X%1-lock").arg(QString::fromLatin1(number)));
    if (!lock.open(QIODevice::ReadOnly))
        return false;
    const pid_t pid = lock.readAll().trimmed().toInt();
    return pid > 0 && (kill(pid, 0) == 0 || errno == EPERM);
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
    // of the end-to-end suites. A number is taken while its lock file names a running process: the
    // X server takes over a number whose server was killed, lock and socket left behind. A number
    // taken meanwhile by another suite shows in its lock file, which then names another server: the
    // next number is tried.
    QByteArray display;
    for (int attempt = 0; attempt < 50 && display.isEmpty(); ++attempt) {
        const QByteArray number = QByteArray::number(100 + (getpid() + attempt * 7) % 100);
        const QString socket = QStringLiteral("/tmp/.X11-unix/X") + QString::fromLatin1(number);
        if (HeldByARunningProcess(number))
            continue;
        const pid_t xvfb = StartCompanion(
            {"Xvfb", ":" + number, "-screen", "0", "1024x768x24", "-nolisten", "tcp"});
        // Until it holds the display, or has ended (reaped then), or the time is up.
        const QDeadlineTimer deadline(10000);
        bool ended = false;
        while (!(ended = waitpid(xvfb, nullptr, WNOHANG) != 0) && !deadline.hasExpired() &&
               !(QFile::exists(socket) && HoldsDisplay(xvfb, number)))
            QThread::msleep(20);
        if (!ended && HoldsDisplay(xvfb, number)) {
            display = ":" + number;
            continue;
        }
        if (!ended) {
            kill(xvfb, SIGTERM);
            waitpid(xvfb, nullptr, 0);
        }
        companions.removeOne(xvfb);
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
    for (const char *program : {"mysql/bin/mysqld", "mysql/bin/mysqladmin", "apache/apache"}) {
        const QString path = dir_.path() + QLatin1Char('/') + QLatin1String(program);
        QDir().mkpath(QFileInfo(path).path());
        if (!QFile::copy(QStringLiteral(LAUNCH_RECORD_PROGRAM), path))
            qFatal("cannot copy the recording program into the pack");
    }
    // The utility's launches get this process's environment.
    qputenv("LAUNCH_LOG", QFile::encodeName(dir_.path() + QStringLiteral("/launches.log")));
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
    // "<ns> <start> <pid> <launch>": the kernel's time of creation orders launches whatever their
    // ids, but only to the clock tick. Within a tick the ids, handed out in increasing order, tell:
    // the launch's own clock does not (the utility's call returns while the program is still being
    // loaded, and the next launch may read its clock first). Ids start again from the bottom at
    // pid_max: within a tick, ids more than half the range apart were counted across that point.
    struct Record {
        qint64 start;
        qint64 pid;
        QString launch;
    };
    QList<Record> records;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 4)
            continue;
        records.append({fields[1].toLongLong(), fields[2].toLongLong(),
                        QString::fromUtf8(
                            line.mid(fields[0].size() + fields[1].size() + fields[2].size() + 3))});
    }
    const qint64 range = PidMax();
    QList<Record> counted = records;
    for (Record &record : counted)
        for (const Record &other : records)
            if (other.start == record.start && other.pid - record.pid > range / 2) {
                record.pid += range;
                break;
            }
    std::sort(counted.begin(), counted.end(), [](const Record &a, const Record &b) {
        return std::pair(a.start, a.pid) < std::pair(b.start, b.pid);
    });
    QStringList launches;
    for (const Record &record : counted)
        launches.append(record.launch);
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
