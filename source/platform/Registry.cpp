/*
 * Keeps per-user named strings in a QSettings store, in the native format under the organisation's
 * name. The constructor makes sure the backing file exists. ReadString turns missing or empty
 * values into empty text and raises ERegistryException for any other non-text value. WriteString
 * flushes each value to disk at once and raises when that fails.
 */
#include "platform/Registry.h"

#include "platform/Exceptions.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <fcntl.h>
#include <unistd.h>

TRegistry::TRegistry(const QString &organisation)
    : store_(
          std::make_unique<QSettings>(QSettings::NativeFormat, QSettings::UserScope, organisation))
{
    const QString path = store_->fileName();
    // An existing file is left as it is; otherwise its folder is made and an empty file is
    // created, mode 0666 less the umask, with any failure ignored.
    if (QFileInfo::exists(path))
        return;
    QDir().mkpath(QFileInfo(path).path());
    const int fd = open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (fd >= 0)
        close(fd);
}

TRegistry::~TRegistry() = default;

QString TRegistry::ReadString(const QString &name) const
{
    if (!store_->contains(name))
        return QString();
    const QVariant value = store_->value(name);
    if (value.typeId() == QMetaType::QString) {
        const QString text = value.toString();
        // Text ends at its first NUL character, so a stored "1\0x" reads as "1".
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
    // The sync right after setValue makes status() report on this write rather than on some later
    // flush.
    store_->setValue(name, value);
    store_->sync();
    if (store_->status() != QSettings::NoError)
        throw ERegistryException(
            QStringLiteral("Echec à la définition des données pour '%1'").arg(name));
}
