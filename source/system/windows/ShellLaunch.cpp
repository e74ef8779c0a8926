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
class Follow : public QObject
{
public:
    Follow(QObject *owner, HANDLE process, bool ours, TOnEnd onEnd)
        : QObject(owner), process_(process), ours_(ours), onEnd_(std::move(onEnd)),
          notifier_(new QWinEventNotifier(process, this))
    {
        connect(notifier_, &QWinEventNotifier::activated, this, &Follow::Ended);
    }
    ~Follow() override
    {
        if (process_)
            CloseHandle(process_);
    }
    void Terminate() const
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
        // What onEnd does (a message box with its own loop included) runs with this follow done,
        // and it goes once back in the loop that reported the end.
        deleteLater();
        const TOnEnd report = std::move(onEnd_);
        report(end);
    }

    HANDLE process_;
    bool ours_; // launched here, so its exit code is the program's answer
    TOnEnd onEnd_;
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
    (new Follow(owner, launch.hProcess, true, std::move(onEnd)))->setObjectName(file);
}

TFollow FollowProcess(const QString &pidFile, QObject *owner, TOnEnd onEnd)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return TFollow::NoFile;
    bool number = false;
    const DWORD pid = file.readLine().trimmed().toULong(&number);
    const HANDLE process =
        number && pid ? OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, pid) : nullptr;
    if (!process)
        return TFollow::NotRunning;
    (new Follow(owner, process, false, std::move(onEnd)))->setObjectName(pidFile);
    return TFollow::Following;
}

void EndFollowed(QObject *owner, const QString &file)
{
    for (QObject *child : owner->children())
        if (const auto *follow = dynamic_cast<Follow *>(child);
            follow && follow->objectName() == file)
            follow->Terminate();
}

QString ResolveProgram(const QString &file)
{
    return QDir::current().absoluteFilePath(QDir::fromNativeSeparators(file));
}

QString MissingProgram(const QString &file)
{
    return QFileInfo(ResolveProgram(file)).isFile() ? QString() : file;
}
