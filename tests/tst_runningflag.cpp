// SPDX-License-Identifier: MIT
// The running flag in the real settings file of a temporary config folder.
#include "Unit1.h"
#include "linux/LinuxTestSupport.h"
#include "window/Application.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

class RunningFlagTest : public QObject
{
    Q_OBJECT

    QTemporaryDir outside; // a folder of the user's outside the home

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

    // The write changes the flag's lines and nothing else: comments, other keys, other sections
    // and line ends the settings reader skips stay as the user left them.
    void writeKeepsTheRestOfTheFile_data()
    {
        QTest::addColumn<QByteArray>("before");
        QTest::addColumn<QByteArray>("after");
        QTest::newRow("comment, other key, other section's flag")
            << QByteArray("; mine\n[General]\nAutre=garde\n[Section]\nLServeur=0\n")
            << QByteArray("; mine\n[General]\nLServeur=1\nAutre=garde\n[Section]\nLServeur=0\n");
        QTest::newRow("keys before any section")
            << QByteArray("Autre=garde\nLServeur = 0\n") << QByteArray("Autre=garde\nLServeur=1\n");
        QTest::newRow("header in lower case, CRLF")
            << QByteArray("[general]\r\nLServeur=0\r\n") << QByteArray("[general]\r\nLServeur=1\n");
        QTest::newRow("every line of the key")
            << QByteArray("[General]\nLServeur=0\nAutre=garde\nLServeur=0\n")
            << QByteArray("[General]\nLServeur=1\nAutre=garde\nLServeur=1\n");
        QTest::newRow("commented out, no last line break")
            << QByteArray("[Section]\nCle=valeur\n[General]\n;LServeur=0")
            << QByteArray("[Section]\nCle=valeur\n[General]\nLServeur=1\n;LServeur=0\n");
        QTest::newRow("no general section")
            << QByteArray("[Section]\nCle=valeur\n")
            << QByteArray("[General]\nLServeur=1\n[Section]\nCle=valeur\n");
    }
    void writeKeepsTheRestOfTheFile()
    {
        QFETCH(QByteArray, before);
        QFETCH(QByteArray, after);
        WriteConfig(before);
        WriteRunningFlag(QStringLiteral("1"));
        QCOMPARE(ReadConfig(), after);
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
    }

    // Writes in quick succession, each read back at once: two versions of the file may share a
    // size and a modification time, and a read never gives the one before.
    void readAfterQuickWrites()
    {
        for (int i = 0; i < 200; ++i) {
            const QString value = i % 2 ? QStringLiteral("0") : QStringLiteral("1");
            WriteRunningFlag(value);
            QCOMPARE(ReadRunningFlag(), value);
        }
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

    // A file with lines that do not parse is written all the same, and that is no failure; the
    // keys and sections it could read are kept.
    void writeOverAFileThatDoesNotParse()
    {
        WriteConfig("[broken\n[General]\nAutre=garde\n[Section]\nCle=valeur\n");
        WriteRunningFlag(QStringLiteral("1"));
        WriteRunningFlag(QStringLiteral("1"));
        QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
        const QByteArray stored = ReadConfig();
        QVERIFY(stored.contains("LServeur=1"));
        QVERIFY(stored.contains("Autre=garde"));
        QVERIFY(stored.contains("[Section]\nCle=valeur"));
    }

    // The flag is the user's own: a system-wide file supplies nothing.
    void noSystemWideFallback()
    {
        QTemporaryDir system;
        QFile file(system.path() + QStringLiteral("/Quellbrook.conf"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("[General]\nLServeur=1\n");
        file.close();
        qputenv("XDG_CONFIG_DIRS", QFile::encodeName(system.path()));
        const QString read = ReadRunningFlag();
        qunsetenv("XDG_CONFIG_DIRS");
        QCOMPARE(read, QString());
    }

    // A link in the file's place is written through only to a regular file of the user's in the
    // user's home; otherwise the write fails and nothing is replaced or made elsewhere.
    void storeIsALink_data()
    {
        QTest::addColumn<QString>("target");
        QTest::addColumn<bool>("followed");
        const QString home = QDir::homePath();
        QTest::newRow("the user's file in the home")
            << home + QStringLiteral("/dotfiles/q.conf") << true;
        QTest::newRow("dangling") << home + QStringLiteral("/dotfiles/absent.conf") << false;
        QTest::newRow("another owner's file")
            << home + QStringLiteral("/dotfiles/nobody.conf") << false;
        QTest::newRow("a FIFO of the user's in the home")
            << home + QStringLiteral("/dotfiles/pipe.fifo") << false;
        QTest::newRow("outside the home") << outside.filePath(QStringLiteral("q.conf")) << false;
    }
    void storeIsALink()
    {
        QFETCH(QString, target);
        QFETCH(bool, followed);
        const QString dotfiles = QDir::homePath() + QStringLiteral("/dotfiles");
        QDir().mkpath(dotfiles);
        const QByteArray original("[General]\nAutre=garde\n");
        const bool fifo = target.endsWith(QLatin1String(".fifo"));
        if (fifo) {
            QVERIFY(mkfifo(QFile::encodeName(target).constData(), 0600) == 0);
        } else if (!target.endsWith(QLatin1String("absent.conf"))) {
            QFile file(target);
            QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            file.write(original);
        }
        if (target.endsWith(QLatin1String("nobody.conf"))) {
            if (getuid() != 0)
                QSKIP("only root can give a file to another user");
            QVERIFY(chown(QFile::encodeName(target).constData(), 65534, 65534) == 0);
        }
        QVERIFY(QFile::link(target, ConfigFile()));
        bool failed = false;
        try {
            WriteRunningFlag(QStringLiteral("1"));
        } catch (const ERegistryException &e) {
            failed = true;
            QCOMPARE(e.Message(),
                     QStringLiteral("Echec à la définition des données pour 'LServeur'"));
        }
        QCOMPARE(failed, !followed);
        QVERIFY(QFileInfo(ConfigFile()).isSymLink()); // the link itself stays
        QFile written(target);
        if (target.endsWith(QLatin1String("absent.conf"))) {
            QVERIFY(!written.exists());
        } else if (fifo) {
            QCOMPARE(ReadRunningFlag(), QString()); // read as absent, without hanging
            QVERIFY(!QFileInfo(target).isFile());
        } else {
            QVERIFY(written.open(QIODevice::ReadOnly));
            const QByteArray content = written.readAll();
            QCOMPARE(content.contains("LServeur=1"), followed);
            QVERIFY(content.contains("Autre=garde"));
        }
        if (followed)
            QCOMPARE(ReadRunningFlag(), QStringLiteral("1"));
        QFile::remove(target);
    }

    // A FIFO where the file goes must not hang the launch: read as absent, writes refused.
    void storeIsAFifo()
    {
        QVERIFY(mkfifo(QFile::encodeName(ConfigFile()).constData(), 0600) == 0);
        QCOMPARE(ReadRunningFlag(), QString());
        QVERIFY_THROWS_EXCEPTION(ERegistryException, WriteRunningFlag(QStringLiteral("1")));
        QVERIFY(QFileInfo(ConfigFile()).isFile() == false);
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
