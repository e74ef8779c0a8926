#include "platform/ShellLaunch.h"

#include <QDir>
#include <QFileInfo>
#include <QWidget>
#include <windows.h>

#include <shellapi.h>
// The layer's own ShellExecute, not the header's A/W switch.
#undef ShellExecute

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

QString MissingProgram(const QString &file)
{
    const QString path = QDir::current().absoluteFilePath(QDir::fromNativeSeparators(file));
    return QFileInfo(path).isFile() ? QString() : file;
}
