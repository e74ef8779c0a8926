// SPDX-License-Identifier: MIT
#pragma once

#include "system/SystemNames.h"

#include <QObject>
#include <QString>
#include <functional>

class QWidget;

// Opens a link with the desktop's default handler, or starts a program of the current folder
// detached. Nothing is reported back and nothing is waited for.
//   file: a link ("http:", "https:", "mailto:") or a program path with "\" separators;
//   parameters: the program's arguments, separated by blanks;
//   owner, show: the calling window, which owns what the shell may show about the launch, and the
//   show command; the Linux desktop has no use for either (programs start without a window of
//   ours, links in the desktop's handler), Windows passes them on.
void ShellExecute(const QString &file, const QString &parameters = QString(),
                  QWidget *owner = nullptr, int show = SW_HIDE);

// Where a program path of the command table is found: "\" becomes "/", the path is taken from the
// current folder, and on Linux "name.exe" falls back to "name" where only that exists.
QString ResolveProgram(const QString &file);

// Empty when the program of the command table can be started from the current folder; otherwise
// its name there, as the user would look for it ("mysql/bin/mysqld").
QString MissingProgram(const QString &file);

// How a followed program ended: with status 0, with another status, or killed (by a signal on
// Linux). The end of a process that was not launched here says nothing more than that it ended.
enum class TProgramEnd { Succeeded, Failed, Killed, Ended };
using TOnEnd = std::function<void(TProgramEnd)>;

// Starts a program as ShellExecute does, and follows it: onEnd runs once, from the event loop,
// when it ends. The follow belongs to owner: it ends with it, and onEnd then never runs.
void ShellExecuteFollowed(const QString &file, const QString &parameters, QWidget *owner, int show,
                          TOnEnd onEnd);

// Follows, in the same way, the process whose id a server wrote to its pid file.
enum class TFollow { Following, NoFile, NotRunning };
TFollow FollowProcess(const QString &pidFile, QObject *owner, TOnEnd onEnd);

// Asks the process that owner follows from that program or pid file, if it has not ended, to end.
void EndFollowed(QObject *owner, const QString &file);

// What each system's follow of a process shares: it is a child of its owner named after the program
// or pid file it follows, so that EndFollowed finds it, and it reports the end once, done itself.
class TFollowedProcess : public QObject
{
public:
    TFollowedProcess(QObject *owner, const QString &source, TOnEnd onEnd);
    // Asks the process to end, if it has not.
    virtual void Terminate() const = 0;

protected:
    void Report(TProgramEnd end);

private:
    TOnEnd onEnd_;
};

// The system's follow of a process that was not launched here, by its id (FollowProcess reads it
// from the pid file): false when no process of that id runs.
bool FollowRunning(qint64 pid, const QString &pidFile, QObject *owner, TOnEnd onEnd);
