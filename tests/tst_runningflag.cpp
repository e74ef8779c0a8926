// The running flag in the real settings file of a temporary config folder.
#include "Unit1.h"
#include "platform/Application.h"
#include "testsupport.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>

class RunningFlagTest : public QObject
{
    Q_OBJECT

    void removeStore()
    {
        QFile::remove(ConfigFile());
        QDir(ConfigFile()).removeRecursively();
    }

private Q_SLOTS:
    void init() { removeStore(); }

    // What the store holds, as another program may have left it, and what a read gives.
    void read_data()
    {
        QTest::addColumn<QByteArray>("content");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("raises");
        const auto row = [](const char *name, const QByteArray &content, const QString &text,
                            bool raises = false) {
            QTest::newRow(name) << content << text << raises;
        };
        row("empty file", "", QString());
        row("no value", "[General]\nAutre=1\n", QString());
        row("running", "[General]\nLServeur=1\n", QStringLiteral("1"));
        row("stopped", "[General]\nLServeur=0\n", QStringLiteral("0"));
        row("empty value", "[General]\nLServeur=\n", QString());
        row("blank before", "[General]\nLServeur=\" 1\"\n", QStringLiteral(" 1"));
        row("blank after", "[General]\nLServeur=\"1 \"\n", QStringLiteral("1 "));
        row("two digits", "[General]\nLServeur=01\n", QStringLiteral("01"));
        row("a word", "[General]\nLServeur=oui\n", QStringLiteral("oui"));
        row("text up to a zero character", "[General]\nLServeur=1\\0rest\n", QStringLiteral("1"));
        row("garbage around", "\x01\xff\xfe[[[\n[General]\nLServeur=1\n", QStringLiteral("1"));
        row("a list", "[General]\nLServeur=1, 0\n", QString(), true);
        row("a byte array", "[General]\nLServeur=@ByteArray(1)\n", QString(), true);
        row("an empty byte array", "[General]\nLServeur=@ByteArray()\n", QString());
        row("an integer variant", "[General]\nLServeur=@Variant(\\0\\0\\0\\x2\\0\\0\\0\\x1)\n",
            QString(), true);
        row("a garbled variant", "[General]\nLServeur=@Variant(zz)\n", QString(), true);
    }
    void read()
    {
        QFETCH(QByteArray, content);
        QFETCH(QString, text);
        QFETCH(bool, raises);
        WriteConfig(content);
        if (raises) {
            try {
                ReadRunningFlag();
                QFAIL("the read raised nothing");
            } catch (const ERegistryException &e) {
                QCOMPARE(e.Message(), QStringLiteral("Type de données incorrect pour 'LServeur'"));
            }
            return;
        }
        QCOMPARE(ReadRunningFlag(), text);
    }

    // The first read for a new user makes the store, but no value.
    void readCreatesTheStoreOnly()
    {
        QCOMPARE(ReadRunningFlag(), QString());
        QVERIFY(QFileInfo(ConfigFile()).isFile());
        QVERIFY(!ReadConfig().contains("LServeur"));
    }

    void writeThenRead()
    {
        WriteRunningFlag(QStringLiteral("1"));
        QCOMPARE(ReadConfig(), QByteArray("[General]\nLServeur=1\n"));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
        WriteRunningFlag(QStringLiteral("0"));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("0"));
    }

    // A value of another kind is replaced by text; other values are kept.
    void writeReplacesAValueOfAnotherKind()
    {
        WriteConfig("[General]\nLServeur=@ByteArray(1)\nAutre=garde\n");
        WriteRunningFlag(QStringLiteral("0"));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("0"));
        QVERIFY(ReadConfig().contains("Autre=garde"));
    }

    // Nothing is cached: what another program writes is what the next read gives.
    void valueChangedByAnotherProgram()
    {
        WriteConfig("[General]\nLServeur=1\n");
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
        QCOMPARE(QProcess::execute(QStringLiteral("sed"),
                                   {QStringLiteral("-i"),
                                    QStringLiteral("s/LServeur=1/LServeur=0/"), ConfigFile()}),
                 0);
        QCOMPARE(ReadRunningFlag(), QStringLiteral("0"));
    }

    // A store that cannot be written: the write raises, a read gives empty text.
    void storeIsADirectory()
    {
        QVERIFY(QDir().mkpath(ConfigFile()));
        QCOMPARE(ReadRunningFlag(), QString());
        try {
            WriteRunningFlag(QStringLiteral("1"));
            QFAIL("the write raised nothing");
        } catch (const ERegistryException &e) {
            QCOMPARE(e.Message(),
                     QStringLiteral("Echec à la définition des données pour 'LServeur'"));
        }
    }

    // The file is replaced whole, so a crash or a reader never meets half of a write.
    void writeIsAtomic()
    {
        WriteRunningFlag(QStringLiteral("1"));
        const auto inode = [] {
            struct stat st {
            };
            stat(QFile::encodeName(ConfigFile()).constData(), &st);
            return st.st_ino;
        };
        const auto before = inode();
        WriteRunningFlag(QStringLiteral("0"));
        QVERIFY(inode() != before); // renamed into place, not rewritten in place
    }
};

MALVORIN_TEST_MAIN(RunningFlagTest, UseTemporaryHome())
#include "tst_runningflag.moc"
