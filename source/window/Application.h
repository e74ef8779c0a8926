// SPDX-License-Identifier: MIT
#pragma once

#include "base/Exceptions.h"
#include "system/SystemNames.h"

#include <QString>
#include <memory>

class QApplication;
class QWidget;
class TForm;

// The application object: the toolkit's application, its hidden owner window, the message box,
// the standard exception display and the event loop.
class TApplication
{
public:
    TApplication(int &argc, char **argv);
    ~TApplication();

    QString Title;

    void Initialize();
    template <typename T> void CreateForm(T *&reference);
    void Run();
    void Terminate();
    bool Terminated() const { return terminated_; }
    void ProcessMessages();
    // The session ends without asking (a signal, the display gone): the main window's end handler
    // runs, without any dialog, and the run ends.
    void EndSession();

    void MessageBox(const QString &text, const QString &caption, int flags);
    void ShowException(const Exception &e);

    // The hidden top-level window that owns every window and message box of the utility, so that
    // a message box or a modal window blocks the others and never the tray icon.
    QWidget *Owner() const { return owner_.get(); }
    TForm *MainForm() const { return mainForm_; }

    // Called by every window as its construction begins: the first window that CreateForm makes
    // is the main window from then on, so a quit chosen during its own creation handler ends the
    // run.
    void FormConstructing(TForm *form);

private:
    void FormCreated(bool succeeded);

    std::unique_ptr<QApplication> app_;
    std::unique_ptr<QWidget> owner_;
    TForm *mainForm_ = nullptr;
    bool creatingForm_ = false;
    bool creatingMainForm_ = false;
    bool terminated_ = false;
};

extern TApplication *Application;

// The text of the standard exception display: the message, with a "." appended when its last
// character sorts after "."; the exception's advice, if any, goes on a line of its own below.
QString ExceptionDisplayText(const QString &message);

// Runs a handler the way the platform's guarded message procedures do: an exception that escapes
// it is shown with the standard exception display and the utility goes on.
template <typename F> void Guarded(F &&handler) noexcept
{
    try {
        handler();
    } catch (const EAbort &) {
    } catch (const Exception &e) {
        Application->ShowException(e);
    } catch (const std::exception &e) {
        Application->ShowException(Exception(QString::fromLocal8Bit(e.what())));
    } catch (...) {
        Application->ShowException(Exception(QStringLiteral("Erreur inconnue")));
    }
}

template <typename T> void TApplication::CreateForm(T *&reference)
{
    creatingForm_ = true;
    try {
        reference = new T(Owner());
    } catch (...) {
        FormCreated(false);
        throw;
    }
    FormCreated(true);
}
