// SPDX-License-Identifier: MIT
#pragma once

#include <QWidget>

class QEventLoop;

// A window of the utility: its close check, its resize notification and its modal showing.
class TForm : public QWidget
{
public:
    TForm(QWidget *owner, Qt::WindowFlags flags);

    void Close();
    // Shows the window modally and returns when it is hidden again; refuses a visible window.
    void ShowModal();
    // Runs the close check; true when the window may close.
    bool CloseQuery();
    // Called on the main window when the session ends without asking; shows nothing.
    virtual void FormEndSession(QObject *Sender);

protected:
    virtual void FormCloseQuery(QObject *Sender, bool &CanClose);
    virtual void FormResize(QObject *Sender);

    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    QEventLoop *modalLoop_ = nullptr;
};
