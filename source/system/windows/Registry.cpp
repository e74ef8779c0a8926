// SPDX-License-Identifier: MIT
#include "system/Registry.h"

#include "base/Exceptions.h"

#include <QSettings>
#include <windows.h>

namespace
{

// The key opened by a read, created when missing; closed however the read ends.
class ReadKey
{
public:
    explicit ReadKey(const QString &path)
    {
        RegCreateKeyExA(HKEY_CURRENT_USER, path.toLocal8Bit().constData(), 0, nullptr,
                        REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key_, nullptr);
    }
    ~ReadKey()
    {
        if (key_)
            RegCloseKey(key_);
    }
    ReadKey(const ReadKey &) = delete;
    ReadKey &operator=(const ReadKey &) = delete;
    HKEY Handle() const { return key_; }

private:
    HKEY key_ = nullptr;
};

} // namespace

struct TRegistry::Store {
    explicit Store(const QString &key) : settings(key, QSettings::NativeFormat) {}
    QSettings settings;
};

// The key HKEY_CURRENT_USER\Software\<organisation> itself, by its full path: with the organisation
// name alone QSettings would put the values in a sub-key of it.
TRegistry::TRegistry(const QString &organisation)
    : path_(QStringLiteral("Software\\") + organisation),
      store_(std::make_unique<Store>(QStringLiteral("HKEY_CURRENT_USER\\") + path_))
{
}

TRegistry::~TRegistry() = default;

// Read from the registry itself: QSettings would read binary data as text, and decode its own
// markers ("@ByteArray(...)") inside strings.
QString TRegistry::ReadString(const QString &name) const
{
    const ReadKey key(path_);
    const QByteArray valueName = name.toLocal8Bit();
    DWORD type = 0;
    DWORD size = 0;
    if (!key.Handle() ||
        RegQueryValueExA(key.Handle(), valueName.constData(), nullptr, &type, nullptr, &size) !=
            ERROR_SUCCESS ||
        size == 0)
        return QString();
    QByteArray data(static_cast<qsizetype>(size), '\0');
    if (RegQueryValueExA(key.Handle(), valueName.constData(), nullptr, &type,
                         reinterpret_cast<BYTE *>(data.data()), &size) != ERROR_SUCCESS)
        throw ERegistryException(
            QStringLiteral("Echec à l'obtention des données pour '%1'").arg(name));
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException(QStringLiteral("Type de données incorrect pour '%1'").arg(name));
    data.truncate(static_cast<qsizetype>(size));
    const qsizetype zero = data.indexOf('\0');
    return QString::fromLocal8Bit(zero < 0 ? data : data.left(zero));
}

// A REG_SZ value; the key is created when missing.
void TRegistry::WriteString(const QString &name, const QString &value) const
{
    store_->settings.setValue(name, value);
    store_->settings.sync();
    if (store_->settings.status() != QSettings::NoError)
        throw ERegistryException(
            QStringLiteral("Echec à la définition des données pour '%1'").arg(name));
}
