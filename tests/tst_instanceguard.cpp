// SPDX-License-Identifier: MIT
// The single-instance marker in the user's runtime folder.
#include "system/InstanceGuard.h"
#include "testsupport.h"
#include "window/Application.h"

#include <QDir>
#include <QProcess>
#include <QTest>
#include <sys/stat.h>
#include <unistd.h>

class InstanceGuardTest : public QObject
{
    Q_OBJECT

    QString runtime = QFile::decodeName(qgetenv("XDG_RUNTIME_DIR"));

private Q_SLOTS:
    void init() { QFile::remove(runtime + QStringLiteral("/Malvorin")); }

    void oneHolderAtATime()
    {
        {
            const TInstanceGuard first(QStringLiteral("Malvorin"));
            QVERIFY(first.Acquired());
            QVERIFY(QFileInfo::exists(runtime + QStringLiteral("/Malvorin")));
            const TInstanceGuard second(QStringLiteral("Malvorin"));
            QVERIFY(!second.Acquired());
        }
        const TInstanceGuard afterwards(QStringLiteral("Malvorin"));
        QVERIFY(afterwards.Acquired());
    }

    // Held by another process, and free again once that process is killed outright.
    void releasedWhenTheHolderIsKilled()
    {
        // One process holds the lock, with no child of its own that could hold it a moment longer.
        QProcess holder;
        holder.start(
            QStringLiteral("sh"),
            {QStringLiteral("-c"),
             QStringLiteral("exec 9>>\"$1\" && flock -x 9 && echo locked && exec sleep 60"),
             QStringLiteral("sh"), runtime + QStringLiteral("/Malvorin")});
        QVERIFY(holder.waitForReadyRead());
        QCOMPARE(holder.readAll(), QByteArray("locked\n"));
        QVERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        holder.kill();
        holder.waitForFinished();
        QVERIFY(TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
    }

    // Whatever keeps the marker from being made refuses the start.
    void markerThatCannotBeMade()
    {
        QVERIFY(QDir(runtime).mkdir(QStringLiteral("Malvorin")));
        QVERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        QDir(runtime).rmdir(QStringLiteral("Malvorin"));

        QVERIFY(QFile::link(runtime + QStringLiteral("/elsewhere"),
                            runtime + QStringLiteral("/Malvorin")));
        QVERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        QFile::remove(runtime + QStringLiteral("/Malvorin"));

        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qputenv("XDG_RUNTIME_DIR", saved + "/missing");
        QVERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        qputenv("XDG_RUNTIME_DIR", saved);
    }

    // Without XDG_RUNTIME_DIR the marker goes to a folder of the temporary folder that only this
    // user can enter: one that others, or the group, may enter or write, or that is not the
    // user's, refuses the start.
    void fallbackFolderIsPrivate_data()
    {
        QTest::addColumn<int>("mode");
        QTest::addColumn<bool>("owner");
        QTest::addColumn<bool>("acquired");
        QTest::newRow("the user's, 0700") << 0700 << true << true;
        QTest::newRow("the group may write, 0770") << 0770 << true << false;
        QTest::newRow("the group may enter, 0710") << 0710 << true << false;
        QTest::newRow("others may write, 0703") << 0703 << true << false;
        QTest::newRow("others may enter, 0705") << 0705 << true << false;
        QTest::newRow("another user's, 0700") << 0700 << false << false;
    }
    void fallbackFolderIsPrivate()
    {
        QFETCH(int, mode);
        QFETCH(bool, owner);
        QFETCH(bool, acquired);
        if (!owner && getuid() != 0)
            QSKIP("only root can give the folder away");
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QTemporaryDir tmp;
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QByteArray folder =
            QFile::encodeName(tmp.filePath(QStringLiteral("malvorin-%1").arg(getuid())));
        {
            const TInstanceGuard made(QStringLiteral("Malvorin"));
            QVERIFY(made.Acquired());
            QVERIFY(QFile::exists(QFile::decodeName(folder) + QStringLiteral("/Malvorin")));
            QCOMPARE(QFileInfo(QFile::decodeName(folder)).permissions() & 0x0077,
                     QFileDevice::Permissions());
        }
        QCOMPARE(chmod(folder.constData(), mode_t(mode)), 0);
        if (!owner)
            QCOMPARE(chown(folder.constData(), 65534, 65534), 0);
        QCOMPARE(TInstanceGuard(QStringLiteral("Malvorin")).Acquired(), acquired);
        qunsetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", saved);
    }
};

MALVORIN_TEST_MAIN(InstanceGuardTest, UseTemporaryHome())
#include "tst_instanceguard.moc"
