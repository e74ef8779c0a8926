// SPDX-License-Identifier: MIT
#include "window/Form.h"

#include "window/Application.h"

#include <QCloseEvent>
#include <QEventLoop>

TForm::TForm(QWidget *owner, Qt::WindowFlags flags) : QWidget(owner, flags)
{
    // Registered before any derived constructor runs, so the first form that CreateForm makes is
    // already the main window during its own construction.
    Application->FormConstructing(this);
}

void TForm::Close()
{
    close();
}

bool TForm::CloseQuery()
{
    bool canClose = true;
    FormCloseQuery(this, canClose);
    return canClose;
}

void TForm::FormCloseQuery(QObject *, bool &) {}

void TForm::FormResize(QObject *) {}

void TForm::FormEndSession(QObject *) {}

void TForm::closeEvent(QCloseEvent *event)
{
    // Starts false: a close check that raises keeps the window open.
    bool canClose = false;
    Guarded([&] { canClose = CloseQuery(); });
    if (!canClose) {
        event->ignore();
        return;
    }
    event->accept();
    // Closing the main window ends the run, and Terminate leaves every running loop, modal ones
    // included.
    if (Application->MainForm() == this)
        Application->Terminate();
}

void TForm::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    Guarded([&] { FormResize(this); });
}

void TForm::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    // Whatever hides the window ends its modal showing, so ShowModal returns.
    if (modalLoop_)
        modalLoop_->exit();
}

void TForm::ShowModal()
{
    if (isVisible())
        throw EInvalidOperation(QStringLiteral("Impossible de rendre modale une fenêtre visible"));
    setWindowModality(Qt::WindowModal);
    show();
    raise();
    activateWindow();
    QEventLoop loop;
    modalLoop_ = &loop;
    // A quit chosen earlier left only the loops running then; a loop started now would never end.
    if (!Application->Terminated())
        loop.exec(QEventLoop::DialogExec);
    modalLoop_ = nullptr;
    hide(); // a quit during the showing ends it as if the window had been cancelled
}
