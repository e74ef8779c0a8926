// SPDX-License-Identifier: MIT
#include "Unit1.h"

#include "Unit2.h"
#include "layout/PackLayout.h"
#include "system/Registry.h"
#include "system/ServerSocket.h"
#include "system/ShellLaunch.h"
#include "window/Application.h"
#include "window/Pictures.h"
#include "window/PopupMenu.h"
#include "window/TrayIcon.h"

#include <QAction>
#include <QDir>
#include <QFile>
#include <QMenu>

TForm1 *Form1 = nullptr;

namespace
{

struct Command {
    const char *File;
    const char *Parameters;
};

// The server pack's commands, relative to the folder the utility was started from.
constexpr Command StartMySql{"mysql\\bin\\mysqld.exe", nullptr};
constexpr Command StartApache{"apache\\apache.exe", nullptr};
constexpr Command StopMySql{"mysql\\bin\\mysqladmin.exe", "-u root shutdown"};
constexpr Command StopApache{"apache\\apache.exe", "-k stop"};
constexpr Command OpenLocalSite{"http://127.0.0.1", nullptr};
constexpr Command OpenPhpMyAdmin{"http://127.0.0.1/phpmyadmin", nullptr};

// Every command of the main window runs hidden, with the main window as owner.
void Launch(QWidget *owner, const Command &command)
{
    ShellExecute(QString::fromUtf8(command.File), QString::fromUtf8(command.Parameters), owner,
                 SW_HIDE);
}

// The last lines of a server's log, which say why it stopped; empty when it has none there.
QString LastLines(const QString &log)
{
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    file.seek(std::max<qint64>(0, file.size() - 4096));
    QStringList lines = QString::fromLocal8Bit(file.readAll()).split(u'\n', Qt::SkipEmptyParts);
    return lines.mid(std::max<qsizetype>(0, lines.size() - 3)).join(u'\n');
}

const QString RunningFlagKey = QStringLiteral("Quellbrook");
const QString RunningFlagName = QStringLiteral("LServeur");

} // namespace

// A server of the pack: how it starts and stops, and where it says that it runs and why it stopped.
struct PackServer {
    const char *Program;
    Command Stop;
    const char *Name;
    const char *PidFile;
    const char *Log;
};

namespace
{
const PackServer MySql{StartMySql.File, StopMySql, "MySQL", PackLayout::MySqlPid,
                       PackLayout::MySqlLog};
const PackServer Apache{StartApache.File, StopApache, "Apache", PackLayout::ApachePid,
                        PackLayout::ApacheLog};
} // namespace

QString ReadRunningFlag()
{
    return TRegistry(RunningFlagKey).ReadString(RunningFlagName);
}

void WriteRunningFlag(const QString &text)
{
    TRegistry(RunningFlagKey).WriteString(RunningFlagName, text);
}

TForm1::TForm1(QWidget *owner) : TForm(owner, Qt::Window | Qt::MSWindowsFixedSizeDialogHint)
{
    setWindowTitle(QStringLiteral("Form1"));
    resize(115, 91);

    ServerSocket1 = new TServerSocket(this);
    ServerSocket1->SetPort(80);
    ServerSocket1->OnAcceptError = [](const ESocketError &e) { Application->ShowException(e); };

    t = new TTrayIcon(this);
    try {
        t->Show();
    } catch (const Exception &e) {
        throw EReadError(QStringLiteral("Erreur lors de la lecture de %1%2%3: %4")
                             .arg(QStringLiteral("t"), QStringLiteral("."),
                                  QStringLiteral("Visible"), e.Message()),
                         e.Advice());
    }
    t->SetHint(QStringLiteral("Quellbrook - Malvorin"));

    PopupMenu1 = new TPopupMenu(this);
    APropos1 = PopupMenu1->addAction(QStringLiteral("&A Propos..."));
    N2 = PopupMenu1->addSeparator();
    Dmarrer1 = PopupMenu1->addAction(QStringLiteral("&Démarrer le serveur"));
    Arreter1 = PopupMenu1->addAction(QStringLiteral("A&rreter le serveur"));
    N3 = PopupMenu1->addSeparator();
    Accder1 = PopupMenu1->addMenu(QStringLiteral("A&cceder"));
    Serveurlocal1 = Accder1->addAction(QStringLiteral("&Serveur local"));
    Mysql1 = Accder1->addAction(QStringLiteral("&Mysql"));
    N1 = PopupMenu1->addSeparator();
    Quitter1 = PopupMenu1->addAction(QStringLiteral("&Quitter"));
    PopupMenu1->OnPopup = [this](QObject *sender) { PopupMenu1Popup(sender); };

    // A chosen entry runs under the guard of the menu's command dispatch.
    const auto bind = [this](QAction *entry, void (TForm1::*handler)(QObject *)) {
        connect(entry, &QAction::triggered, this,
                [this, entry, handler] { Guarded([&] { (this->*handler)(entry); }); });
    };
    bind(APropos1, &TForm1::APropos1Click);
    bind(Dmarrer1, &TForm1::Dmarrer1Click);
    bind(Arreter1, &TForm1::Arreter1Click);
    bind(Serveurlocal1, &TForm1::Serveurlocal1Click);
    bind(Mysql1, &TForm1::Mysql1Click);
    bind(Quitter1, &TForm1::Quitter1Click);

    ImageList1.Add(LoadSizedIcon(QStringLiteral(":/tray/running"), {16, 22, 24, 32, 48}));
    ImageList1.Add(LoadSizedIcon(QStringLiteral(":/tray/stopped"), {16, 22, 24, 32, 48}));
    t->SetPopupMenu(PopupMenu1);
    t->SetIcons(&ImageList1);

    // Window creation shows what escapes the creation handler and goes on.
    Guarded([this] { FormCreate(this); });
}

void TForm1::FormCreate(QObject *)
{
    Dmarrer1Click(this);
}

void TForm1::FormResize(QObject *)
{
    t->Minimize();
}

void TForm1::FormCloseQuery(QObject *, bool &CanClose)
{
    if (!QuitRequested)
        CanClose = false;
    t->Minimize();
}

void TForm1::ProbePort80()
{
    ServerSocket1->Close();
    ServerSocket1->SetPort(80);
    ServerSocket1->Open();
    Application->ProcessMessages(); // handlers run here are guarded: nothing escapes them
    ServerSocket1->Close();
}

void TForm1::Dmarrer1Click(QObject *)
{
    // Started outside a pack nothing could run: saying "running" would be a lie.
    QStringList missing;
    for (const Command &server : {StartMySql, StartApache}) {
        const QString name = MissingProgram(QString::fromUtf8(server.File));
        if (!name.isEmpty())
            missing.append(name);
    }
    if (!missing.isEmpty()) {
        t->SetIconIndex(1);
        Application->MessageBox(
            QStringLiteral("Impossible de démarrer le serveur : le dossier %1 ne contient pas %2.")
                .arg(QDir::toNativeSeparators(QDir::currentPath()),
                     missing.join(QStringLiteral(" ni "))),
            QStringLiteral("Erreur"), MB_OK | MB_ICONINFORMATION);
        return;
    }

    // Any failure of the probe refuses the start; where the platform knows why, it says so too.
    bool refused = false;
    QString text = QStringLiteral("Impossible de démarrer le serveur veuillez libérer le port 80");
    try {
        ProbePort80();
    } catch (const Exception &e) {
        refused = true;
        if (!e.Advice().isEmpty())
            text += QLatin1Char('\n') + e.Advice();
    } catch (...) {
        refused = true;
    }
    if (refused) {
        t->SetIconIndex(1);
        Application->MessageBox(text, QStringLiteral("Erreur"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    // The session ended during the probe: nothing is started that nobody would stop.
    if (QuitRequested)
        return;
    // A flag that cannot be written ends the start before anything is launched: nothing runs.
    try {
        WriteRunningFlag(QStringLiteral("1"));
    } catch (...) {
        t->SetIconIndex(1);
        throw;
    }
    ++Generation;
    Follow(MySql);
    Follow(Apache);
    ShowRunning(true);
    Accder1->setEnabled(true);
}

void TForm1::Arreter1Click(QObject *)
{
    StopServers();
    ShowRunning(false);
    Accder1->setEnabled(false);
    WriteRunningFlag(QStringLiteral("0"));
}

// The stop commands of both servers; what a server does after them is no news, but a stop command
// that fails is.
void TForm1::StopServers()
{
    ++Generation;
    // Apache still starting has no pid file yet for its stop command: its launcher, told to end,
    // ends it (first, so that the stop command, which has the same program, is not told too).
    // MariaDB is left to its stop command: told to end while it starts, it hangs.
    EndFollowed(this, QString::fromUtf8(Apache.Program));
    FollowStop(MySql);
    FollowStop(Apache);
}

// A stop command that fails, or cannot be started, may have left its server running: that is told
// as a server that failed. Not once a later start or stop has made it old news.
void TForm1::FollowStop(const PackServer &server)
{
    const int generation = Generation;
    ShellExecuteFollowed(
        QString::fromUtf8(server.Stop.File), QString::fromUtf8(server.Stop.Parameters), this,
        SW_HIDE, [this, &server, generation](TProgramEnd end) {
            if (generation == Generation && end != TProgramEnd::Succeeded)
                Tell(server, QStringLiteral("Le serveur %1 n'a pas pu être arrêté."), true);
        });
}

// The start entry and the icon as the stack runs or not.
void TForm1::ShowRunning(bool running)
{
    Dmarrer1->setEnabled(!running);
    t->SetIconIndex(running ? 0 : 1);
}

void TForm1::Quitter1Click(QObject *)
{
    // An unwritable store is shown like any handler's error, and the quit goes on.
    Guarded([this] { StopForGood(); });
    Close();
}

void TForm1::FormEndSession(QObject *)
{
    StopForGood();
}

// Quitting and the end of the session: the servers are told to stop, and the flag says so, so
// that the next launch does not show them running when its start is refused.
void TForm1::StopForGood()
{
    QuitRequested = true;
    StopServers();
    EndFollowed(this, QString::fromUtf8(Apache.PidFile));
    WriteRunningFlag(QStringLiteral("0"));
}

// A launched server program ends with status 0 once its server runs in the background, and that
// server is then the process of its pid file; with no pid file there is nothing more to follow.
void TForm1::Follow(const PackServer &server)
{
    const int generation = Generation;
    const TOnEnd ended = [this, &server, generation](TProgramEnd end) {
        if (generation == Generation)
            ServerEnded(server, end);
    };
    ShellExecuteFollowed(QString::fromUtf8(server.Program), QString(), this, SW_HIDE,
                         [this, &server, generation, ended](TProgramEnd end) {
                             if (generation != Generation)
                                 return;
                             if (end == TProgramEnd::Succeeded &&
                                 FollowProcess(QString::fromUtf8(server.PidFile), this, ended) !=
                                     TFollow::NotRunning)
                                 return;
                             ended(end);
                         });
}

// A server that is not up is not shown as running, and the other one is stopped: the stack runs
// whole or not at all, so that what is shown is what runs and the next start finds nothing of this
// one in its way. A program that failed is the start's answer, told in a box as the port message
// is; a server that stops later is told next to the icon.
void TForm1::ServerEnded(const PackServer &server, TProgramEnd end)
{
    StopServers();
    if (end == TProgramEnd::Failed)
        Tell(server, QStringLiteral("Le serveur %1 n'a pas pu démarrer."), true);
    else
        Tell(server, QStringLiteral("Le serveur %1 s'est arrêté."), false);
}

// Shows the stopped state, stores it, and tells what happened to the server, with the last lines
// of its log: in a box, or next to the icon.
void TForm1::Tell(const PackServer &server, const QString &what, bool boxed)
{
    ShowRunning(false);
    QString text = what.arg(QString::fromUtf8(server.Name));
    const QString log = QString::fromUtf8(server.Log);
    const QString lines = LastLines(log);
    if (!lines.isEmpty())
        text += QStringLiteral("\n\nFin de %1 :\n").arg(QDir::toNativeSeparators(log)) + lines;
    Guarded([] { WriteRunningFlag(QStringLiteral("0")); });
    if (boxed)
        Application->MessageBox(text, QStringLiteral("Erreur"), MB_OK | MB_ICONINFORMATION);
    else
        t->ShowMessage(QStringLiteral("Erreur"), text);
}

void TForm1::PopupMenu1Popup(QObject *)
{
    // A value that cannot be read is shown, and the menu opens in the stopped state: the user can
    // still quit, or start, which stores a good value again.
    QString flag;
    try {
        flag = ReadRunningFlag();
    } catch (const ERegistryException &e) {
        Application->ShowException(e);
    }
    ShowRunning(flag == QLatin1String("1"));
}

void TForm1::APropos1Click(QObject *)
{
    // The menu answers while a message of the launch is up, before the about window is made.
    if (!Form2) {
        Application->MessageBox(QStringLiteral("La fenêtre A Propos sera disponible une fois le "
                                               "démarrage terminé."),
                                QStringLiteral("Information"), MB_OK | MB_ICONINFORMATION);
        return;
    }
    Form2->ShowModal();
}

void TForm1::Serveurlocal1Click(QObject *)
{
    Launch(this, OpenLocalSite);
}

void TForm1::Mysql1Click(QObject *)
{
    Launch(this, OpenPhpMyAdmin);
}
