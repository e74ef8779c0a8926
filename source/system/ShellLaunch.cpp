// SPDX-License-Identifier: MIT
// What following a launched program is the same on every system.
#include "system/ShellLaunch.h"

#include <QFile>

TFollowedProcess::TFollowedProcess(QObject *owner, const QString &source, TOnEnd onEnd)
    : QObject(owner), onEnd_(std::move(onEnd))
{
    setObjectName(source);
}

void TFollowedProcess::Report(TProgramEnd end)
{
    // What onEnd does (a message box with its own loop included) runs with this follow done, and
    // it goes once back in the loop that reported the end.
    deleteLater();
    const TOnEnd report = std::move(onEnd_);
    report(end);
}

TFollow FollowProcess(const QString &pidFile, QObject *owner, TOnEnd onEnd)
{
    QFile file(pidFile);
    if (!file.open(QIODevice::ReadOnly))
        return TFollow::NoFile;
    bool number = false;
    const qint64 pid = file.readLine().trimmed().toLongLong(&number);
    return number && pid > 0 && FollowRunning(pid, pidFile, owner, std::move(onEnd))
               ? TFollow::Following
               : TFollow::NotRunning;
}

void EndFollowed(QObject *owner, const QString &file)
{
    for (QObject *child : owner->children())
        if (const auto *follow = dynamic_cast<TFollowedProcess *>(child);
            follow && follow->objectName() == file)
            follow->Terminate();
}
