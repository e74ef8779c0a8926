// SPDX-License-Identifier: MIT
#include "system/ShellLaunch.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMetaObject>
#include <QWidget>
#include <QWinEventNotifier>

// The shell's own launch: verb "open", no directory, so relative program paths are taken from
// the current folder. The owner's system window, made on demand, parents any dialog the shell
// shows about the launch.
void ShellExecute(const QString &file, const QString &parameters, QWidget *owner, int show)
{
    const HWND window = owner ? reinterpret_cast<HWND>(owner->winId()) : nullptr;
    const QByteArray name = file.toLocal8Bit();
    const QByteArray arguments = parameters.toLocal8Bit();
    ShellExecuteA(window, "open", name.constData(),
                  parameters.isEmpty() ? nullptr : arguments.constData(), nullptr, show);
}

namespace
{

// A process followed through its handle, which is signalled when the process has ended: nothing
// runs here until then.
class Follow : public TFollowedProcess
{
public:
    Follow(QObject *owner, const QString &source, HANDLE process, bool ours, TOnEnd onEnd)
        : TFollowedProcess(owner, source, std::move(onEnd)), process_(process), ours_(ours),
          notifier_(new QWinEventNotifier(process, this))
    {
        connect(notifier_, &QWinEventNotifier::activated, this, &Follow::Ended);
    }
    ~Follow() override
    {
        if (process_)
            CloseHandle(process_);
    }
    void Terminate() const override
    {
        if (process_)
            TerminateProcess(process_, 1);
    }

private:
    void Ended()
    {
        notifier_->setEnabled(false);
        TProgramEnd end = TProgramEnd::Ended;
        DWORD code = 0;
        if (ours_ && GetExitCodeProcess(process_, &code))
            end = code == 0 ? TProgramEnd::Succeeded : TProgramEnd::Failed;
        CloseHandle(process_);
        process_ = nullptr;
        Report(end);
    }

    HANDLE process_;
    bool ours_; // launched here, so its exit code is the program's answer
    QWinEventNotifier *notifier_;
};

} // namespace

// The same launch, keeping the handle of the process that the shell started.
void ShellExecuteFollowed(const QString &file, const QString &parameters, QWidget *owner, int show,
                          TOnEnd onEnd)
{
    const QByteArray name = file.toLocal8Bit();
    const QByteArray arguments = parameters.toLocal8Bit();
    SHELLEXECUTEINFOA launch{};
    launch.cbSize = sizeof launch;
    launch.fMask = SEE_MASK_NOCLOSEPROCESS;
    launch.hwnd = owner ? reinterpret_cast<HWND>(owner->winId()) : nullptr;
    launch.lpVerb = "open";
    launch.lpFile = name.constData();
    launch.lpParameters = parameters.isEmpty() ? nullptr : arguments.constData();
    launch.nShow = show;
    if (!ShellExecuteExA(&launch) || !launch.hProcess) {
        // Never started: an end all the same, once the caller is back in the event loop.
        QMetaObject::invokeMethod(
            owner, [onEnd] { onEnd(TProgramEnd::Failed); }, Qt::QueuedConnection);
        return;
    }
    new Follow(owner, file, launch.hProcess, true, std::move(onEnd));
}

bool FollowRunning(qint64 pid, const QString &pidFile, QObject *owner, TOnEnd onEnd)
{
    const HANDLE process =
        OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, static_cast<DWORD>(pid));
    if (!process)
        return false;
    new Follow(owner, pidFile, process, false, std::move(onEnd));
    return true;
}

QString ResolveProgram(const QString &file)
{
    return QDir::current().absoluteFilePath(QDir::fromNativeSeparators(file));
}

QString MissingProgram(const QString &file)
{
    return QFileInfo(ResolveProgram(file)).isFile() ? QString() : file;
}
