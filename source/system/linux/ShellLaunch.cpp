// SPDX-License-Identifier: MIT
#include "system/ShellLaunch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QStringList>
#include <QUrl>
#include <QWidget>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
extern "C" { // Debian 12's glibc declares these for C only
#include <sys/pidfd.h>
}

namespace
{

bool IsLink(const QString &file)
{
    for (const char *scheme : {"http:", "https:", "mailto:"})
        if (file.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

// Launched programs are never waited for, but reaped when they end, so that none is left as our
// zombie. Only they are: the status of any other child belongs to whoever started it (authbind's
// helper, the toolkit's own launches), so no process-wide reaping. A program whose end slipped by
// before it was noted here is reaped at the next one's.
std::atomic<pid_t> launched[64];
struct sigaction toolkitChildHandler;

void ReapEnded()
{
    const int saved = errno;
    for (std::atomic<pid_t> &slot : launched) {
        pid_t pid = slot.load();
        if (pid <= 0)
            continue;
        const pid_t reaped = waitpid(pid, nullptr, WNOHANG);
        if (reaped == pid || (reaped < 0 && errno == ECHILD))
            slot.compare_exchange_strong(pid, 0);
    }
    errno = saved;
}

void OnChildEnded(int signal, siginfo_t *info, void *context)
{
    ReapEnded();
    if (toolkitChildHandler.sa_flags & SA_SIGINFO)
        toolkitChildHandler.sa_sigaction(signal, info, context);
    else if (toolkitChildHandler.sa_handler != SIG_DFL && toolkitChildHandler.sa_handler != SIG_IGN)
        toolkitChildHandler.sa_handler(signal);
}

void NoteLaunched(pid_t pid)
{
    [[maybe_unused]] static const bool installed = [] {
        struct sigaction action {
        };
        action.sa_sigaction = OnChildEnded;
        action.sa_flags = SA_SIGINFO | SA_RESTART | SA_NOCLDSTOP;
        sigemptyset(&action.sa_mask);
        return sigaction(SIGCHLD, &action, &toolkitChildHandler) == 0;
    }();
    for (std::atomic<pid_t> &slot : launched) {
        pid_t empty = 0;
        if (slot.compare_exchange_strong(empty, pid))
            break;
    }
    ReapEnded();
}

// posix_spawn does not copy the utility's address space, as a fork would. The program gets a
// session of its own, its standard streams on /dev/null and no other descriptor of the utility (the
// instance lock, the display connection). Its id, or -1 when it could not be started.
pid_t StartDetached(const QString &file, const QString &parameters)
{
    const QByteArray program = QFile::encodeName(ResolveProgram(file));
    QList<QByteArray> arguments;
    for (const QString &argument : parameters.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments.append(argument.toLocal8Bit());
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDWR, 0);
    posix_spawn_file_actions_adddup2(&actions, 0, 1);
    posix_spawn_file_actions_adddup2(&actions, 0, 2);
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSID);
    pid_t pid;
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
        pid = -1;
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// A process followed through a pidfd, which becomes readable when the process has ended: nothing
// runs here until then. A program launched here is reaped here; one whose follow ends first is left
// to the reaping of the other launches.
class Follow : public TFollowedProcess
{
public:
    Follow(QObject *owner, const QString &source, int pidfd, pid_t pid, bool ours, TOnEnd onEnd)
        : TFollowedProcess(owner, source, std::move(onEnd)), fd_(pidfd), pid_(pid), ours_(ours),
          notifier_(new QSocketNotifier(pidfd, QSocketNotifier::Read, this))
    {
        connect(notifier_, &QSocketNotifier::activated, this, &Follow::Ended);
    }
    ~Follow() override
    {
        if (fd_ < 0)
            return;
        close(fd_);
        if (ours_)
            NoteLaunched(pid_);
    }
    void Terminate() const override
    {
        if (fd_ >= 0)
            pidfd_send_signal(fd_, SIGTERM, nullptr, 0);
    }

private:
    void Ended()
    {
        notifier_->setEnabled(false);
        TProgramEnd end = TProgramEnd::Ended;
        int status = 0;
        if (ours_ && waitpid(pid_, &status, WNOHANG) == pid_) {
            if (WIFSIGNALED(status))
                end = TProgramEnd::Killed;
            else
                end = WEXITSTATUS(status) == 0 ? TProgramEnd::Succeeded : TProgramEnd::Failed;
        }
        close(fd_);
        fd_ = -1;
        Report(end);
    }

    int fd_;
    pid_t pid_;
    bool ours_; // launched here, so reaped here
    QSocketNotifier *notifier_;
};

} // namespace

QString ResolveProgram(const QString &file)
{
    QString path = QDir::current().absoluteFilePath(
        QString(file).replace(QLatin1Char('\\'), QLatin1Char('/')));
    if (path.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive) && !QFileInfo::exists(path)) {
        const QString bare = path.chopped(4);
        if (QFileInfo::exists(bare))
            return bare;
    }
    return path;
}

QString MissingProgram(const QString &file)
{
    const QFileInfo program(ResolveProgram(file));
    if (program.isFile() && program.isExecutable())
        return QString();
    QString name = QDir::current().relativeFilePath(program.filePath());
    if (name.endsWith(QLatin1String(".exe"), Qt::CaseInsensitive))
        name.chop(4); // either name would do here: the one without is the usual one
    return name;
}

void ShellExecute(const QString &file, const QString &parameters, QWidget *, int)
{
    if (IsLink(file)) {
        QDesktopServices::openUrl(QUrl(file));
        return;
    }
    const pid_t pid = StartDetached(file, parameters);
    if (pid > 0)
        NoteLaunched(pid);
}

void ShellExecuteFollowed(const QString &file, const QString &parameters, QWidget *owner, int,
                          TOnEnd onEnd)
{
    const pid_t pid = StartDetached(file, parameters);
    if (pid <= 0) {
        // Never started: an end all the same, once the caller is back in the event loop.
        QMetaObject::invokeMethod(
            owner, [onEnd] { onEnd(TProgramEnd::Failed); }, Qt::QueuedConnection);
        return;
    }
    const int pidfd = pidfd_open(pid, 0);
    if (pidfd < 0) {
        NoteLaunched(pid);
        return;
    }
    new Follow(owner, file, pidfd, pid, true, std::move(onEnd));
}

bool FollowRunning(qint64 pid, const QString &pidFile, QObject *owner, TOnEnd onEnd)
{
    const int pidfd = pidfd_open(static_cast<pid_t>(pid), 0);
    if (pidfd < 0)
        return false;
    new Follow(owner, pidFile, pidfd, static_cast<pid_t>(pid), false, std::move(onEnd));
    return true;
}
