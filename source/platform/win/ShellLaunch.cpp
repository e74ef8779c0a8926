#include "platform/ShellLaunch.h"

#include "platform/Application.h"
#include "platform/Form.h"

#include <QDir>
#include <QFileInfo>
#include <windows.h>

#include <shellapi.h>
// The layer's own ShellExecute, not the header's A/W switch.
#undef ShellExecute

namespace
{

bool IsLink(const QString &file)
{
    for (const char *scheme : {"http:", "https:", "mailto:"})
        if (file.startsWith(QLatin1String(scheme), Qt::CaseInsensitive))
            return true;
    return false;
}

} // namespace

// The shell's own launch: verb "open", no directory, so relative program paths are taken from
// the current folder. The server commands run hidden; links open shown, in the program the
// shell associates with them. The owner window, made on demand, parents any dialog the shell
// shows about the launch.
void ShellExecute(const QString &file, const QString &parameters)
{
    TForm *owner = Application ? Application->MainForm() : nullptr;
    const HWND window = owner ? reinterpret_cast<HWND>(owner->winId()) : nullptr;
    const QByteArray name = file.toLocal8Bit();
    const QByteArray arguments = parameters.toLocal8Bit();
    ShellExecuteA(window, "open", name.constData(),
                  parameters.isEmpty() ? nullptr : arguments.constData(), nullptr,
                  IsLink(file) ? SW_SHOWNORMAL : SW_HIDE);
}

QString MissingProgram(const QString &file)
{
    const QString path = QDir::current().absoluteFilePath(QDir::fromNativeSeparators(file));
    return QFileInfo(path).isFile() ? QString() : file;
}
