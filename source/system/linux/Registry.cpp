// SPDX-License-Identifier: MIT
#include "system/Registry.h"

#include "base/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSettings>
#include <QStandardPaths>
#include <ctime>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// A link the user made (dotfiles) is followed only to a regular file of theirs in their home:
// never does a write replace a file elsewhere, such as a system file when run as root.
bool LinkTargetIsTheUsers(const QString &path)
{
    struct stat target;
    if (stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISREG(target.st_mode) ||
        target.st_uid != getuid())
        return false;
    const QString home = QDir(QDir::homePath()).canonicalPath();
    return !home.isEmpty() && QFileInfo(path).canonicalFilePath().startsWith(home + u'/');
}

// Opens the file, making it when missing. False when it is not a file to be read and written:
// a folder, a FIFO (whose reading would hang), a device, or a link to somebody else's file.
bool OpenOrCreate(const QString &path)
{
    const QByteArray name = QFile::encodeName(path);
    struct stat st;
    if (lstat(name.constData(), &st) == 0) {
        if (S_ISLNK(st.st_mode))
            return LinkTargetIsTheUsers(path);
        return S_ISREG(st.st_mode);
    }
    QDir().mkpath(QFileInfo(path).path());
    const int fd = open(name.constData(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    if (fd < 0)
        return false;
    close(fd);
    return true;
}

bool IsGeneralSection(const QByteArray &header)
{
    return header.compare("[General]", Qt::CaseInsensitive) == 0;
}

// The file's text with every line of the key in its general section (lines before any section
// header belong there too) set to the value, and each other line as it was: comments, sections
// and values the settings reader does not understand are kept. A key it lacks goes first in that
// section. The value goes in as it is: the flag's digits, like any text without the characters
// that the format gives a meaning to, need no escaping.
QByteArray WithValue(const QByteArray &text, const QByteArray &name, const QByteArray &value)
{
    const QByteArray entry = name + '=' + value;
    QList<QByteArray> lines = text.split('\n');
    if (lines.size() > 1 && lines.last().isEmpty())
        lines.removeLast(); // the text's last line break
    bool general = true;
    qsizetype header = -1;
    bool found = false;
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        if (line.startsWith('[')) {
            general = IsGeneralSection(line);
            if (general && header < 0)
                header = i;
            continue;
        }
        const qsizetype equals = line.indexOf('=');
        if (!general || line.startsWith(';') || line.startsWith('#') || equals < 0 ||
            line.left(equals).trimmed() != name)
            continue;
        lines[i] = entry;
        found = true;
    }
    if (!found) {
        if (header < 0)
            lines.prepend("[General]");
        lines.insert(header < 0 ? 1 : header + 1, entry);
    }
    if (lines.last().isEmpty())
        lines.removeLast(); // an empty file
    return lines.join('\n') + '\n';
}

// The settings reader keeps what it read of a file and reads it again only when the file's size
// or its modification time, to the millisecond, has changed. The kernel stamps files with a coarse
// clock, so two versions written a few milliseconds apart, the flag's "0" and "1" alike in length,
// could look the same to it: each version is stamped with the precise time, and at least a
// millisecond after the one it replaces.
bool StampAfterCurrent(int fd, const QString &path)
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    struct stat current;
    if (stat(QFile::encodeName(path).constData(), &current) == 0) {
        timespec next = current.st_mtim;
        next.tv_nsec += 1000000;
        if (next.tv_nsec >= 1000000000) {
            ++next.tv_sec;
            next.tv_nsec -= 1000000000;
        }
        if (next.tv_sec > now.tv_sec || (next.tv_sec == now.tv_sec && next.tv_nsec > now.tv_nsec))
            now = next;
    }
    const timespec times[2] = {{0, UTIME_OMIT}, now};
    return futimens(fd, times) == 0;
}

} // namespace

struct TRegistry::Store {
};

TRegistry::TRegistry(const QString &organisation)
    : path_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
            organisation + QStringLiteral(".conf"))
{
    // The file by its path: per user only, with none of the system-wide fallbacks (/etc/xdg).
    if (OpenOrCreate(path_))
        store_ = std::make_unique<Store>();
}

TRegistry::~TRegistry() = default;

QString TRegistry::ReadString(const QString &name) const
{
    if (!store_)
        return QString();
    const QSettings settings(path_, QSettings::IniFormat);
    if (!settings.contains(name))
        return QString();
    const QVariant value = settings.value(name);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        const qsizetype zero = text.indexOf(QChar(0));
        return zero < 0 ? text : text.left(zero);
    }
    // Empty data reads as empty text whatever its kind; anything else is not text.
    const bool empty = (value.typeId() == QMetaType::QByteArray && value.toByteArray().isEmpty()) ||
                       (value.typeId() == QMetaType::QStringList && value.toStringList().isEmpty());
    if (empty)
        return QString();
    throw ERegistryException(QStringLiteral("Type de données incorrect pour '%1'").arg(name));
}

// Written aside, flushed to the disk and renamed over the file (QSaveFile): no lock file, which
// the settings' own writer also makes and flushes at each write, since one copy alone runs.
void TRegistry::WriteString(const QString &name, const QString &value) const
{
    bool written = false;
    if (store_) {
        // A file gone since the accessor opened it holds nothing to keep; one that cannot be read
        // is not written over, which would lose its other values.
        QFile current(path_);
        const bool readable = current.open(QIODevice::ReadOnly) || !current.exists();
        QSaveFile file(path_);
        written = readable && file.open(QIODevice::WriteOnly) &&
                  file.write(WithValue(current.readAll(), name.toUtf8(), value.toUtf8())) >= 0 &&
                  file.flush() && StampAfterCurrent(file.handle(), path_) && file.commit();
    }
    if (!written)
        throw ERegistryException(
            QStringLiteral("Echec à la définition des données pour '%1'").arg(name));
}
