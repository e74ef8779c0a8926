#include "platform/ShellLaunch.h"

#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QUrl>
#include <cerrno>
#include <fcntl.h>
#include <sys/syscall.h>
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

// Double fork so that the program is adopted by init and never left as our zombie. Between fork and
// exec only async-signal-safe calls: everything else is prepared before.
void StartDetached(const QByteArray &program, const QList<QByteArray> &arguments)
{
    std::vector<char *> argv;
    argv.push_back(const_cast<char *>(program.constData()));
    for (const QByteArray &argument : arguments)
        argv.push_back(const_cast<char *>(argument.constData()));
    argv.push_back(nullptr);

    const pid_t child = fork();
    if (child < 0)
        return;
    if (child == 0) {
        setsid();
        if (fork() != 0)
            _exit(0);
        const int null = open("/dev/null", O_RDWR);
        if (null < 0)
            _exit(127);
        dup2(null, 0);
        dup2(null, 1);
        dup2(null, 2);
        // No descriptor of the utility (the instance lock, the display connection) is inherited.
        syscall(SYS_close_range, 3U, ~0U, 0U);
        execv(argv[0], argv.data());
        _exit(127);
    }
    int status;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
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

void ShellExecute(const QString &file, const QString &parameters)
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
