// SPDX-License-Identifier: MIT
// The running flag in the registry: the value LServeur of HKEY_CURRENT_USER\Software\Quellbrook.
#include "Unit1.h"
#include "base/Exceptions.h"
#include "testsupport.h"

#include <QTest>
#include <windows.h>

namespace
{

// Relative to HKEY_CURRENT_USER; init deletes this whole tree before each test, so every test
// starts with neither key nor value.
const char *const Key = "Software\\Quellbrook";

// The value as another program may have left it, through the registry's own calls.
void SetValue(DWORD type, const QByteArray &data)
{
    HKEY key = nullptr;
    // Opens the key or makes it, so a value can be planted before any read has created the key.
    QCOMPARE(RegCreateKeyExA(HKEY_CURRENT_USER, Key, 0, nullptr, REG_OPTION_NON_VOLATILE,
                             KEY_ALL_ACCESS, nullptr, &key, nullptr),
             ERROR_SUCCESS);
    // The bytes go in exactly as given, with no terminating zero added: the row "no terminating
    // zero" stores the single byte "1", and "text up to the first zero" stores seven bytes with a
    // zero inside.
    QCOMPARE(RegSetValueExA(key, "LServeur", 0, type,
                            reinterpret_cast<const BYTE *>(data.constData()),
                            static_cast<DWORD>(data.size())),
             ERROR_SUCCESS);
    RegCloseKey(key);
}

// The raw state read straight from the registry, apart from the code under test; when keyExists is
// false the other fields keep their defaults.
struct Stored {
    bool keyExists = false;
    bool valueExists = false;
    DWORD type = REG_NONE;
    QByteArray data;
};

Stored Lookup()
{
    Stored stored;
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, Key, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return stored;
    stored.keyExists = true;
    // 64 bytes covers every value these tests write, the longest being 14; a larger value makes
    // the query fail, leaving valueExists false.
    char data[64];
    DWORD size = sizeof data;
    if (RegQueryValueExA(key, "LServeur", nullptr, &stored.type, reinterpret_cast<BYTE *>(data),
                         &size) == ERROR_SUCCESS) {
        stored.valueExists = true;
        // size is the count the query filled in, so a REG_SZ keeps its terminating zero: "1"
        // written by WriteRunningFlag reads back as the two bytes "1\0".
        stored.data = QByteArray(data, static_cast<qsizetype>(size));
    }
    RegCloseKey(key);
    return stored;
}

// Gives the message of the ERegistryException that ReadRunningFlag raises, or an empty string when
// the read returns normally.
QString ReadRaised()
{
    try {
        ReadRunningFlag();
    } catch (const ERegistryException &e) {
        return e.Message();
    }
    return QString();
}

} // namespace

class RunningFlagTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The result is ignored, so a key that is already absent is fine.
    void init() { RegDeleteTreeA(HKEY_CURRENT_USER, Key); }

    // What the value holds, as another program may have left it, and what a read gives.
    void read_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<QByteArray>("data");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("raises");
        // raises defaults to false; the type goes in as int because the column is declared int.
        const auto row = [](const char *name, DWORD type, const QByteArray &data, const char *text,
                            bool raises = false) {
            QTest::newRow(name) << int(type) << data << QString::fromUtf8(text) << raises;
        };
        // Two bytes, the digit and its terminating zero, as the registry's own calls store a
        // REG_SZ.
        row("running", REG_SZ, QByteArray("1", 2), "1");
        row("stopped", REG_SZ, QByteArray("0", 2), "0");
        row("no terminating zero", REG_SZ, "1", "1");
        row("text up to the first zero", REG_SZ, QByteArray("1\0rest", 7), "1");
        row("empty text", REG_SZ, QByteArray("", 1), "");
        row("blank before", REG_SZ, QByteArray(" 1", 3), " 1");
        row("two digits", REG_SZ, QByteArray("01", 3), "01");
        row("a word", REG_SZ, QByteArray("oui", 4), "oui");
        row("a settings marker is only text", REG_SZ, QByteArray("@ByteArray(1)", 14),
            "@ByteArray(1)");
        row("expandable, not expanded", REG_EXPAND_SZ, QByteArray("%TEMP%", 7), "%TEMP%");
        row("expandable running", REG_EXPAND_SZ, QByteArray("1", 2), "1");
        // A non-text type with no data reads as empty text, while the same types with data raise.
        row("no data, binary", REG_BINARY, QByteArray(), "");
        row("no data, a number's type", REG_DWORD, QByteArray(), "");
        row("binary", REG_BINARY, QByteArray("1", 2), "", true);
        // The number 1 as a little-endian DWORD: four bytes, lowest first.
        row("a number", REG_DWORD, QByteArray("\x01\0\0\0", 4), "", true);
        row("a list", REG_MULTI_SZ, QByteArray("1\0\0", 3), "", true);
    }
    void read()
    {
        QFETCH(int, type);
        QFETCH(QByteArray, data);
        QFETCH(QString, text);
        QFETCH(bool, raises);
        SetValue(static_cast<DWORD>(type), data);
        if (raises) {
            QCOMPARE(ReadRaised(), QStringLiteral("Type de données incorrect pour 'LServeur'"));
            return;
        }
        QCOMPARE(ReadRunningFlag(), text);
    }

    // The first read for a new user makes the key, but no value.
    void readCreatesTheKeyOnly()
    {
        QCOMPARE(ReadRunningFlag(), QString());
        const Stored stored = Lookup();
        QVERIFY(stored.keyExists);
        QVERIFY(!stored.valueExists);
    }

    // A string value of the key itself, not of a sub-key of it.
    void writeThenRead()
    {
        WriteRunningFlag(QStringLiteral("1"));
        Stored stored = Lookup();
        QCOMPARE(stored.type, DWORD(REG_SZ));
        QCOMPARE(stored.data, QByteArray("1", 2));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
        WriteRunningFlag(QStringLiteral("0"));
        QCOMPARE(Lookup().data, QByteArray("0", 2));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("0"));

        HKEY subKey = nullptr;
        // Writes must put the value on the key itself: a sub-key named OrganizationDefaults must
        // not appear.
        QVERIFY(RegOpenKeyExA(HKEY_CURRENT_USER, "Software\\Quellbrook\\OrganizationDefaults", 0,
                              KEY_READ, &subKey) != ERROR_SUCCESS);
    }

    void writeReplacesAValueOfAnotherType()
    {
        // A DWORD already there under the name: the write must replace it with a string, not fail
        // on the type.
        SetValue(REG_DWORD, QByteArray("\x01\0\0\0", 4));
        WriteRunningFlag(QStringLiteral("0"));
        QCOMPARE(Lookup().type, DWORD(REG_SZ));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("0"));
    }

    // Nothing is cached: what another program writes is what the next read gives.
    void valueChangedByAnotherProgram()
    {
        // Written through the registry's calls directly, so the next read can only see it by going
        // to the registry again.
        SetValue(REG_SZ, QByteArray("1", 2));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
        SetValue(REG_SZ, QByteArray("0", 2));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("0"));
    }
};

int main(int argc, char **argv)
{
    UseTemporaryHome();
    RunningFlagTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_runningflag.moc"
