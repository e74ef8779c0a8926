// SPDX-License-Identifier: MIT
#include "system/Registry.h"

#include "window/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QStandardPaths>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

// What identifies one version of the file: an atomic write replaces it by a new file.
struct FileVersion {
    bool exists = false;
    dev_t device = 0;
    ino_t inode = 0;
};

FileVersion VersionOf(const QString &path)
{
    struct stat st;
    if (stat(QFile::encodeName(path).constData(), &st) != 0)
        return {};
    return {true, st.st_dev, st.st_ino};
}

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

} // namespace

TRegistry::TRegistry(const QString &organisation)
    : path_(QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + u'/' +
            organisation + QStringLiteral(".conf"))
{
    // The file by its path: per user only, with none of the system-wide fallbacks (/etc/xdg).
    if (OpenOrCreate(path_))
        store_ = std::make_unique<QSettings>(path_, QSettings::IniFormat);
}

TRegistry::~TRegistry() = default;

QString TRegistry::ReadString(const QString &name) const
{
    if (!store_ || !store_->contains(name))
        return QString();
    const QVariant value = store_->value(name);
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

void TRegistry::WriteString(const QString &name, const QString &value) const
{
    // The settings' status keeps the first error met, a line of the file that did not parse
    // included: whether the write happened is told by the file having been replaced.
    const FileVersion before = VersionOf(path_);
    if (store_) {
        store_->setValue(name, value);
        store_->sync();
    }
    const FileVersion after = VersionOf(path_);
    const bool replaced = after.exists && (!before.exists || after.device != before.device ||
                                           after.inode != before.inode);
    if (!store_ || !replaced)
        throw ERegistryException(
            QStringLiteral("Echec à la définition des données pour '%1'").arg(name));
}
