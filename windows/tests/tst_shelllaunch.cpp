// SPDX-License-Identifier: MIT
// The shell's launch call, with a pack of stand-ins that write down how they were started, and the
// stand-in registered as the handler of web and mail links.
#include "system/ShellLaunch.h"
#include "testsupport.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTest>
#include <windows.h>

namespace
{

QString Recorder()
{
    return QDir::toNativeSeparators(QCoreApplication::applicationDirPath() +
                                    QStringLiteral("/record.exe"));
}

// The stand-in opens every link of that scheme, as a browser or a mail program would.
void RegisterLinkHandler(const char *scheme)
{
    const QByteArray command = "\"" + Recorder().toLocal8Bit() + "\" %1";
    // Written under HKEY_LOCAL_MACHINE's Classes key, so the handler counts for the whole machine
    // rather than only the current user.
    const QByteArray path = QByteArray("Software\\Classes\\") + scheme + "\\shell\\open\\command";
    HKEY key = nullptr;
    RegCreateKeyExA(HKEY_LOCAL_MACHINE, path.constData(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                    KEY_ALL_ACCESS, nullptr, &key, nullptr);
    // The length includes the terminating NUL, which REG_SZ data is stored with.
    RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE *>(command.constData()),
                   static_cast<DWORD>(command.size() + 1));
    RegCloseKey(key);
}

} // namespace

class ShellLaunchTest : public QObject
{
    Q_OBJECT

    QTemporaryDir pack;
    QString log;

    // A missing log gives an empty list, which is how a test sees that nothing was launched.
    // SkipEmptyParts drops the empty piece after the final CRLF, so two recorded launches count as
    // exactly two.
    QStringList Records() const
    {
        QFile file(log);
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLocal8Bit(file.readAll())
            .split(QStringLiteral("\r\n"), Qt::SkipEmptyParts);
    }
    // Polls every 50 ms for up to 15 seconds and returns whatever is there at the deadline, so a
    // launch that never arrives fails on the caller's size comparison instead of hanging.
    QStringList WaitForRecords(int count) const
    {
        const QDeadlineTimer deadline(15000);
        while (Records().size() < count && !deadline.hasExpired())
            QTest::qWait(50);
        return Records();
    }

private Q_SLOTS:
    void initTestCase()
    {
        const QString folder = pack.path();
        // The copies reproduce the pack's layout, so the relative paths in packCommand_data
        // resolve to real programs once the pack becomes the current folder.
        for (const char *program :
             {"apache/apache.exe", "mysql/bin/mysqld.exe", "mysql/bin/mysqladmin.exe"}) {
            const QString path = folder + u'/' + QLatin1String(program);
            QVERIFY(QDir().mkpath(QFileInfo(path).path()));
            QVERIFY(QFile::copy(Recorder(), path));
        }
        for (const char *scheme : {"http", "https", "mailto"})
            RegisterLinkHandler(scheme);
        log = QDir::toNativeSeparators(folder + QStringLiteral("/launches.log"));
        qputenv("MALVORIN_RECORD", log.toLocal8Bit());
        // Relative programs are looked up from here, and packCommand expects this folder as the
        // working directory in the fourth field.
        QVERIFY(QDir::setCurrent(folder));
    }
    void init()
    {
        // Each test starts from an empty log, so record counts cover only its own launches, and
        // only nothingIsWaitedFor keeps its stay setting.
        QFile::remove(log);
        qunsetenv("MALVORIN_RECORD_STAY");
    }

    // The pack's commands: the program of the current folder, its parameters as given, hidden.
    void packCommand_data()
    {
        QTest::addColumn<QString>("file");
        QTest::addColumn<QString>("parameters");
        QTest::addColumn<QString>("recorded");
        QTest::newRow("start MySQL") << QStringLiteral("mysql\\bin\\mysqld.exe") << QString()
                                     << QStringLiteral("mysql\\bin\\mysqld.exe||show=0");
        QTest::newRow("start Apache") << QStringLiteral("apache\\apache.exe") << QString()
                                      << QStringLiteral("apache\\apache.exe||show=0");
        QTest::newRow("stop MySQL")
            << QStringLiteral("mysql\\bin\\mysqladmin.exe") << QStringLiteral("-u root shutdown")
            << QStringLiteral("mysql\\bin\\mysqladmin.exe|-u root shutdown|show=0");
        QTest::newRow("stop Apache")
            << QStringLiteral("apache\\apache.exe") << QStringLiteral("-k stop")
            << QStringLiteral("apache\\apache.exe|-k stop|show=0");
    }
    void packCommand()
    {
        QFETCH(QString, file);
        QFETCH(QString, parameters);
        QFETCH(QString, recorded);
        ShellExecute(file, parameters);
        const QStringList records = WaitForRecords(1);
        QCOMPARE(records.size(), 1);
        // The first four fields are the program, its parameters, the show command and the working
        // folder; with no parameters the field stays empty, giving the double bar in the expected
        // rows.
        QCOMPARE(records[0].section(u'|', 0, 3),
                 recorded + u'|' + QDir::toNativeSeparators(QDir::currentPath()));
    }

    // The call returns while the program still runs.
    void nothingIsWaitedFor()
    {
        qputenv("MALVORIN_RECORD_STAY", "5000");
        QElapsedTimer timer;
        timer.start();
        ShellExecute(QStringLiteral("apache\\apache.exe"));
        QVERIFY2(timer.elapsed() < 2500, qPrintable(QString::number(timer.elapsed())));
        QCOMPARE(WaitForRecords(1).size(), 1);
    }

    void missingProgramReportsNothing()
    {
        // The test checks only that the call returns and that no launch is recorded.
        ShellExecute(QStringLiteral("nothing\\here.exe"), QStringLiteral("-u root shutdown"));
        QTest::qWait(500);
        QVERIFY(Records().isEmpty());
    }

    // Links go to the program the system associates with them, with the caller's show command
    // (the about box's links shown).
    void link_data()
    {
        QTest::addColumn<QString>("link");
        for (const char *link : {"http://127.0.0.1", "http://127.0.0.1/phpmyadmin",
                                 "https://example.invalid/", "mailto:someone@example.invalid"})
            QTest::newRow(link) << QString::fromLatin1(link);
    }
    void link()
    {
        QFETCH(QString, link);
        ShellExecute(link, QString(), nullptr, SW_SHOWNORMAL);
        const QStringList records = WaitForRecords(1);
        QCOMPARE(records.size(), 1);
        const QStringList fields = records[0].split(u'|');
        // The first field is the registered handler, not the link, because the shell starts the
        // associated program.
        QVERIFY2(fields[0].endsWith(QStringLiteral("record.exe"), Qt::CaseInsensitive),
                 qPrintable(records[0]));
        QCOMPARE(fields[1], link);
        QCOMPARE(fields[2], QStringLiteral("show=1"));
    }
};

int main(int argc, char **argv)
{
    UseTemporaryHome();
    QCoreApplication application(argc, argv);
    ShellLaunchTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_shelllaunch.moc"
