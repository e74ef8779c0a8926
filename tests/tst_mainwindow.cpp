// SPDX-License-Identifier: MIT
// The main window: its start, stop and quit sequences, the menu's opening handler and the close
// check, with a real tray, the real port 80 of a private network and the real settings file.
#include "Unit1.h"
#include "Unit2.h"
#include "layout/PackLayout.h"
#include "linux/LinuxTestSupport.h"
#include "system/ServerSocket.h"
#include "window/Application.h"
#include "window/PopupMenu.h"
#include "window/TrayIcon.h"

#include <QAction>
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDeadlineTimer>
#include <QDesktopServices>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QProcess>
#include <QSystemTrayIcon>
#include <QTest>
#include <csignal>

namespace
{

const QStringList StartCommands{QStringLiteral("mysql/bin/mysqld"),
                                QStringLiteral("apache/apache")};
const QStringList StopCommands{QStringLiteral("mysql/bin/mysqladmin -u root shutdown"),
                               QStringLiteral("apache/apache -k stop")};
const QString PortMessage =
    QStringLiteral("Impossible de démarrer le serveur veuillez libérer le port 80");
const QString WriteError = QStringLiteral("Echec à la définition des données pour 'LServeur'");

// The state the user sees: start entry, local-links submenu, tray image.
struct Shown {
    bool start;
    bool links;
    int image;
    bool operator==(const Shown &) const = default;
};
const Shown Defaults{true, true, 0};
const Shown Running{false, true, 0};
const Shown Stopped{true, false, 1};
const Shown Refused{true, true, 1}; // a start refused: nothing runs, and the image says so

char *toString(const Shown &s)
{
    return qstrdup(QByteArray("start ") + (s.start ? "on" : "off") + ", links " +
                   (s.links ? "on" : "off") + ", image " + QByteArray::number(s.image));
}

Shown State(const TForm1 &form)
{
    return {form.Dmarrer1->isEnabled(), form.Accder1->isEnabled(), form.t->IconIndex()};
}

// The store cannot be written: a folder stands where the file goes.
void BreakStore()
{
    QFile::remove(ConfigFile());
    QDir().mkpath(ConfigFile());
}

// The main window while it is being made, before Form1 or the test holds it.
TForm1 *FormInTheMaking()
{
    for (QObject *child : Application->Owner()->children())
        if (auto *form = dynamic_cast<TForm1 *>(child))
            return form;
    return nullptr;
}

// The text of the message next to the tray icon: on the XEmbed tray Qt shows it in a balloon.
QString Notification()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (!widget->isVisible() || !widget->inherits("QBalloonTip"))
            continue;
        QStringList texts;
        for (const QLabel *label : widget->findChildren<QLabel *>())
            if (!label->text().isEmpty())
                texts.append(label->text());
        return texts.join(u'|');
    }
    return QString();
}

// Running: an ended process that waits to be reaped is not. One whose parent has ended is reaped
// by the machine's init, which may take its time when the machine is busy.
bool Alive(pid_t pid)
{
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    return line.mid(line.lastIndexOf(')') + 2, 1) != "Z"; // "pid (name) state ..."
}

// Links leave the machine: the desktop's handler is replaced by a recorder.
class LinkRecorder : public QObject
{
    Q_OBJECT
public:
    QStringList opened;

public Q_SLOTS:
    void open(const QUrl &url) { opened.append(url.toString()); }
};

// The icon as the tray has it.
const QSystemTrayIcon *TrayIconOf(const TForm1 &form)
{
    return form.t->findChild<QSystemTrayIcon *>();
}

} // namespace

class MainWindowTest : public QObject
{
    Q_OBJECT

    std::unique_ptr<RecordingPack> pack;
    std::unique_ptr<MessageBoxRecorder> boxes;

    std::unique_ptr<TForm1> create() { return std::make_unique<TForm1>(Application->Owner()); }

    // Made, once the start's programs have ended, as a user's stop would find them: a stop while
    // Apache's launcher still runs ends that launcher (stopWhileApacheStarts).
    std::unique_ptr<TForm1> started()
    {
        auto form = create();
        pack->Launches();
        return form;
    }

    // Puts a program of its own in place of one of the recording pack's.
    void replaceProgram(const char *program, const QByteArray &body)
    {
        QFile file(pack->Folder() + u'/' + QLatin1String(program));
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write("#!/bin/sh\n" + body + "\n");
    }

    void writeLog(const char *log)
    {
        const QString path = pack->Folder() + u'/' + QLatin1String(log);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier run\nline 1\nline 2\nline 3\n");
    }

    // The process of a pid file the pack wrote, once it is there; 0 if it never comes.
    pid_t serverOf(const char *pidFile)
    {
        QFile file(pack->Folder() + u'/' + QLatin1String(pidFile));
        const QDeadlineTimer deadline(10000);
        while (!(file.open(QIODevice::ReadOnly) && file.size() > 0) && !deadline.hasExpired()) {
            file.close();
            QTest::qWait(20);
        }
        return file.readAll().trimmed().toInt();
    }

    // An Apache launcher that leaves a server running in the background, as the pack's does.
    inline static const QByteArray ApacheInTheBackground =
        QByteArray("[ $# -eq 0 ] || exit 0\nmkdir -p ") + PackLayout::ApacheRun +
        "\nsleep 300 </dev/null >/dev/null 2>&1 &\necho $! > " + PackLayout::ApachePid;

private Q_SLOTS:
    void initTestCase()
    {
        QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), 30000);
    }

    void init()
    {
        QDir(ConfigFile()).removeRecursively();
        QFile::remove(ConfigFile());
        pack = std::make_unique<RecordingPack>();
        QDir::setCurrent(pack->Folder());
        boxes = std::make_unique<MessageBoxRecorder>();
        for (QWidget *widget : QApplication::topLevelWidgets())
            if (widget->inherits("QBalloonTip"))
                widget->close();
    }

    // Port free at creation: flag "1", then MySQL, then Apache; the running display.
    void startAtCreation()
    {
        auto form = create();
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=1\n"));
        QCOMPARE(pack->Launches(), StartCommands);
        QCOMPARE(State(*form), Running);
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(form->t->Hint(), QStringLiteral("Quellbrook - Malvorin"));
    }

    // Port held, on every address or on loopback only: the port message, nothing launched, the
    // flag untouched and the stopped image from the refusal on.
    void startRefused_data()
    {
        QTest::addColumn<QByteArray>("address");
        QTest::newRow("every address") << QByteArray("0.0.0.0");
        QTest::newRow("loopback only") << QByteArray("127.0.0.1");
    }
    void startRefused()
    {
        QFETCH(QByteArray, address);
        WriteConfig("[General]\nLServeur=0\n");
        const QByteArray stored = ReadConfig();
        std::unique_ptr<TForm1> form;
        Shown whileShown{};
        boxes->whileShown = [&](const MessageBoxRecorder::Box &) {
            whileShown = State(*FormInTheMaking());
        };
        {
            const PortHolder other(address.constData(), 80);
            form = create();
            QCOMPARE(whileShown, Refused);
            QCOMPARE(State(*form), Refused);
            QCOMPARE(ReadConfig(), stored);
            QVERIFY(!form->ServerSocket1->Active());
        }
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Erreur"));
        QCOMPARE(boxes->boxes[0].text, PortMessage);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Information);
        QCOMPARE(pack->Launches(), QStringList());
    }

    // No right to bind port 80, which nothing holds: the port message says why.
    void startRefusedForLackOfRight()
    {
        BindServiceRight(false);
        auto form = create();
        BindServiceRight(true);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text,
                 PortMessage + QStringLiteral("\nLe port 80 est réservé à l'administrateur sur ce "
                                              "système (net.ipv4.ip_unprivileged_port_start)."));
        QCOMPARE(State(*form), Refused);
        QCOMPARE(pack->Launches(), QStringList());
    }

    // Started from a folder without the servers' programs: it says which folder and what is
    // missing, launches nothing and shows the stopped image, as for a refused start.
    void startOutsideAPack_data()
    {
        QTest::addColumn<QStringList>("removed");
        QTest::addColumn<QString>("named");
        QTest::newRow("neither") << QStringList{QStringLiteral("mysql"), QStringLiteral("apache")}
                                 << QStringLiteral("mysql/bin/mysqld ni apache/apache");
        QTest::newRow("no Apache")
            << QStringList{QStringLiteral("apache")} << QStringLiteral("apache/apache");
        QTest::newRow("MySQL not executable") << QStringList{QStringLiteral("mysql/bin/mysqld")}
                                              << QStringLiteral("mysql/bin/mysqld");
    }
    void startOutsideAPack()
    {
        QFETCH(QStringList, removed);
        QFETCH(QString, named);
        for (const QString &path : removed) {
            const QString full = pack->Folder() + u'/' + path;
            if (QFileInfo(full).isDir())
                QDir(full).removeRecursively();
            else // the program is there, but cannot be run
                QFile::setPermissions(full, QFile::ReadOwner | QFile::WriteOwner);
        }
        WriteConfig("[General]\nLServeur=0\n");
        auto form = create();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Erreur"));
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Impossible de démarrer le serveur : le dossier %1 ne contient pas "
                                "%2.")
                     .arg(pack->Folder(), named));
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Information);
        QCOMPARE(State(*form), Refused);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=0\n"));
        QCOMPARE(pack->Launches(), QStringList());
    }

    // "A Propos..." before the about window exists (while a message of the launch is up): said
    // so, and the utility goes on. This suite never makes the about window.
    void aboutBeforeTheAboutWindowExists()
    {
        auto form = create();
        QVERIFY(!Form2);
        form->APropos1->trigger();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Information"));
        QCOMPARE(
            boxes->boxes[0].text,
            QStringLiteral("La fenêtre A Propos sera disponible une fois le démarrage terminé."));
        QCOMPARE(State(*form), Running);
    }

    // From the menu, the start does the same as at creation.
    void startFromTheMenu()
    {
        auto form = started();
        form->Arreter1Click(form.get());
        form->Dmarrer1->trigger();
        QCOMPARE(pack->Launches(), StartCommands + StopCommands + StartCommands);
        QCOMPARE(State(*form), Running);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=1\n"));
    }

    // Launches of one clock tick are ordered by process id, which starts again from the bottom at
    // pid_max: two commands that straddle that point are still read in the order made.
    void launchOrderAcrossTheWrapOfProcessIds()
    {
        QFile last(QStringLiteral("/proc/sys/kernel/ns_last_pid"));
        QFile max(QStringLiteral("/proc/sys/kernel/pid_max"));
        if (!max.open(QIODevice::ReadOnly) || !last.open(QIODevice::WriteOnly))
            QSKIP("the next process id can be chosen by root only");
        auto form = started();
        // The stop's first command takes the last id, its second one starts again from the bottom.
        // Written, the last id jumps, which the ids of one clock tick cannot tell from a wrap:
        // the stop comes a tick (10 ms) after the start's launches, as any later gesture does.
        QTest::qWait(20);
        last.write(QByteArray::number(max.readAll().trimmed().toLongLong() - 2));
        last.close();
        form->Arreter1->trigger();
        QCOMPARE(pack->Launches(), StartCommands + StopCommands);
    }

    // Stop with nothing running still sends both stop commands; the flag is written last.
    void stop()
    {
        auto form = started();
        form->Arreter1->trigger();
        QCOMPARE(pack->Launches(), StartCommands + StopCommands);
        QCOMPARE(State(*form), Stopped);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=0\n"));
        form->Arreter1->trigger();
        QCOMPARE(pack->Launches(), StartCommands + StopCommands + StopCommands);
        QCOMPARE(State(*form), Stopped);
        QTest::qWait(100); // the stop commands' ends are reported from the event loop
        QVERIFY(boxes->boxes.isEmpty());
    }

    // The flag cannot be written at the start: the error is shown, nothing launched, the stopped
    // image shown.
    void startWithAnUnwritableStore()
    {
        BreakStore();
        auto form = create();
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Malvorin"));
        QCOMPARE(boxes->boxes[0].text, WriteError);
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QCOMPARE(State(*form), (Shown{true, true, 1})); // nothing runs: the stopped image
        QCOMPARE(pack->Launches(), QStringList());
    }

    // ...at the stop: both commands are already sent and the stopped display shown.
    void stopWithAnUnwritableStore()
    {
        auto form = started();
        BreakStore();
        form->Arreter1->trigger();
        QCOMPARE(pack->Launches(), StartCommands + StopCommands);
        QCOMPARE(State(*form), Stopped);
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].text, WriteError);
    }

    // Each opening follows the stored flag for the start entry and the image, never the links.
    void openingFollowsTheFlag_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<bool>("running");
        QTest::newRow("1") << QByteArray("LServeur=1") << true;
        QTest::newRow("0") << QByteArray("LServeur=0") << false;
        QTest::newRow("absent") << QByteArray() << false;
        QTest::newRow("empty") << QByteArray("LServeur=") << false;
        QTest::newRow("blank before") << QByteArray("LServeur=\" 1\"") << false;
        QTest::newRow("blank after") << QByteArray("LServeur=\"1 \"") << false;
        QTest::newRow("01") << QByteArray("LServeur=01") << false;
        QTest::newRow("oui") << QByteArray("LServeur=oui") << false;
    }
    void openingFollowsTheFlag()
    {
        QFETCH(QByteArray, content);
        QFETCH(bool, running);
        auto form = create();
        for (const bool linksBefore : {true, false}) {
            form->Accder1->setEnabled(linksBefore);
            WriteConfig("[General]\n" + content + "\n");
            form->PopupMenu1Popup(form->PopupMenu1);
            QCOMPARE(State(*form), (Shown{!running, linksBefore, running ? 0 : 1}));
        }
    }

    // A value that cannot be read as text: the error is shown, and the menu opens all the same in
    // the stopped state, so that the user can quit, or start and so store a good value again.
    void openingWithAValueOfAnotherKind_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::newRow("a byte array") << QByteArray("LServeur=@ByteArray(1)");
        QTest::newRow("a list written by hand") << QByteArray("LServeur=1, 2");
    }
    void openingWithAValueOfAnotherKind()
    {
        QFETCH(QByteArray, content);
        auto form = create();
        WriteConfig("[General]\n" + content + "\n");
        form->PopupMenu1->Popup(QPoint(10, 10));
        QCOMPARE(boxes->boxes.size(), 1);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Malvorin"));
        QCOMPARE(boxes->boxes[0].text, QStringLiteral("Type de données incorrect pour 'LServeur'"));
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Critical);
        QVERIFY(form->PopupMenu1->isVisible());
        QCOMPARE(State(*form), (Shown{true, true, 1}));
        form->PopupMenu1->close();
        form->Dmarrer1->trigger(); // the port is free again: the start repairs the value
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
    }

    // A server program that fails at once: the start's answer is a box that names the server and
    // ends with the last lines of its log; the stopped image, the start entry back and "0".
    // The other server is stopped: both stop commands follow the start's (the failing stand-in's
    // own stop command records nothing).
    void serverFailsAtTheStart_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("log");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QStringList>("launches");
        QTest::newRow("MySQL") << QByteArray("mysql/bin/mysqld") << QByteArray(PackLayout::MySqlLog)
                               << QStringLiteral("MySQL")
                               << QStringList{StartCommands[1]} + StopCommands;
        QTest::newRow("Apache") << QByteArray("apache/apache") << QByteArray(PackLayout::ApacheLog)
                                << QStringLiteral("Apache")
                                << QStringList{StartCommands[0], StopCommands[0]};
    }
    void serverFailsAtTheStart()
    {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, log);
        QFETCH(QString, name);
        QFETCH(QStringList, launches);
        // Failing once the other server's launch is recorded: a stop while Apache's launcher runs
        // would end it before its record (stopWhileApacheStarts).
        replaceProgram(program.constData(),
                       "[ $# -eq 0 ] || exit 0\n"
                       "for i in $(seq 100); do\n"
                       "    grep -qs ' apache/apache$\\| mysql/bin/mysqld$' launches.log && break\n"
                       "    sleep 0.05\n"
                       "done\n"
                       "exit 3");
        writeLog(log.constData());
        Shown whileShown{};
        QByteArray storedWhileShown;
        auto form = create();
        boxes->whileShown = [&](const MessageBoxRecorder::Box &) {
            whileShown = State(*form);
            storedWhileShown = ReadConfig();
        };
        QCOMPARE(State(*form), Running);
        QTRY_COMPARE_WITH_TIMEOUT(boxes->boxes.size(), 1, 10000);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Erreur"));
        QCOMPARE(boxes->boxes[0].icon, QMessageBox::Information);
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Le serveur %1 n'a pas pu démarrer.\n\nFin de %2 :\nline 1\nline "
                                "2\nline 3")
                     .arg(name, QString::fromLatin1(log)));
        QCOMPARE(whileShown, Refused);
        QCOMPARE(storedWhileShown, QByteArray("[General]\nLServeur=0\n"));
        QCOMPARE(Notification(), QString());
        QCOMPARE(pack->Launches(), launches);
        QCOMPARE(boxes->boxes.size(), 1);
    }

    // A stop command that fails, or that is missing, may leave its server running: told in a box as
    // a server that failed, after the stopped state is shown and stored. One that succeeds is not.
    void stopCommandFails_data()
    {
        QTest::addColumn<QByteArray>("program");
        QTest::addColumn<QByteArray>("body"); // empty: the program is removed
        QTest::addColumn<QString>("name");
        QTest::newRow("MySQL's fails") << QByteArray("mysql/bin/mysqladmin") << QByteArray("exit 1")
                                       << QStringLiteral("MySQL");
        QTest::newRow("MySQL's missing")
            << QByteArray("mysql/bin/mysqladmin") << QByteArray() << QStringLiteral("MySQL");
        QTest::newRow("Apache's fails")
            << QByteArray("apache/apache") << QByteArray("[ $# -eq 0 ] || exit 2")
            << QStringLiteral("Apache");
    }
    void stopCommandFails()
    {
        QFETCH(QByteArray, program);
        QFETCH(QByteArray, body);
        QFETCH(QString, name);
        auto form = started();
        if (body.isEmpty())
            QVERIFY(QFile::remove(pack->Folder() + u'/' + QLatin1String(program)));
        else
            replaceProgram(program.constData(), body);
        Shown whileShown{};
        QByteArray storedWhileShown;
        boxes->whileShown = [&](const MessageBoxRecorder::Box &) {
            whileShown = State(*form);
            storedWhileShown = ReadConfig();
        };
        form->Arreter1->trigger();
        QTRY_COMPARE_WITH_TIMEOUT(boxes->boxes.size(), 1, 10000);
        QCOMPARE(boxes->boxes[0].caption, QStringLiteral("Erreur"));
        QCOMPARE(boxes->boxes[0].text,
                 QStringLiteral("Le serveur %1 n'a pas pu être arrêté.").arg(name));
        QCOMPARE(whileShown, Stopped);
        QCOMPARE(storedWhileShown, QByteArray("[General]\nLServeur=0\n"));
        QTest::qWait(300);
        QCOMPARE(boxes->boxes.size(), 1); // the other stop command succeeded
    }

    // A server that stops later, killed, whether it is the launched program itself (MySQL runs in
    // the foreground) or the one Apache's launcher left in the background: told next to the icon.
    // A pack without a log says only which server stopped.
    void serverStopsLater_data()
    {
        QTest::addColumn<bool>("apache");
        QTest::addColumn<bool>("withLog");
        QTest::newRow("MySQL, with its log") << false << true;
        QTest::newRow("Apache, without a log") << true << false;
    }
    void serverStopsLater()
    {
        QFETCH(bool, apache);
        QFETCH(bool, withLog);
        if (apache)
            replaceProgram("apache/apache", ApacheInTheBackground);
        else
            replaceProgram("mysql/bin/mysqld", QByteArray("mkdir -p ") + PackLayout::MySqlRun +
                                                   " && echo $$ > " + PackLayout::MySqlPid +
                                                   " && exec sleep 300");
        if (withLog)
            writeLog(PackLayout::MySqlLog);
        auto form = create();
        const pid_t server = serverOf(apache ? PackLayout::ApachePid : PackLayout::MySqlPid);
        QTest::qWait(300); // Apache's launcher has returned: its server is the one followed
        QCOMPARE(State(*form), Running);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=1\n"));
        kill(server, SIGKILL);
        QTRY_VERIFY_WITH_TIMEOUT(!Notification().isEmpty(), 10000);
        const QString name = apache ? QStringLiteral("Apache") : QStringLiteral("MySQL");
        QCOMPARE(Notification(),
                 withLog ? QStringLiteral("Erreur|Le serveur %1 s'est arrêté.\n\nFin de "
                                          "%2 :\nline 1\nline 2\nline 3")
                               .arg(name, QLatin1String(PackLayout::MySqlLog))
                         : QStringLiteral("Erreur|Le serveur %1 s'est arrêté.").arg(name));
        QCOMPARE(State(*form), Refused);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=0\n"));
        QVERIFY(boxes->boxes.isEmpty());
        // The other server is stopped too (the stand-in's own stop command records nothing).
        const QStringList launches = apache ? QStringList{StartCommands[0], StopCommands[0]}
                                            : QStringList{StartCommands[1]} + StopCommands;
        QCOMPARE(pack->Launches(), launches);
    }

    // What the servers do after a stop, or after a later start, is the stop's doing: no news.
    void endsAfterAStopAreNoNews()
    {
        replaceProgram("apache/apache", ApacheInTheBackground);
        replaceProgram("mysql/bin/mysqld", "sleep 1; exit 1");
        auto form = create();
        const pid_t server = serverOf(PackLayout::ApachePid);
        QTest::qWait(300);
        form->Arreter1->trigger();
        kill(server, SIGKILL);
        QTest::qWait(1500); // MySQL's stand-in has failed meanwhile
        QCOMPARE(State(*form), Stopped);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=0\n"));
        QVERIFY(boxes->boxes.isEmpty());
        QCOMPARE(Notification(), QString());
    }

    // The session ends, or the user stops, while Apache is starting, before its pid file exists:
    // its launcher is told to end, and ends it. MySQL is left to its stop command (MariaDB hangs
    // when told to end while it starts).
    void stopWhileApacheStarts_data()
    {
        QTest::addColumn<bool>("sessionEnd");
        QTest::newRow("the session ends") << true;
        QTest::newRow("Arreter le serveur") << false;
    }
    void stopWhileApacheStarts()
    {
        QFETCH(bool, sessionEnd);
        replaceProgram("apache/apache", "[ $# -eq 0 ] || exit 0\n"
                                        "trap 'kill $server; exit 1' TERM\n"
                                        "sleep 300 & server=$!\n"
                                        "echo $server > apache-server\n"
                                        // looking, as the pack's launcher does: a signal that
                                        // comes as dash enters its wait may wait with it
                                        "while kill -0 $server; do sleep 0.05; done");
        auto form = create();
        const pid_t apache = serverOf("apache-server");
        QVERIFY(Alive(apache));
        if (sessionEnd)
            form->FormEndSession(form.get());
        else
            form->Arreter1->trigger();
        QTRY_VERIFY_WITH_TIMEOUT(!Alive(apache), 10000);
        QCOMPARE(pack->Launches(), (QStringList{StartCommands[0], StopCommands[0]}));
        form->QuitRequested = false;
        QTest::qWait(100);
        QVERIFY(boxes->boxes.isEmpty()); // the launcher's end is the stop's doing: no news
    }

    // ... and ended during the probe, nothing is launched but the stop commands.
    void sessionEndsDuringTheProbe()
    {
        QTimer::singleShot(0, [] { FormInTheMaking()->FormEndSession(nullptr); });
        auto form = create();
        QCOMPARE(pack->Launches(), StopCommands);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=0\n"));
    }

    // The local links open the pack's own pages, exactly, and launch nothing.
    void linksOpenThePacksPages()
    {
        LinkRecorder links;
        QDesktopServices::setUrlHandler(QStringLiteral("http"), &links, "open");
        auto form = create();
        form->Serveurlocal1->trigger();
        form->Mysql1->trigger();
        QDesktopServices::unsetUrlHandler(QStringLiteral("http"));
        QCOMPARE(links.opened, (QStringList{QStringLiteral("http://127.0.0.1"),
                                            QStringLiteral("http://127.0.0.1/phpmyadmin")}));
        QCOMPARE(pack->Launches(), StartCommands);
    }

    // The tray takes a tooltip of up to 63 characters; a longer one leaves the current one.
    void tooltipLength_data()
    {
        QTest::addColumn<int>("length");
        QTest::addColumn<bool>("taken");
        QTest::newRow("63") << 63 << true;
        QTest::newRow("64") << 64 << false;
        QTest::newRow("65") << 65 << false;
    }
    void tooltipLength()
    {
        QFETCH(int, length);
        QFETCH(bool, taken);
        auto form = create();
        const QString hint(length, u'x');
        form->t->SetHint(hint);
        QCOMPARE(TrayIconOf(*form)->toolTip(),
                 taken ? hint : QStringLiteral("Quellbrook - Malvorin"));
        QCOMPARE(form->t->Hint(), TrayIconOf(*form)->toolTip());
    }

    // The StatusNotifier watcher is asked whether a host shows items. Only a host gets the menu
    // to show itself; a watcher that answers that there is none (its host not come yet) leaves
    // the menu to the utility, opened on the release over the XEmbed icon.
    void trayHostAnswer_data()
    {
        QTest::addColumn<bool>("host");
        QTest::newRow("a host") << true;
        QTest::newRow("no host") << false;
    }
    void trayHostAnswer()
    {
        QFETCH(bool, host);
        const QTemporaryDir dir;
        const QString items = dir.filePath(QStringLiteral("items"));
        QStringList arguments{QStringLiteral(SNI_WATCHER), QStringLiteral("watch"), items};
        if (!host)
            arguments.append(QStringLiteral("no-host"));
        QProcess watcher;
        watcher.start(QStringLiteral("/usr/bin/python3"), arguments); // Debian's, with its gi
        QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(items), 10000);
        auto form = create();
        if (host) {
            QTRY_COMPARE(TrayIconOf(*form)->contextMenu(), static_cast<QMenu *>(form->PopupMenu1));
        } else {
            // The watcher answers in turn: once it has answered this question, the utility's,
            // asked before, has its answer too, which the event loop then delivers.
            QDBusMessage question = QDBusMessage::createMethodCall(
                QStringLiteral("org.kde.StatusNotifierWatcher"),
                QStringLiteral("/StatusNotifierWatcher"),
                QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
            question << QStringLiteral("org.kde.StatusNotifierWatcher")
                     << QStringLiteral("IsStatusNotifierHostRegistered");
            const QDBusMessage answer = QDBusConnection::sessionBus().call(question);
            QCOMPARE(answer.type(), QDBusMessage::ReplyMessage);
            QCOMPARE(answer.arguments().value(0).value<QDBusVariant>().variant(), QVariant(false));
            QTest::qWait(200);
            QVERIFY(!TrayIconOf(*form)->contextMenu());
        }
        watcher.kill();
        watcher.waitForFinished();
    }

    // The captions and access letters of the menu.
    void menuEntries()
    {
        auto form = create();
        QStringList captions;
        for (QAction *entry : form->PopupMenu1->actions())
            captions.append(entry->isSeparator() ? QStringLiteral("-") : entry->text());
        QCOMPARE(captions, (QStringList{QStringLiteral("&A Propos..."), QStringLiteral("-"),
                                        QStringLiteral("&Démarrer le serveur"),
                                        QStringLiteral("A&rreter le serveur"), QStringLiteral("-"),
                                        QStringLiteral("A&cceder"), QStringLiteral("-"),
                                        QStringLiteral("&Quitter")}));
        QCOMPARE(form->Accder1->actions().at(0)->text(), QStringLiteral("&Serveur local"));
        QCOMPARE(form->Accder1->actions().at(1)->text(), QStringLiteral("&Mysql"));
    }

    // Before quit nothing closes the main window; quit sends both stop commands, stores "0" as a
    // stop does, and ends the application. Last: the application does not come back from it.
    void closeRefusedUntilQuit()
    {
        Application->CreateForm(Form1);
        TForm1 *form = Form1;
        pack->Launches(); // the start's programs have ended: the quit has nothing to end
        QVERIFY(!form->close());
        QVERIFY(!form->CloseQuery());
        QVERIFY(!Application->Terminated());

        form->Quitter1->trigger();
        QVERIFY(form->QuitRequested);
        QVERIFY(Application->Terminated());
        QCOMPARE(pack->Launches(), StartCommands + StopCommands);
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=0\n"));
    }
};

// The display first: an X server started inside another network namespace cannot see the abstract
// sockets of the displays already running, and would take over their socket files.
MALVORIN_TEST_MAIN(MainWindowTest, UseTemporaryHome(); StartDisplayWithTray(); StartSessionBus();
                   if (!EnterPrivateNetwork()) qFatal("no private network namespace to be had"))
#include "tst_mainwindow.moc"
