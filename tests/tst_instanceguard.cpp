// SPDX-License-Identifier: MIT
// The single-instance marker in the user's runtime folder.
#include "system/InstanceGuard.h"
#include "testsupport.h"
#include "window/Application.h"

#include <QDir>
#include <QProcess>
#include <QTest>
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
    // user can enter: one that others may enter, or that is not the user's, refuses the start.
    void fallbackFolderIsPrivate()
    {
        const QByteArray saved = qgetenv("XDG_RUNTIME_DIR");
        qunsetenv("XDG_RUNTIME_DIR");
        const QTemporaryDir tmp;
        qputenv("TMPDIR", QFile::encodeName(tmp.path()));
        const QString folder = tmp.filePath(QStringLiteral("malvorin-%1").arg(getuid()));
        {
            const TInstanceGuard guard(QStringLiteral("Malvorin"));
            QVERIFY(guard.Acquired());
            QVERIFY(QFile::exists(folder + QStringLiteral("/Malvorin")));
            QCOMPARE(QFileInfo(folder).permissions() & 0x0077, QFileDevice::Permissions());
        }
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner |
                                          QFile::ReadOther | QFile::ExeOther);
        QVERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        QFile::setPermissions(folder, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        if (getuid() == 0) { // only root can give the folder away
            QVERIFY(chown(QFile::encodeName(folder).constData(), 65534, 65534) == 0);
            QVERIFY(!TInstanceGuard(QStringLiteral("Malvorin")).Acquired());
        }
        qunsetenv("TMPDIR");
        qputenv("XDG_RUNTIME_DIR", saved);
    }
};

MALVORIN_TEST_MAIN(InstanceGuardTest, UseTemporaryHome())
#include "tst_instanceguard.moc"
