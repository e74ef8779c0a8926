#include "platform/ShellLaunch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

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
// instance lock, the display connection).
void StartDetached(const QByteArray &program, const QList<QByteArray> &arguments)
{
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
    if (posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ) == 0)
        NoteLaunched(pid);
    posix_spawnattr_destroy(&attributes);
    posix_spawn_file_actions_destroy(&actions);
}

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
    QList<QByteArray> arguments;
    for (const QString &argument : parameters.split(QLatin1Char(' '), Qt::SkipEmptyParts))
        arguments.append(argument.toLocal8Bit());
    StartDetached(QFile::encodeName(ResolveProgram(file)), arguments);
}
