// SPDX-License-Identifier: MIT
#include "window/Application.h"

#include "system/SessionEnd.h"
#include "window/Form.h"
#include "window/Pictures.h"

#include <QApplication>
#include <QMessageBox>
#include <QScreen>
#include <QSessionManager>
#include <QWidget>
#include <cstdio>
#include <unistd.h>

TApplication *Application = nullptr;

namespace
{

// The last net under the guarded handlers: nothing thrown may cross Qt's event dispatch.
class GuardedApplication : public QApplication
{
public:
    using QApplication::QApplication;

    bool notify(QObject *receiver, QEvent *event) override
    {
        try {
            return QApplication::notify(receiver, event);
        } catch (...) {
            Guarded([] { throw; });
            return false;
        }
    }
};

// Without a display Qt ends the process with an abort and a screenful of text; say it in one line.
// The platform plugin's own warnings that lead up to it are dropped.
void NoDisplayHandler(QtMsgType type, const QMessageLogContext &, const QString &)
{
    if (type == QtFatalMsg) {
        std::fputs("malvorin: no graphical display could be opened; run it in a desktop session "
                   "(DISPLAY or WAYLAND_DISPLAY)\n",
                   stderr);
        _exit(1);
    }
}

} // namespace

TApplication::TApplication(int &argc, char **argv)
{
    QtMessageHandler previous = qInstallMessageHandler(NoDisplayHandler);
    app_ = std::make_unique<GuardedApplication>(argc, argv);
    qInstallMessageHandler(previous);

    app_->setQuitOnLastWindowClosed(false);
    app_->setDesktopFileName(QStringLiteral("example.quellbrook.malvorin"));
    owner_ = std::make_unique<QWidget>();
    // Never shown; message boxes are centred on their owner, so it spans the screen.
    if (const QScreen *screen = QGuiApplication::primaryScreen())
        owner_->setGeometry(screen->availableGeometry());
    owner_->createWinId();
    Application = this;
    WatchSessionEnd([this] { EndSession(); });
}

TApplication::~TApplication()
{
    owner_.reset(); // destroys the forms, and with the main window the tray icon
    Application = nullptr;
}

void TApplication::Initialize()
{
    // The sizes windows and trays show. Every window sends its icon to the display at each
    // showing, the tray menu at each opening, so the large renditions stay with the icon theme.
    app_->setWindowIcon(LoadSizedIcon(QStringLiteral(":/icons/malvorin"), {16, 22, 24, 32, 48}));
    // At logout the session manager asks first; the main window's close check answers.
    QObject::connect(app_.get(), &QGuiApplication::commitDataRequest, app_.get(),
                     [this](QSessionManager &manager) {
                         if (mainForm_ && !mainForm_->CloseQuery() && manager.allowsInteraction())
                             manager.cancel();
                     });
}

void TApplication::FormConstructing(TForm *form)
{
    if (creatingForm_ && !mainForm_) {
        mainForm_ = form;
        creatingMainForm_ = true;
    }
    creatingForm_ = false;
}

void TApplication::FormCreated(bool succeeded)
{
    creatingForm_ = false;
    if (!succeeded && creatingMainForm_)
        mainForm_ = nullptr;
    creatingMainForm_ = false;
}

void TApplication::Run()
{
    // A quit chosen before the loop runs (from a message box shown at launch) still ends it.
    if (!terminated_)
        app_->exec();
}

void TApplication::Terminate()
{
    terminated_ = true;
    QCoreApplication::exit(0); // leaves every running loop, modal ones included
}

void TApplication::EndSession()
{
    if (terminated_)
        return;
    // Nobody is left to answer a message: what the main window's handler raises is dropped.
    if (mainForm_) {
        try {
            mainForm_->FormEndSession(mainForm_);
        } catch (...) {
        }
    }
    Terminate();
}

void TApplication::ProcessMessages()
{
    QCoreApplication::processEvents(QEventLoop::AllEvents);
}

void TApplication::MessageBox(const QString &text, const QString &caption, int flags)
{
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    if (flags & MB_ICONERROR)
        icon = QMessageBox::Critical;
    else if (flags & MB_ICONINFORMATION)
        icon = QMessageBox::Information;
    QMessageBox box(icon, caption, text, QMessageBox::Ok, owner_.get());
    // Modal to the utility's windows only: application-wide modality would freeze the tray icon.
    box.setWindowModality(Qt::WindowModal);
    box.exec();
}

QString ExceptionDisplayText(const QString &message)
{
    if (!message.isEmpty() && message.back() > QLatin1Char('.'))
        return message + QLatin1Char('.');
    return message;
}

void TApplication::ShowException(const Exception &e)
{
    if (dynamic_cast<const EAbort *>(&e))
        return;
    QString text = ExceptionDisplayText(e.Message());
    if (!e.Advice().isEmpty())
        text += QLatin1Char('\n') + e.Advice();
    MessageBox(text, Title, MB_OK | MB_ICONERROR);
}
