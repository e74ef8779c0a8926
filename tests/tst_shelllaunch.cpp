// SPDX-License-Identifier: MIT
// Starting the server pack's programs and opening links.
#include "linux/LinuxTestSupport.h"
#include "system/ShellLaunch.h"
#include "window/Application.h"

#include <QApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QTest>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

// Copies the recording program to a path of the pack, so the utility starts the real thing there.
void InstallReporter(const QString &path)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    QVERIFY(QFile::copy(QStringLiteral(LAUNCH_RECORD_PROGRAM), path));
}

// What the one launch reported into the folder: its report appears whole, under its time.
QStringList WaitForReport(const QString &reports)
{
    const QDir folder(reports);
    const QStringList complete{QStringLiteral("[0-9]*[0-9]")};
    const QDeadlineTimer deadline(10000);
    while (folder.entryList(complete, QDir::Files).isEmpty() && !deadline.hasExpired())
        QTest::qWait(20);
    const QStringList found = folder.entryList(complete, QDir::Files);
    if (found.size() != 1)
        return {};
    QFile file(folder.filePath(found.first()));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Children of this process that have ended and wait to be reaped.
int ZombieChildren()
{
    int zombies = 0;
    const QString parent = QString::number(getpid());
    for (const QString &pid : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...
        const QList<QByteArray> fields = stat.readAll().split(')').value(1).split(' ');
        if (fields.size() > 3 && fields[1] == "Z" && fields[2] == parent.toLatin1())
            ++zombies;
    }
    return zombies;
}

} // namespace

class ShellLaunchTest : public QObject
{
    Q_OBJECT

    QTemporaryDir dir;
    QString reports;

private Q_SLOTS:
    void init()
    {
        reports = dir.path() + QStringLiteral("/reports");
        QDir(reports).removeRecursively();
        QDir().mkpath(reports);
        qputenv("LAUNCH_REPORTS", QFile::encodeName(reports));
    }

    void programPaths_data()
    {
        QTest::addColumn<QStringList>("present");
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("resolved");
        QTest::newRow("only the bare name: runs it")
            << QStringList{QStringLiteral("mysql/bin/mysqld")}
            << QStringLiteral("mysql\\bin\\mysqld.exe") << QStringLiteral("mysql/bin/mysqld");
        QTest::newRow("the .exe exists: runs the .exe")
            << QStringList{QStringLiteral("apache/apache.exe"), QStringLiteral("apache/apache")}
            << QStringLiteral("apache\\apache.exe") << QStringLiteral("apache/apache.exe");
        QTest::newRow("neither: the path as given")
            << QStringList{} << QStringLiteral("mysql\\bin\\mysqladmin.exe")
            << QStringLiteral("mysql/bin/mysqladmin.exe");
        QTest::newRow("a folder named like the program is not it")
            << QStringList{QStringLiteral("x/y/")} << QStringLiteral("x\\y.exe")
            << QStringLiteral("x/y");
    }
    void programPaths()
    {
        QFETCH(QStringList, present);
        QFETCH(QString, file);
        QFETCH(QString, resolved);
        QTemporaryDir folder;
        for (const QString &path : present) {
            const QString full = folder.path() + QLatin1Char('/') + path;
            if (path.endsWith(QLatin1Char('/'))) {
                QDir().mkpath(full);
                continue;
            }
            QDir().mkpath(QFileInfo(full).path());
            QFile(full).open(QIODevice::WriteOnly);
        }
        const QString before = QDir::currentPath();
        QDir::setCurrent(folder.path());
        const QString got = ResolveProgram(file);
        QDir::setCurrent(before);
        QCOMPARE(got, folder.path() + QLatin1Char('/') + resolved);
    }

    // From a folder whose name a shell would interpret: the program gets only its three standard
    // descriptors on /dev/null, a session of its own (Ctrl+C in the utility's terminal does not
    // reach it), runs in the utility's folder and gets its arguments split on blanks.
    void launchedProgramSeesWhatItShould()
    {
        const QString pack = dir.path() + QStringLiteral("/my pack $HOME; 'quoted' \"x\"");
        InstallReporter(pack + QStringLiteral("/apache/apache"));
        QDir::setCurrent(pack);
        const int descriptorsBefore = OpenDescriptors();
        ShellExecute(QStringLiteral("apache\\apache.exe"), QStringLiteral("-k  stop"));
        QCOMPARE(OpenDescriptors(), descriptorsBefore);

        const QStringList lines = WaitForReport(reports);
        QCOMPARE(lines,
                 (QStringList{QStringLiteral("fd 0 /dev/null"), QStringLiteral("fd 1 /dev/null"),
                              QStringLiteral("fd 2 /dev/null"), lines.value(3),
                              QStringLiteral("session ") + lines.value(3).mid(4),
                              QStringLiteral("cwd ") + pack, QStringLiteral("arg -k"),
                              QStringLiteral("arg stop")}));
        QVERIFY(lines.value(3).startsWith(QLatin1String("pid ")));
    }

    // The utility's own descriptors, even those without close-on-exec, stay with it.
    void noDescriptorInherited()
    {
        const QString pack = dir.path() + QStringLiteral("/pack");
        InstallReporter(pack + QStringLiteral("/mysql/bin/mysqld"));
        QDir::setCurrent(pack);
        QFile held(dir.path() + QStringLiteral("/held"));
        QVERIFY(held.open(QIODevice::WriteOnly)); // QFile opens without O_CLOEXEC
        ShellExecute(QStringLiteral("mysql\\bin\\mysqld.exe"));
        const QStringList lines = WaitForReport(reports);
        QVERIFY(!lines.isEmpty());
        for (const QString &line : lines)
            QVERIFY2(!line.startsWith(QLatin1String("fd ")) ||
                         line.endsWith(QLatin1String("/dev/null")),
                     qPrintable(line));
    }

    // Detached: nothing is left for the utility to reap, and nothing waits for the program.
    void noZombieLeft()
    {
        const QString pack = dir.path() + QStringLiteral("/zombie");
        InstallReporter(pack + QStringLiteral("/apache/apache"));
        QDir::setCurrent(pack);
        ShellExecute(QStringLiteral("apache\\apache.exe"));
        const QStringList lines = WaitForReport(reports);
        const QString pid = lines.filter(QStringLiteral("pid ")).value(0).mid(4);
        QVERIFY(!pid.isEmpty());
        // Ended, or ended and waiting to be reaped by its parent: either way no longer running.
        const QString stat = QStringLiteral("/proc/%1/stat").arg(pid);
        QTRY_VERIFY(!QFile::exists(stat) || ZombieChildren() > 0);
        QTRY_COMPARE(ZombieChildren(), 0);
    }

    // The utility's other children keep their status for whoever waits for them, as authbind's
    // helper does at every bind of port 80 once programs were launched.
    void otherChildrenKeepTheirStatus()
    {
        const QString pack = dir.path() + QStringLiteral("/others");
        InstallReporter(pack + QStringLiteral("/apache/apache"));
        QDir::setCurrent(pack);
        ShellExecute(QStringLiteral("apache\\apache.exe"));
        QVERIFY(!WaitForReport(reports).isEmpty());
        for (int round = 0; round < 20; ++round) {
            const pid_t child = fork();
            if (child == 0)
                _exit(3);
            int status = 0;
            QCOMPARE(waitpid(child, &status, 0), child);
            QVERIFY(WIFEXITED(status));
            QCOMPARE(WEXITSTATUS(status), 3);
        }
    }

    // A program that is not there: the call raises nothing and shows nothing, and keeps nothing
    // of the attempt (no descriptor, no child left to reap).
    void missingProgramIsNotReported()
    {
        QDir::setCurrent(dir.path());
        const int descriptors = OpenDescriptors();
        ShellExecute(QStringLiteral("nothing\\here.exe"), QStringLiteral("-u root shutdown"));
        QCOMPARE(OpenDescriptors(), descriptors);
        QCOMPARE(ZombieChildren(), 0);
        for (QWidget *window : QApplication::topLevelWidgets())
            QVERIFY2(!window->isVisible(), qPrintable(window->windowTitle()));
    }

    // Links go to the desktop's handler, xdg-open here, with the link as its one argument.
    void linksGoToTheDesktopHandler()
    {
        const QString bin = dir.path() + QStringLiteral("/bin");
        InstallReporter(bin + QStringLiteral("/xdg-open"));
        qputenv("PATH", QFile::encodeName(bin) + ':' + qgetenv("PATH"));
        for (const QString &link : {QStringLiteral("http://127.0.0.1/phpmyadmin"),
                                    QStringLiteral("mailto:someone@quellbrook.example")}) {
            QDir(reports).removeRecursively();
            QDir().mkpath(reports);
            ShellExecute(link);
            const QStringList lines = WaitForReport(reports);
            QVERIFY2(lines.contains(QStringLiteral("arg ") + link),
                     qPrintable(lines.join(QLatin1Char('|'))));
        }
    }
};

// Links need a desktop session: under the offscreen platform Qt opens none.
MALVORIN_TEST_MAIN(ShellLaunchTest, UseTemporaryHome(); StartDisplayWithTray())
#include "tst_shelllaunch.moc"
