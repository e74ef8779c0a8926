// SPDX-License-Identifier: MIT
#pragma once

#include "system/ShellLaunch.h"
#include "window/Form.h"
#include "window/ImageList.h"

#include <QString>

class QAction;
class QMenu;
struct PackServer;
class TPopupMenu;
class TServerSocket;
class TTrayIcon;

// The main window: never seen, it holds the port probe, the tray icon and its menu, and runs the
// start, stop and quit sequences.
class TForm1 : public TForm
{
public:
    explicit TForm1(QWidget *owner);

    TServerSocket *ServerSocket1;
    TTrayIcon *t;
    TPopupMenu *PopupMenu1;
    QAction *Dmarrer1;
    QAction *Arreter1;
    QAction *N1;
    QAction *Quitter1;
    TImageList ImageList1;
    QAction *APropos1;
    QAction *N2;
    QMenu *Accder1;
    QAction *Serveurlocal1;
    QAction *Mysql1;
    QAction *N3;

    // Set only by the quit sequence; until then the main window refuses to close.
    bool QuitRequested = false;

    void FormCreate(QObject *Sender);
    void Dmarrer1Click(QObject *Sender);
    void Arreter1Click(QObject *Sender);
    void Quitter1Click(QObject *Sender);
    void PopupMenu1Popup(QObject *Sender);
    void APropos1Click(QObject *Sender);
    void Serveurlocal1Click(QObject *Sender);
    void Mysql1Click(QObject *Sender);

    // Raises ESocketError when port 80 cannot be taken; releases it again at once otherwise.
    void ProbePort80();

    void FormEndSession(QObject *Sender) override;

protected:
    void FormResize(QObject *Sender) override;
    void FormCloseQuery(QObject *Sender, bool &CanClose) override;

private:
    void StopForGood();
    void StopServers();
    void FollowStop(const PackServer &server);
    void ShowRunning(bool running);
    void Follow(const PackServer &server);
    void ServerEnded(const PackServer &server, TProgramEnd end);
    void Tell(const PackServer &server, const QString &what, bool boxed);

    // Counts the starts and stops: what a server does after a later one is no news.
    int Generation = 0;
};

extern TForm1 *Form1;

// The running flag: "1" after a start, "0" after a stop, kept per user.
QString ReadRunningFlag();
void WriteRunningFlag(const QString &text);
